// Driver enumeration from the device class keys of a Wine prefix's
// system.reg: which driver keys become records, in which order, with which
// values.

#include "driverenumeration.h"
#include "support/wineprefix.h"

#include <QTest>

using TestSupport::RegKey;
using TestSupport::WinePrefix;

namespace {

const QString classRoot = QStringLiteral("System\\ControlSet001\\Control\\Class\\");
const QString display = QStringLiteral("{4d36e968-e325-11ce-bfc1-08002be10318}");
const QString net = QStringLiteral("{4d36e972-e325-11ce-bfc1-08002be10318}");
const QString noClassDesc = QStringLiteral("{11111111-0000-0000-0000-000000000000}");

RegKey driver(const QString& classKey, const QString& key, const QString& description, const QString& provider)
{
    RegKey k{classRoot + classKey + QLatin1Char('\\') + key, {}};
    if (!description.isNull())
        k.values << qMakePair(QStringLiteral("DriverDesc"), description);
    if (!provider.isNull())
        k.values << qMakePair(QStringLiteral("ProviderName"), provider);
    k.values << qMakePair(QStringLiteral("DriverVersion"), QStringLiteral("1.2.3.4"))
             << qMakePair(QStringLiteral("DriverDate"), QStringLiteral("6-1-2020"))
             << qMakePair(QStringLiteral("InfPath"), QStringLiteral("oem%1.inf").arg(key))
             << qMakePair(QStringLiteral("MatchingDeviceId"), QStringLiteral("pci\\ven_%1").arg(key));
    return k;
}

QList<RegKey> machine()
{
    return {
        {classRoot + display, {{QStringLiteral("ClassDesc"), QStringLiteral("Display adapters")},
                               {QStringLiteral("Class"), QStringLiteral("Display")}}},
        driver(display, QStringLiteral("0000"), QStringLiteral("Vendor Graphics"), QStringLiteral("Vendor")),
        driver(display, QStringLiteral("0001"), QStringLiteral("Basic Display"), QStringLiteral("Microsoft")),
        driver(display, QStringLiteral("0002"), QStringLiteral("Lower Provider"), QStringLiteral("microsoft")),
        driver(display, QStringLiteral("0003"), QStringLiteral("Trailing Blank"), QStringLiteral("Microsoft ")),
        driver(display, QStringLiteral("0004"), QStringLiteral("Suffixed"), QStringLiteral("Microsoft Corporation")),
        driver(display, QStringLiteral("0005"), QStringLiteral("No Provider"), QString()),
        driver(display, QStringLiteral("0006"), QString(), QStringLiteral("Vendor")),
        driver(display, QStringLiteral("0007"), QStringLiteral(""), QStringLiteral("Vendor")),
        driver(display, QStringLiteral("0008"), QStringLiteral(""), QStringLiteral("Vendor")),
        driver(display, QStringLiteral("0009"), QStringLiteral("Vendor Graphics"), QStringLiteral("Other")),
        driver(display, QStringLiteral("Properties"), QStringLiteral("Long Name"), QStringLiteral("Vendor")),
        driver(display, QStringLiteral("12345"), QStringLiteral("Five Chars"), QStringLiteral("Vendor")),
        driver(display, QStringLiteral("1"), QStringLiteral("A/B Controller"), QStringLiteral("Vendor")),
        {classRoot + net, {{QStringLiteral("ClassDesc"), QStringLiteral("Network adapters")}}},
        driver(net, QStringLiteral("0000"), QStringLiteral("vendor graphics"), QStringLiteral("Vendor")),
        driver(net, QStringLiteral("0001"), QStringLiteral("AB Controller"), QStringLiteral("Vendor")),
        {classRoot + net + QStringLiteral("\\0002"),
         {{QStringLiteral("DriverDesc"), QStringLiteral("Bare")}, {QStringLiteral("ProviderName"), QStringLiteral("Vendor")}}},
        driver(net, QStringLiteral("0003"), QStringLiteral("Vendor Graphics"), QStringLiteral("Vendor")),
        {classRoot + noClassDesc, {{QStringLiteral("Class"), QStringLiteral("Hidden")}}},
        driver(noClassDesc, QStringLiteral("0000"), QStringLiteral("Without Class Desc"), QStringLiteral("Vendor")),
    };
}

} // namespace

class TestDriverEnumeration : public QObject
{
    Q_OBJECT

private slots:
    void keepsExactlyTheDriversTheRulesKeep();
    void recordCarriesTheDriverKeysValues();
    void missingClassRootGivesNoDrivers();
    void driversWineKeepsUnderCurrentControlSetAreFound();
};

