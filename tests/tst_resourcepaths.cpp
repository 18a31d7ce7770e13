// The stylesheets and the sources name pictures and stylesheets by resource
// path, and the stylesheets select on class names, object names and dynamic
// properties the code sets. A misspelt path or selector fails silently at
// run time; these checks make it fail here.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Data-driven Qt Test: each _data slot fills rows that the slot of the same name then checks one
// at a time, and initTestCase runs before them all.
class TestResourcePaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void namedPathsResolve_data();
    void namedPathsResolve();
    void builtPathsResolve_data();
    void builtPathsResolve();
    void selectorsMatchTheCode_data();
    void selectorsMatchTheCode();

private:
    // A file that cannot be opened reads as an empty string, so a wrong path is not an error here;
    // selectorsMatchTheCode catches an empty stylesheet itself.
    static QString read(const QString& path);
    // The text of every source file below these folders of the tree.
    static QString sources(const QStringList& folders);

    // Root of the source tree from the build's ZV_SOURCE_DIR, set in initTestCase; the static
    // helpers read the macro directly instead.
    QString m_source;
};

void TestResourcePaths::initTestCase()
{
    m_source = QStringLiteral(ZV_SOURCE_DIR);
    // A wrong source root fails once here instead of leaving every later row to fail or find
    // nothing.
    QVERIFY(QFile::exists(m_source + QStringLiteral("/softmanager/resources/qss/common.qss")));
}

