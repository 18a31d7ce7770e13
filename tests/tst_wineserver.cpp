// Where a prefix's Wine server keeps its socket, as Wine places it: the
// folders of the build Wine's makers ship and of Debian's (the login's
// runtime folder, or the folder the prefix's "wineserver" file names under
// $TMPDIR or the system's temporary folder), each in a fixture of its own.

#include "platform/wineserver.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each private slot runs as a test; serverFoundWhereWineKeepsIt runs once for every row its _data
// slot adds.
class TestWineServer : public QObject
{
    Q_OBJECT

private slots:
    void serverFoundWhereWineKeepsIt_data();
    void serverFoundWhereWineKeepsIt();
    void missingPrefixHasNoServer();
};

namespace {

// "server-<device>-<inode>" of a folder in hex, as coreutils' stat gives them.
QString serverFolderName(const QString& folder)
{
    // Asks coreutils' stat for the folder's device (%D, printed in hex) and inode (%i, printed in
    // decimal), following links because of -L. Any of these gives an empty string: a start
    // failure, a 10-second timeout, a nonzero exit, a field count other than two, or a non-numeric
    // inode.
    QProcess stat;
    stat.start(QStringLiteral("stat"), {QStringLiteral("-L"), QStringLiteral("-c"), QStringLiteral("%D %i"), folder});
    if (!stat.waitForFinished(10000) || stat.exitCode() != 0)
        return QString();
    const QStringList fields = QString::fromLatin1(stat.readAllStandardOutput()).split(QLatin1Char(' '));
    if (fields.size() != 2)
        return QString();
    bool ok = false;
    const qulonglong inode = fields.at(1).trimmed().toULongLong(&ok);
    // Only the inode is converted to hex. For example, the output "803 1234567" gives
    // "server-803-12d687".
    return ok ? QStringLiteral("server-%1-%2").arg(fields.at(0).trimmed()).arg(inode, 0, 16) : QString();
}

} // namespace

void TestWineServer::serverFoundWhereWineKeepsIt_data()
{
    // tmpdir: "unset", "" or a folder of the fixture; socketIn: the folder
    // the socket is made in (UID: the user's id); file: a plain file there
    // in place of a socket.
    QTest::addColumn<bool>("loginFolder");
    // named is the content written to the prefix's "wineserver" file, and a null value writes no
    // file. loginFolder makes <run>/<uid> exist. running is what wineServerRunning must report.
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QString>("tmpdir");
    QTest::addColumn<QString>("socketIn");
    QTest::addColumn<bool>("file");
    QTest::addColumn<bool>("running");

    const QByteArray name("wine-Ab3xYz");
    // No "wineserver" file and TMPDIR unset: the socket is expected under the system temp's
    // ".wine-<uid>" folder.
    QTest::newRow("as Wine's makers build it") << false << QByteArray() << "unset" << "tmp/.wine-UID" << false << true;
    QTest::newRow("no TMPDIR: the named folder in the system's") << false << name << "unset" << "tmp/wine-Ab3xYz" << false << true;
    QTest::newRow("TMPDIR: the named folder there") << false << name << "tmpdir" << "tmpdir/wine-Ab3xYz" << false << true;
    // Once TMPDIR is set, a socket in the system temp's named folder must not count.
    QTest::newRow("TMPDIR: the system's folder is not Wine's")
        << false << name << "tmpdir" << "tmp/wine-Ab3xYz" << false << false;
    QTest::newRow("TMPDIR empty: from the prefix") << false << name << "" << "prefix/wine-Ab3xYz" << false << true;
    QTest::newRow("TMPDIR relative: from the prefix") << false << name << "rel" << "prefix/rel/wine-Ab3xYz" << false << true;
    // When the login's runtime folder exists, only run/<uid>/wine counts, even though TMPDIR's
    // named folder exists too.
    QTest::newRow("the login's runtime folder") << true << name << "tmpdir" << "run/UID/wine" << false << true;
    QTest::newRow("the login's runtime folder, not the named one")
        << true << name << "tmpdir" << "tmpdir/wine-Ab3xYz" << false << false;
    // Without the prefix's "wineserver" file, TMPDIR's named folder is not looked at.
    QTest::newRow("no named file, no server") << false << QByteArray() << "tmpdir" << "tmpdir/wine-Ab3xYz" << false << false;
    QTest::newRow("nothing there") << false << name << "tmpdir" << "" << false << false;
    // The plain file must still appear in the socket list, checked below, but must not count as
    // running.
    QTest::newRow("a plain file, not a socket") << false << name << "tmpdir" << "tmpdir/wine-Ab3xYz" << true << false;
}

