/*
 * Runs registration scripts through Platform::Registrar into a RegistryModel object, whose keys
 * and values the tests then query. Each test builds a Registrar with the same fixed replacement
 * values. Registration runs the module script then the control script, and unregistration runs
 * them in reverse. The checks cover the keys and values written, the shared parent keys left
 * afterwards, other parties' keys that must survive, and malformed scripts that must fail without
 * writing anything. Both script paths come from build macros and are read whole into strings.
 */
#include "platform/registrar.h"

#include <QFile>
#include <QtTest>

namespace {

// An unreadable file yields an empty string and raises no error here, so the registrar decides
// what to make of it.
std::string readScript(const char* path)
{
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    return f.readAll().toStdString();
}

const char* const kClsid = "{2b9fdf0b-cbad-4184-81e3-e4384d41345c}";

// Each %NAME% in a script is replaced by the value given here. For example, %MODULE% becomes the
// DLL path that the checks below compare.
Platform::Registrar registrar()
{
    Platform::Registrar r;
    r.addReplacement("APPID", "{12D5D1A6-4508-4049-A184-D68D3EA29426}");
    r.addReplacement("MODULE", "C:\\Program Files\\Zevra\\npzvlib.dll");
    r.addReplacement("THREADING", "Apartment");
    r.addReplacement("LIBID", "{52bd9fda-6304-41d7-a1b0-192fd2b4a1ef}");
    return r;
}

} // namespace

class TestRegistration : public QObject
{
    Q_OBJECT
private slots:
    void registerWritesTheControl();
    void unregisterLeavesOnlyTheSharedKeys();
    void othersKeysSurvive();
    void badScriptsAreRefused_data();
    void badScriptsAreRefused();
};

// Runs the module script first, then the control script. The checks cover the AppID, the ProgID
// with its CurVer, the CLSID subkeys, the MIME mapping, the per-user extension keys and the
// plug-in path.
void TestRegistration::registerWritesTheControl()
{
    Platform::RegistryModel reg;
    const Platform::Registrar r = registrar();
    std::string error;
    QVERIFY2(r.registerScript(readScript(MODULE_RGS), reg, &error), error.c_str());
    QVERIFY2(r.registerScript(readScript(CONTROL_RGS), reg, &error), error.c_str());

    const std::string clsid = std::string("HKCR\\CLSID\\") + kClsid;
    QCOMPARE(reg.value("HKCR\\AppID\\{12D5D1A6-4508-4049-A184-D68D3EA29426}", "").text, std::string("FireBreathWin"));
    QCOMPARE(reg.value("HKCR\\AppID\\npzvlib.dll", "AppID").text, std::string("{12D5D1A6-4508-4049-A184-D68D3EA29426}"));
    QCOMPARE(reg.value("HKCR\\vesk.zvlib.1\\CLSID", "").text, std::string(kClsid));
    QCOMPARE(reg.value("HKCR\\vesk.zvlib\\CurVer", "").text, std::string("vesk.zvlib.1"));
    QCOMPARE(reg.value(clsid, "").text, std::string("Zevra3"));
    QCOMPARE(reg.value(clsid + "\\InprocServer32", "").text, std::string("C:\\Program Files\\Zevra\\npzvlib.dll"));
    QCOMPARE(reg.value(clsid + "\\InprocServer32", "ThreadingModel").text, std::string("Apartment"));
    QCOMPARE(reg.value(clsid + "\\MiscStatus\\1", "").text, std::string("131473"));
    QCOMPARE(reg.value(clsid + "\\TypeLib", "").text, std::string("{52bd9fda-6304-41d7-a1b0-192fd2b4a1ef}"));
    QVERIFY(reg.hasKey(clsid + "\\Control") && reg.hasKey(clsid + "\\Programmable"));
    const std::string mime = "HKCR\\MIME\\Database\\Content Type\\application/x-zvlib";
    QCOMPARE(reg.value(mime, "CLSID").text, std::string(kClsid));
    QVERIFY(reg.hasValue(mime, "Extension"));
    const std::string ext = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\";
    QVERIFY(reg.hasKey(ext + "PreApproved\\" + kClsid));
    const std::string stats = ext + "Stats\\" + kClsid + "\\iexplore";
    // Count is written as a DWORD holding 0, not as text.
    QCOMPARE(reg.value(stats, "Count").type, Platform::RegistryModel::Value::Dword);
    QCOMPARE(reg.value(stats, "Count").number, 0u);
    // The build's allowed sites, and nothing that allows every site.
    const std::vector<std::string> sites = reg.subKeys(stats + "\\AllowedDomains");
    QCOMPARE(sites, std::vector<std::string> { stats + "\\AllowedDomains\\www.zevra.example" });
    QCOMPARE(reg.value("HKCU\\Software\\MozillaPlugins\\vesk.example/zvlib", "Path").text,
             std::string("C:\\Program Files\\Zevra\\npzvlib.dll"));
}