QString TestResourcePaths::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString TestResourcePaths::sources(const QStringList& folders)
{
    QString all;
    for (const QString& folder : folders) {
        // Walks each folder recursively, taking only .cpp and .h files; the newline after each
        // file keeps one file's last line from running into the next file's first.
        QDirIterator it(QStringLiteral(ZV_SOURCE_DIR) + QLatin1Char('/') + folder,
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            all += read(it.next()) + QLatin1Char('\n');
    }
    return all;
}

// Every complete resource path in each program's stylesheet and sources.
void TestResourcePaths::namedPathsResolve_data()
{
    QTest::addColumn<QString>("path");
    // A path follows a double quote or "url(", starts with ":/" or "://" and ends in one of four
    // extensions, e.g. url(:/img/a.png) captures ":/img/a.png"; a built path such as
    // "://resources/images/category_%1" holds '%' and never matches, which is why
    // builtPathsResolve exists.
    const QRegularExpression named(QStringLiteral(R"re((?:"|url\()(:/{1,2}[A-Za-z0-9_./-]+\.(?:png|gif|qss|exe)))re"));
    // Each entry pairs the folder whose .qss files are read with the folders whose sources are
    // read.
    const QList<QPair<QString, QStringList>> programs = {
        {QStringLiteral("softmanager"), {QStringLiteral("softmanager"), QStringLiteral("zvcore"), QStringLiteral("common")}},
        {QStringLiteral("driverbackup"), {QStringLiteral("driverbackup")}},
    };
    // Shared across both programs, so a path named in both still gives a single row.
    QSet<QString> seen;
    for (const auto& program : programs) {
        QString text = sources(program.second);
        QDirIterator qss(m_source + QLatin1Char('/') + program.first, {QStringLiteral("*.qss")}, QDir::Files,
                         QDirIterator::Subdirectories);
        while (qss.hasNext())
            text += read(qss.next());
        auto it = named.globalMatch(text);
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            if (path.contains(QStringLiteral("no/such")) || seen.contains(path))
                continue; // a test's deliberate miss
            seen.insert(path);
            QTest::newRow(qPrintable(path)) << path;
        }
    }
    // Guards against the pattern or the folders silently matching nothing, which would otherwise
    // pass with zero rows.
    QVERIFY(seen.size() > 20);
}

void TestResourcePaths::namedPathsResolve()
{
    QFETCH(QString, path);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // Pictures must also decode, so a file that exists but is damaged still fails; .qss and .exe
    // paths only need to exist.
    if (path.endsWith(QLatin1String(".png")) || path.endsWith(QLatin1String(".gif")))
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
}

// Paths the code puts together from parts.
void TestResourcePaths::builtPathsResolve_data()
{
    QTest::addColumn<QString>("path");
    // Ids 0 to 21 with two endings each make 44 rows, e.g. id 3 gives
    // "://resources/images/category_3.png" and "://resources/images/category_3_selected.png".
    for (int id = 0; id <= 21; ++id) {
        for (const QString& end : {QStringLiteral(".png"), QStringLiteral("_selected.png")}) {
            const QString path = QStringLiteral("://resources/images/category_%1%2").arg(id).arg(end);
            QTest::newRow(qPrintable(path)) << path;
        }
    }
    // Nine keys, each giving one "://img/<key>.png" row.
    for (const QString& key : {QStringLiteral("system"), QStringLiteral("display"), QStringLiteral("media"),
                               QStringLiteral("hdc"), QStringLiteral("net"), QStringLiteral("bluetooth"),
                               QStringLiteral("hidclass"), QStringLiteral("usb"), QStringLiteral("other")}) {
        const QString path = QStringLiteral("://img/%1.png").arg(key);
        QTest::newRow(qPrintable(path)) << path;
    }
}

void TestResourcePaths::builtPathsResolve()
{
    QFETCH(QString, path);
    // A missing file also decodes to a null image, so this one check covers both absence and
    // damage.
    QVERIFY2(!QImage(path).isNull(), qPrintable(path));
}

void TestResourcePaths::selectorsMatchTheCode_data()
{
    QTest::addColumn<QString>("stylesheet");
    QTest::addColumn<QStringList>("folders");
    // Each row names a stylesheet relative to the source root and the folders whose code must
    // satisfy its selectors.
    QTest::newRow("software manager") << QStringLiteral("softmanager/resources/qss/common.qss")
                                      << QStringList{QStringLiteral("softmanager"), QStringLiteral("zvcore")};
    QTest::newRow("driver backup tool") << QStringLiteral("driverbackup/resources/qss/common.qss")
                                        << QStringList{QStringLiteral("driverbackup"), QStringLiteral("zvcore")};
}

void TestResourcePaths::selectorsMatchTheCode()
{
    QFETCH(QString, stylesheet);
    QFETCH(QStringList, folders);
    QString qss = read(m_source + QLatin1Char('/') + stylesheet);
    QVERIFY(!qss.isEmpty());
    // Comments go first, matched lazily across lines, so names mentioned only in comments are not
    // checked.
    qss.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption));
    // Removing every declaration block leaves only selector text, so colour values such as #ff0000
    // are not taken for object names or types.
    qss.remove(QRegularExpression(QStringLiteral(R"(\{[^}]*\})")));
    const QString code = sources(folders);

    // Object names: every name must stand in the code as a string literal
    // (names are set directly, through helpers and from tables of columns).
    QSet<QString> objectNames;
    // Any double-quoted word anywhere in the folders counts, so a name passes if it appears as
    // such a literal in any file.
    auto literals = QRegularExpression(QStringLiteral(R"re("(\w+)")re")).globalMatch(code);
    while (literals.hasNext())
        objectNames.insert(literals.next().captured(1));

    QStringList missing;
    auto names = QRegularExpression(QStringLiteral(R"(#(\w+))")).globalMatch(qss);
    while (names.hasNext()) {
        const QString name = names.next().captured(1);
        if (!objectNames.contains(name))
            missing << QLatin1Char('#') + name;
    }
    // A property passes only through the exact text setProperty("name" in the code; a call with a
    // space before the quote or with the name in a variable does not count.
    auto properties = QRegularExpression(QStringLiteral(R"(\[(\w+)\s*=)")).globalMatch(qss);
    while (properties.hasNext()) {
        const QString property = properties.next().captured(1);
        if (!code.contains(QStringLiteral("setProperty(\"%1\"").arg(property)))
            missing << QStringLiteral("[%1]").arg(property);
    }
    // Own class names: each a class of the tree, carrying Q_OBJECT so that
    // the stylesheet can see its name.
    auto types = QRegularExpression(QStringLiteral(R"((?:^|[\s,>])([A-Z][\w-]*))")).globalMatch(qss);
    while (types.hasNext()) {
        const QString type = types.next().captured(1);
        if (QRegularExpression(QStringLiteral("^Q[A-Z]")).match(type).hasMatch())
            continue; // Qt's own
        // Qt stylesheets write a namespaced class as ns--Name, so the last part is searched for,
        // e.g. A--B gives B.
        const QString leaf = type.section(QStringLiteral("--"), -1);
        // The class name as a whole word, then anything without ';' or '{' up to the first brace,
        // so a forward declaration never matches, and Q_OBJECT must come first inside the body.
        const QRegularExpression declared(QStringLiteral(R"(class\s+%1\b[^;{]*\{\s*Q_OBJECT)").arg(leaf));
        if (!declared.match(code).hasMatch())
            missing << type;
    }
    // A selector used many times is reported once, and the failure message lists every missing
    // name together.
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

QTEST_MAIN(TestResourcePaths)
#include "tst_resourcepaths.moc"