void TestDriverEnumeration::keepsExactlyTheDriversTheRulesKeep()
{
    WinePrefix prefix;
    QVERIFY(prefix.writeSystemReg(machine()));
    QObject owner;
    const QList<DriverInfo*> drivers = enumerateDrivers(&owner);

    QStringList got;
    for (const DriverInfo* d : drivers) {
        QCOMPARE(d->parent(), &owner);
        got << d->driverGuid() + QLatin1Char('=') + d->driverDesc();
    }
    // Registry order (subkeys sorted); the first description wins; a
    // description differing only in case is another one.
    const QStringList expected = {
        QStringLiteral("4d36e968-e325-11ce-bfc1-08002be10318\\0000=Vendor Graphics"),
        QStringLiteral("4d36e968-e325-11ce-bfc1-08002be10318\\0002=Lower Provider"),
        QStringLiteral("4d36e968-e325-11ce-bfc1-08002be10318\\0003=Trailing Blank"),
        QStringLiteral("4d36e968-e325-11ce-bfc1-08002be10318\\0004=Suffixed"),
        QStringLiteral("4d36e968-e325-11ce-bfc1-08002be10318\\0007="),
        QStringLiteral("4d36e968-e325-11ce-bfc1-08002be10318\\1=A/B Controller"),
        QStringLiteral("4d36e972-e325-11ce-bfc1-08002be10318\\0000=vendor graphics"),
        QStringLiteral("4d36e972-e325-11ce-bfc1-08002be10318\\0001=AB Controller"),
        QStringLiteral("4d36e972-e325-11ce-bfc1-08002be10318\\0002=Bare"),
    };
    QCOMPARE(got, expected);
}

void TestDriverEnumeration::recordCarriesTheDriverKeysValues()
{
    WinePrefix prefix;
    QVERIFY(prefix.writeSystemReg(machine()));
    QObject owner;
    const QList<DriverInfo*> drivers = enumerateDrivers(&owner);
    QVERIFY(drivers.size() >= 9);

    const DriverInfo* first = drivers.at(0);
    QCOMPARE(first->driverDate(), QStringLiteral("6-1-2020"));
    QCOMPARE(first->driverVersion(), QStringLiteral("1.2.3.4"));
    QCOMPARE(first->infPath(), QStringLiteral("oem0000.inf"));
    QCOMPARE(first->providerName(), QStringLiteral("Vendor"));
    QCOMPARE(first->driverType(), QStringLiteral("Display"));
    QCOMPARE(first->matchingDeviceId(), QStringLiteral("pci\\ven_0000"));
    QVERIFY(first->signPath().isEmpty());
    QVERIFY(first->fileCount().isEmpty());
    QVERIFY(first->includedInfs().isEmpty());

    // An empty description exists, so it counts as present.
    QVERIFY(!drivers.at(4)->driverDesc().isNull());
    QVERIFY(drivers.at(4)->driverDesc().isEmpty());

    // The class without "Class", and the driver without the optional values.
    const DriverInfo* bare = drivers.at(8);
    QVERIFY(bare->driverType().isNull());
    QVERIFY(bare->infPath().isNull());
    QVERIFY(bare->matchingDeviceId().isNull());
    QVERIFY(bare->driverVersion().isNull());

    // The eleven properties, in their order.
    const QMetaObject* meta = first->metaObject();
    QStringList names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << QString::fromLatin1(meta->property(i).name());
    QCOMPARE(names, (QStringList{"driverDate", "driverDesc", "driverVersion", "infPath", "signPath", "providerName",
                                 "fileCount", "driverType", "driverGuid", "matchingDeviceId", "includedInfs"}));
}

void TestDriverEnumeration::missingClassRootGivesNoDrivers()
{
    WinePrefix prefix;
    QVERIFY(prefix.writeSystemReg({{QStringLiteral("System\\Other"), {{QStringLiteral("x"), QStringLiteral("y")}}}}));
    QObject owner;
    QVERIFY(enumerateDrivers(&owner).isEmpty());
    QVERIFY(owner.children().isEmpty());
}

// Wine keeps the class keys under CurrentControlSet and has no ControlSet001.
void TestDriverEnumeration::driversWineKeepsUnderCurrentControlSetAreFound()
{
    WinePrefix prefix;
    QList<RegKey> keys = machine();
    for (RegKey& key : keys)
        key.path.replace(QStringLiteral("ControlSet001"), QStringLiteral("CurrentControlSet"));
    QVERIFY(prefix.writeSystemReg(keys));
    QObject owner;
    QStringList got;
    for (const DriverInfo* d : enumerateDrivers(&owner))
        got << d->driverDesc();
    QCOMPARE(got.size(), 9);
    QCOMPARE(got.first(), QStringLiteral("Vendor Graphics"));
    QCOMPARE(got.last(), QStringLiteral("Bare"));
}

QTEST_GUILESS_MAIN(TestDriverEnumeration)
#include "tst_driverenumeration.moc"