// Unregistering in reverse order must remove everything the scripts own and keep only the parent
// keys they share with others. Both lists are sorted, so the model's key order does not matter.
void TestRegistration::unregisterLeavesOnlyTheSharedKeys()
{
    Platform::RegistryModel reg;
    const Platform::Registrar r = registrar();
    QVERIFY(r.registerScript(readScript(MODULE_RGS), reg));
    QVERIFY(r.registerScript(readScript(CONTROL_RGS), reg));
    QVERIFY(r.unregisterScript(readScript(CONTROL_RGS), reg));
    QVERIFY(r.unregisterScript(readScript(MODULE_RGS), reg));
    std::vector<std::string> keys = reg.allKeys();
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected = {
        "HKCR",
        "HKCR\\AppID",
        "HKCR\\CLSID",
        "HKCR\\MIME",
        "HKCR\\MIME\\Database",
        "HKCR\\MIME\\Database\\Content Type",
        "HKCU",
        "HKCU\\Software",
        "HKCU\\Software\\Microsoft",
        "HKCU\\Software\\Microsoft\\Windows",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\PreApproved",
        "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Stats",
        "HKCU\\Software\\MozillaPlugins",
    };
    std::sort(expected.begin(), expected.end());
    QCOMPARE(keys, expected);
}

// Keys that others placed under the same roots must outlive unregistering. An unrelated CLSID
// keeps its value, and the ProgID key stays because it holds a foreign subkey, though its CurVer
// goes.
void TestRegistration::othersKeysSurvive()
{
    Platform::RegistryModel reg;
    reg.setValue("HKCR\\CLSID\\{00000000-0000-0000-0000-000000000001}", "", { Platform::RegistryModel::Value::String, "other", 0 });
    reg.createKey("HKCR\\vesk.zvlib\\AddedByOthers");
    const Platform::Registrar r = registrar();
    QVERIFY(r.registerScript(readScript(CONTROL_RGS), reg));
    QVERIFY(r.unregisterScript(readScript(CONTROL_RGS), reg));
    QCOMPARE(reg.value("HKCR\\CLSID\\{00000000-0000-0000-0000-000000000001}", "").text, std::string("other"));
    // A plain key someone else put things under stays, without our values.
    QVERIFY(reg.hasKey("HKCR\\vesk.zvlib\\AddedByOthers"));
    QVERIFY(!reg.hasKey("HKCR\\vesk.zvlib\\CurVer"));
    QVERIFY(!reg.hasKey(std::string("HKCR\\CLSID\\") + kClsid));
}

// Each row breaks one rule of the script grammar: an undefined replacement, an unknown root, a
// missing closing brace, an unterminated quote, a DWORD value that is not a number, and a key name
// containing a backslash.
void TestRegistration::badScriptsAreRefused_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("unknown replacement") << QByteArray("HKCR { '%NOPE%' }");
    QTest::newRow("unknown root") << QByteArray("HKXX { a }");
    QTest::newRow("unclosed block") << QByteArray("HKCR { a { b }");
    QTest::newRow("unterminated text") << QByteArray("HKCR { 'a }");
    QTest::newRow("bad number") << QByteArray("HKCR { a { val x = d 'ten' } }");
    QTest::newRow("key name with a separator") << QByteArray("HKCR { 'a\\b' }");
}

// A refused script must report an error message and leave the model with no keys at all, not even
// a root.
void TestRegistration::badScriptsAreRefused()
{
    QFETCH(QByteArray, script);
    Platform::RegistryModel reg;
    std::string error;
    QVERIFY(!registrar().registerScript(script.toStdString(), reg, &error));
    QVERIFY(!error.empty());
    QVERIFY(reg.allKeys().empty());
}

QTEST_APPLESS_MAIN(TestRegistration)
#include "tst_registration.moc"