void TestWineServer::serverFoundWhereWineKeepsIt()
{
    QFETCH(bool, loginFolder);
    QFETCH(QByteArray, named);
    QFETCH(QString, tmpdir);
    QFETCH(QString, socketIn);
    QFETCH(bool, file);
    QFETCH(bool, running);

    // Short paths: a socket's path is limited to about 100 bytes.
    QTemporaryDir base(QStringLiteral("/tmp/zvws-XXXXXX"));
    QVERIFY(base.isValid());
    const QString prefix = base.filePath(QStringLiteral("prefix"));
    QVERIFY(QDir().mkpath(prefix));
    // The fixture folder was just made by this process, so its owner id is the running user's id.
    // It fills both "UID" in the paths and places.userId.
    const uint userId = QFileInfo(base.path()).ownerId();
    const QString uid = QString::number(userId);
    // A null named leaves the prefix without the file. An empty but non-null value would still
    // write an empty file.
    if (!named.isNull()) {
        QFile file(prefix + QStringLiteral("/wineserver"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(named);
    }

    Platform::WineServerPlaces places;
    places.userId = userId;
    places.userRuntimeRoot = base.filePath(QStringLiteral("run"));
    places.systemTemp = base.filePath(QStringLiteral("tmp"));
    // "unset" clears tmpdirSet, and "tmpdir" stands for the fixture's tmpdir folder. Any other
    // value, such as "" or "rel", is passed through as raw bytes with tmpdirSet true, so those
    // rows test an empty and a relative TMPDIR.
    places.tmpdirSet = tmpdir != QLatin1String("unset");
    places.tmpdir = tmpdir == QLatin1String("tmpdir") ? QFile::encodeName(base.filePath(QStringLiteral("tmpdir")))
                                                       : places.tmpdirSet ? tmpdir.toUtf8() : QByteArray();
    QVERIFY(QDir().mkpath(places.systemTemp));
    if (loginFolder)
        QVERIFY(QDir().mkpath(places.userRuntimeRoot + QLatin1Char('/') + uid));

    QLocalServer server;
    // An empty socketIn creates nothing, so only the running checks below apply.
    if (!socketIn.isEmpty()) {
        // For example, "run/UID/wine" with uid 1000 becomes
        // <base>/run/1000/wine/server-<dev>-<inode>/socket, where the last folder is named from
        // the prefix's own stat.
        QString folder = socketIn;
        folder.replace(QStringLiteral("UID"), uid);
        folder = base.filePath(folder) + QLatin1Char('/') + serverFolderName(prefix);
        QVERIFY(QDir().mkpath(folder));
        const QString socket = folder + QStringLiteral("/socket");
        if (file) {
            QFile plain(socket);
            QVERIFY(plain.open(QIODevice::WriteOnly));
        } else {
            QVERIFY2(server.listen(socket), qPrintable(server.errorString()));
        }
        // The list must hold the path when a server listens there or a plain file sits there. Only
        // the running check below tells those two apart.
        QCOMPARE(Platform::wineServerSockets(prefix, places).contains(socket), running || file);
    }
    QCOMPARE(Platform::wineServerRunning(prefix, places), running);
    // Gone with its server.
    server.close();
    // This is checked for every row after the close, so the answer must follow the live server
    // rather than stay true.
    QVERIFY(!Platform::wineServerRunning(prefix, places));
}

void TestWineServer::missingPrefixHasNoServer()
{
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // Starts from the real environment's places but points systemTemp at an empty fixture folder.
    // A prefix path that does not exist must then give no sockets and no server.
    Platform::WineServerPlaces places = Platform::WineServerPlaces::current();
    places.systemTemp = base.path();
    QCOMPARE(Platform::wineServerSockets(base.filePath(QStringLiteral("none")), places), QStringList());
    QVERIFY(!Platform::wineServerRunning(base.filePath(QStringLiteral("none")), places));
}

QTEST_GUILESS_MAIN(TestWineServer)
#include "tst_wineserver.moc"
