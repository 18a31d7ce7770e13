// One row of the download manager: its four forms, its texts, and what its
// buttons do to the download, the relay and the installer.
#include "support/catalogueobjects.h"
#include "support/rowtips.h"
#include "support/showntext.h"
#include "support/urlcatcher.h"
#include "support/downloadlists.h"

#include "downloadmanageritem.h"
#include "httpget.h"
#include "internalsignals.h"
#include "softitem.h"
#include "statusbar.h"
#include "platform/windowsrunner.h"
#include "zvcore/controls/zvmessagebox.h"
#include "zvcore/core/configure.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Looks a row's part up by object name with findChild, which searches all descendants, not only
// direct children.
QWidget* part(DownloadManagerItem& row, const char* name)
{
    return row.findChild<QWidget*>(QLatin1String(name));
}

QString text(DownloadManagerItem& row, const char* name)
{
    // Only for parts that are QLabels; qobject_cast gives null for any other widget type.
    return qobject_cast<QLabel*>(part(row, name))->text();
}

// "1" shown, "0" hidden for: progress bar, status, continue, pause, stop,
// completion time, install, remove.
QString shown(DownloadManagerItem& row)
{
    QString s;
    // Each character's place stands for one widget in this order, so "11011000" reads: progress
    // bar, status, pause and stop shown; continue, completion time, install and remove hidden.
    for (const char* name : {"DownloadManagerProgressBar", "StatusLabel", "ContinueButton", "PauseButton",
                             "StopButton", "DownloadTimeLabel", "InstallButton", "RemoveButton"})
        s += part(row, name)->isHidden() ? QLatin1Char('0') : QLatin1Char('1');
    return s;
}

// Enabled flags of continue, pause and stop.
QString enabled(DownloadManagerItem& row)
{
    QString s;
    // Same fixed order as in shown: "111" means continue, pause and stop are all enabled, "000"
    // that all three are off.
    for (const char* name : {"ContinueButton", "PauseButton", "StopButton"})
        s += part(row, name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

void click(DownloadManagerItem& row, const char* name)
{
    // A press and release at the button's centre, so the button's own clicked handling runs, as
    // for a user's click.
    QTest::mouseClick(qobject_cast<QPushButton*>(part(row, name)), Qt::LeftButton);
}

} // namespace

class TestDownloadManagerItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void forms_data();
    void forms();
    void newRowShowsDownloading();
    void texts();
    void rowShowsTheNameAsTip_data();
    void rowShowsTheNameAsTip();
    void progress();
    void iconFallsBack();
    void runningButtons_data();
    void runningButtons();
    void install_data();
    void install();
    void installerThatCannotStart();
    void thirtyTwoBitInstallerThatCannotRun();
    void withoutSoftwareOrRecordNothingHappens();

private:
    // Made new for each test function: init points the config file, the program folder and the
    // download folder at it, and cleanup removes it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Collects every file URL handed to QDesktopServices::openUrl, so opening a folder is recorded
    // in urls instead of starting a file manager.
    UrlCatcher m_urls;
};

void TestDownloadManagerItem::initTestCase()
{
    // For the whole run, file URLs go to m_urls' open slot rather than to the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
    // Message boxes are then recorded in shownBoxes instead of waiting for a user, so install can
    // count and read them.
    ZVControl::ZVMessageBox::setTestMode(true);
    // Registers the SoftItem types so QSignalSpy can keep the Software pointer and the
    // SoftItem::State of each announcement and hand them back with value().
    SoftItem::registerMetaTypes();
}

void TestDownloadManagerItem::init()
{
    m_dir.reset(new QTemporaryDir);
    // Each test gets its own config file and program folder, so no state saved by one test reaches
    // the next.
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir->filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir->path()));
    HttpGet::setProgramDirForTest(m_dir->path());
    // internalSignals and runningDownloads are globals the row reads; making them new per test
    // keeps connections and downloads from leaking between tests.
    internalSignals = new SoftModel::InternalSignals;
    runningDownloads = new QMap<int, HttpGet*>;
    m_urls.urls.clear();
    ZVControl::ZVMessageBox::clearShownBoxes();
}

void TestDownloadManagerItem::cleanup()
{
    // Deletes each HttpGet a test put in the map before the map itself, since a QMap of pointers
    // does not delete what it points to.
    qDeleteAll(*runningDownloads);
    delete runningDownloads;
    runningDownloads = nullptr;
    delete internalSignals;
    internalSignals = nullptr;
    // Cleared before m_dir is removed, so HttpGet is never left pointing at a folder that no
    // longer exists.
    HttpGet::setProgramDirForTest(QString());
    m_dir.reset();
}

void TestDownloadManagerItem::forms_data()
{
    // from is applied first and state second, so each data row checks a change between two forms
    // rather than a form set up from nothing.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("shownFlags");
    QTest::addColumn<QString>("enabledFlags");
    QTest::addColumn<QString>("status");

    // Paused swaps pause for continue: "11101000" is progress bar, status, continue and stop
    // shown, with all three buttons enabled.
    QTest::newRow("paused") << int(DownloadManagerItem::Downloading) << int(DownloadManagerItem::Paused)
                            << "11101000" << "111" << "暂停下载";
    QTest::newRow("downloading") << int(DownloadManagerItem::Paused) << int(DownloadManagerItem::Downloading)
                                 << "11011000" << "111" << "正在下载";
    // Installing keeps the downloading layout but turns off continue, pause and stop together.
    QTest::newRow("installing") << int(DownloadManagerItem::Downloading) << int(DownloadManagerItem::Installing)
                                << "11011000" << "000" << "正在安装";
    // Leaving installing for paused has to turn the three buttons back on.
    QTest::newRow("installing, then paused") << int(DownloadManagerItem::Installing) << int(DownloadManagerItem::Paused)
                                             << "11101000" << "111" << "暂停下载";
    // The finished form leaves the enabled flags as they were.
    QTest::newRow("finished after installing") << int(DownloadManagerItem::Installing)
                                               << int(DownloadManagerItem::Finished) << "00000110" << "000"
                                               << "正在安装";
    // 7 is not one of the row's state values; the row keeps the paused form the first call gave
    // it.
    QTest::newRow("unknown value changes nothing") << int(DownloadManagerItem::Paused) << 7 << "11101000" << "111"
                                                   << "暂停下载";
}

void TestDownloadManagerItem::forms()
{
    QFETCH(int, from);
    QFETCH(int, state);
    QFETCH(QString, shownFlags);
    QFETCH(QString, enabledFlags);
    QFETCH(QString, status);

    DownloadManagerItem row;
    // The calls come in this order so the result shows what the second state leaves of the first.
    row.setState(from);
    row.setState(state);
    QCOMPARE(shown(row), shownFlags);
    QCOMPARE(enabled(row), enabledFlags);
    QCOMPARE(text(row, "StatusLabel"), status);
}

void TestDownloadManagerItem::newRowShowsDownloading()
{
    DownloadManagerItem row;
    // A row never given a state starts with the same flags and status as the downloading data row.
    QCOMPARE(shown(row), QStringLiteral("11011000"));
    QCOMPARE(text(row, "StatusLabel"), QStringLiteral("正在下载"));
    QCOMPARE(qobject_cast<QPushButton*>(part(row, "InstallButton"))->text(), QStringLiteral("安装"));
}

void TestDownloadManagerItem::texts()
{
    // The name carries markup so the check below can show it stays literal. 3221225472 bytes is 3
    // × 1024³, shown as "3.00GB".
    std::unique_ptr<SoftModel::DownloadedSoftware> record(
        TestLists::record(3, QStringLiteral("<b>Editor</b>"), Q_INT64_C(3221225472), QStringLiteral("/x.exe")));
    DownloadManagerItem row;
    row.setDownloadedSoftware(record.get());
    QCOMPARE(text(row, "NameLabel"), QStringLiteral("<b>Editor</b>"));
    // PlainText format keeps the tags as characters rather than rendering them as bold text.
    QCOMPARE(qobject_cast<QLabel*>(part(row, "NameLabel"))->textFormat(), Qt::PlainText);
    QCOMPARE(text(row, "SizeLabel"), QStringLiteral("3.00GB"));
    // The completion text is built from the date TestLists::record puts in the record.
    QCOMPARE(text(row, "DownloadTimeLabel"), QStringLiteral("完成时间: 2014-03-05"));

    std::unique_ptr<Software> software(makeSoftware(8, 1, QStringLiteral("Player")));
    // 1572864 bytes is 1.5 × 1024², shown with two decimals as "1.50MB".
    software->size = 1572864;
    row.setSoftware(software.get());
    QCOMPARE(text(row, "NameLabel"), QStringLiteral("Player"));
    QCOMPARE(text(row, "SizeLabel"), QStringLiteral("1.50MB"));
    // The completion time is kept for when the row shows a record again.
    QCOMPARE(text(row, "DownloadTimeLabel"), QStringLiteral("完成时间: 2014-03-05"));
}

void TestDownloadManagerItem::rowShowsTheNameAsTip_data()
{
    // addRowTipColumns supplies the part and tip columns; each data row names NameLabel as the
    // part and the full name as its tip.
    addRowTipColumns();
    QTest::addColumn<bool>("finished");
    // Markup, an ampersand and non-Latin characters together, so any rendering, escaping or
    // mnemonic handling of the tip would change it.
    const QString name = QStringLiteral("<b>Editor</b> & 编辑器");
    QTest::newRow("running") << "NameLabel" << name << false;
    QTest::newRow("finished") << "NameLabel" << name << true;
}

// The name lets the mouse through to the row, so the row shows its tip: the
// whole name, as it stands.
void TestDownloadManagerItem::rowShowsTheNameAsTip()
{
    QFETCH(QString, tip);
    QFETCH(bool, finished);

    const QString name = tip;
    std::unique_ptr<SoftModel::DownloadedSoftware> record(
        TestLists::record(3, name, Q_INT64_C(1048576), QStringLiteral("/x.exe")));
    std::unique_ptr<Software> software(makeSoftware(3, 1, name));
    DownloadManagerItem row;
    // A finished row gets its name from the record, a running one from the software; both paths
    // must give the same tip.
    if (finished) {
        row.setDownloadedSoftware(record.get());
        row.setState(DownloadManagerItem::Finished);
    } else {
        row.setSoftware(software.get());
    }
    QCOMPARE(shownToolTip(part(row, "NameLabel")), name);
    verifyRowTip(&row, QSize(760, 63));
}

void TestDownloadManagerItem::progress()
{
    DownloadManagerItem row;
    auto* bar = qobject_cast<QProgressBar*>(part(row, "DownloadManagerProgressBar"));
    // 101 and -1 fall outside 0 to 100 and leave the bar at 40; 100 itself is accepted, as the
    // last check shows.
    row.on_processValue_set(40);
    row.on_processValue_set(101);
    row.on_processValue_set(-1);
    QCOMPARE(bar->value(), 40);
    row.on_processValue_set(100);
    QCOMPARE(bar->value(), 100);
}

void TestDownloadManagerItem::iconFallsBack()
{
    DownloadManagerItem row;
    auto* icon = qobject_cast<QLabel*>(part(row, "IconLabel"));
    // Mouse events pass through the icon, so hovering over it reaches the row, as with the name.
    QVERIFY(icon->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A path with no file behind it must give the built-in default icon.
    row.setIcon(m_dir->filePath(QStringLiteral("missing.png")));
    const QPixmap fallback(QStringLiteral("://resources/images/TabWidget/defaultIcon.png"));
    // The resource is checked to load, so the comparison below is never between two null images.
    QVERIFY(!fallback.isNull());
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage(), fallback.toImage());
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(m_dir->filePath(QStringLiteral("7.png"))));
    row.setIcon(m_dir->filePath(QStringLiteral("7.png")));
    // A readable image is shown at its own size, 4 by 4, not scaled.
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).size(), QSize(4, 4));

    // A small file of a picture far larger than any icon is not decoded.
    QImage huge(4096, 4096, QImage::Format_Mono);
    // One colour all over compresses to a very small PNG, so only the stated 4096 by 4096 size can
    // be what makes the row reject it.
    huge.fill(0);
    QVERIFY(huge.save(m_dir->filePath(QStringLiteral("8.png"))));
    row.setIcon(m_dir->filePath(QStringLiteral("8.png")));
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).toImage(), fallback.toImage());
}

void TestDownloadManagerItem::runningButtons_data()
{
    // announced is the SoftItem state the click sends through internalSignals; leftInMap is
    // whether id 21 is still in runningDownloads afterwards.
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<int>("startState");
    QTest::addColumn<bool>("withDownload");
    QTest::addColumn<int>("announced");
    QTest::addColumn<bool>("leftInMap");

    QTest::newRow("pause") << QByteArray("PauseButton") << int(DownloadManagerItem::Downloading) << true
                           << int(SoftItem::Paused) << true;
    QTest::newRow("continue") << QByteArray("ContinueButton") << int(DownloadManagerItem::Paused) << true
                              << int(SoftItem::Downloading) << true;
    // Stop announces Install and takes the download out of the map.
    QTest::newRow("stop") << QByteArray("StopButton") << int(DownloadManagerItem::Downloading) << true
                          << int(SoftItem::Install) << false;
    QTest::newRow("stop without a download") << QByteArray("StopButton") << int(DownloadManagerItem::Downloading)
                                              << false << int(SoftItem::Install) << false;
    // Without a download the click still announces; leftInMap is false only because nothing was
    // inserted.
    QTest::newRow("pause without a download") << QByteArray("PauseButton") << int(DownloadManagerItem::Downloading)
                                              << false << int(SoftItem::Paused) << false;
}

void TestDownloadManagerItem::runningButtons()
{
    QFETCH(QByteArray, button);
    QFETCH(int, startState);
    QFETCH(bool, withDownload);
    QFETCH(int, announced);
    QFETCH(bool, leftInMap);

    std::unique_ptr<Software> software(makeSoftware(21, 1, QStringLiteral("S")));
    QPointer<HttpGet> download;
    if (withDownload) {
        // Keyed by 21, the software's id, which is how the click reaches this download and, for
        // stop, takes it out of the map.
        download = new HttpGet;
        download->setSoftID(21);
        runningDownloads->insert(21, download);
    }
    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    DownloadManagerItem row;
    row.setSoftware(software.get());
    row.setState(startState);
    // Shown before clicking, so the button can take the mouse click.
    row.show();
    click(row, button.constData());

    // Exactly one announcement per click, and it carries this row's software.
    QCOMPARE(states.size(), 1);
    QCOMPARE(states.at(0).at(0).value<Software*>(), software.get());
    QCOMPARE(int(states.at(0).at(1).value<SoftItem::State>()), announced);
    QCOMPARE(runningDownloads->contains(21), leftInMap);
    // The row leaves its form to the page.
    QCOMPARE(shown(row).left(5), startState == DownloadManagerItem::Paused ? QStringLiteral("11101")
                                                                           : QStringLiteral("11011"));
    if (withDownload && !leftInMap)
        QTRY_VERIFY(download.isNull()); // deleted later, not inside the click
}

void TestDownloadManagerItem::install_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("exists");
    // run means the runner was called with the package path, box the missing-package message,
    // folder that the download folder was opened.
    QTest::addColumn<QString>("outcome"); // run, box, folder

    // An upper-case extension must still be taken for an installer.
    QTest::newRow("capital SETUP.EXE") << "SETUP.EXE" << true << "run";
    QTest::newRow("msi") << "tool.msi" << true << "run";
    // Characters cmd.exe reads as commands are plain text to the runner.
    QTest::newRow("& ^ % in the name") << "a & b^c 100%.exe" << true << "run";
    // A missing installer gives the message box and starts nothing.
    QTest::newRow("deleted exe") << "gone.exe" << false << "box";
    QTest::newRow("zip") << "pack.zip" << true << "folder";
    // A zip opens the download folder whether or not the file is still there.
    QTest::newRow("deleted zip") << "pack.zip" << false << "folder";
}

void TestDownloadManagerItem::install()
{
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QFETCH(QString, outcome);

    // Windows programs go to a stub runner that notes its arguments.
    const QString log = m_dir->filePath(QStringLiteral("runner.log"));
    // The script's own path contains a space, and the run cases still need it started.
    const QString runner = m_dir->filePath(QStringLiteral("runner stub.sh"));
    QFile script(runner);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script appends all its arguments to the log, so the check can look for the package path
    // among them.
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
    script.close();
    // Without the owner's execute bit the script could not be started as a program.
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    ZVCore::Configure::setWindowsRunner(runner);

    // Made first: packages are written into it, and the folder outcome expects exactly this
    // folder.
    QDir().mkpath(HttpGet::downloadFolder());
    const QString path = HttpGet::downloadFolder() + QLatin1Char('/') + file;
    if (exists) {
        // An empty file is enough for these cases; the exists column decides whether it is there
        // at all.
        QFile package(path);
        QVERIFY(package.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<SoftModel::DownloadedSoftware> record(TestLists::record(1, QStringLiteral("n"), 1, path));
    DownloadManagerItem row;
    row.setDownloadedSoftware(record.get());
    row.setState(DownloadManagerItem::Finished);
    row.show();
    click(row, "InstallButton");

    if (outcome == QLatin1String("run")) {
        const auto logged = [&log] {
            QFile logFile(log);
            return logFile.open(QIODevice::ReadOnly) ? logFile.readAll() : QByteArray();
        };
        // Polled for up to 20 seconds, since the runner is a separate process and writes the log
        // on its own time.
        QTRY_VERIFY_WITH_TIMEOUT(logged().contains(path.toUtf8()), 20000);
    } else {
        // For box and folder the runner must never have been started, so no log exists.
        QVERIFY(!QFile::exists(log));
    }
    const QList<ZVControl::ZVMessageBox::Shown> boxes = ZVControl::ZVMessageBox::shownBoxes();
    QCOMPARE(boxes.size(), outcome == QLatin1String("box") ? 1 : 0);
    if (!boxes.isEmpty()) {
        QCOMPARE(boxes.first().title, QStringLiteral("软件管理"));
        QCOMPARE(boxes.first().text, QStringLiteral("安装包文件丢失,请重新在软件仓库中下载."));
        QCOMPARE(boxes.first().buttons, QStringList{QStringLiteral("确定")});
    }
    // Only the folder outcome opens a URL, and it is the download folder, not the package.
    QCOMPARE(m_urls.urls, outcome == QLatin1String("folder")
                              ? QList<QUrl>{QUrl::fromLocalFile(HttpGet::downloadFolder())}
                              : QList<QUrl>());
}

void TestDownloadManagerItem::installerThatCannotStart()
{
    // The status bar made here is where the failure text is read from.
    StatusBar status;
    // No file exists at this path, so starting the installer through it fails.
    ZVCore::Configure::setWindowsRunner(m_dir->filePath(QStringLiteral("no-such-runner")));
    QDir().mkpath(HttpGet::downloadFolder());
    const QString path = HttpGet::downloadFolder() + QStringLiteral("/setup.exe");
    QFile package(path);
    // The package exists, so the failure can only come from the runner, not from a missing file.
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.close();
    std::unique_ptr<SoftModel::DownloadedSoftware> record(TestLists::record(1, QStringLiteral("n"), 1, path));
    DownloadManagerItem row;
    row.setDownloadedSoftware(record.get());
    row.setState(DownloadManagerItem::Finished);
    row.show();
    click(row, "InstallButton");
    // The failure is said in the status bar, naming only the file, and no message box is shown.
    QCOMPARE(status.findChild<QLabel*>(QStringLiteral("TextLabel"))->text(), QStringLiteral("安装程序启动失败: setup.exe"));
    QCOMPARE(ZVControl::ZVMessageBox::shownBoxes().size(), 0);
}

// A 32-bit installer where Wine runs only 64-bit programs: said, not run.
void TestDownloadManagerItem::thirtyTwoBitInstallerThatCannotRun()
{
    // Skipped when the build supplied no 32-bit Windows executable to copy.
    if (QByteArray(ZV_PE32_EXE).isEmpty())
        QSKIP("MinGW-w64 for i686 is not installed (scripts/setup installs it)");
    StatusBar status;
    const QString log = m_dir->filePath(QStringLiteral("wine.log"));
    const QString runner = m_dir->filePath(QStringLiteral("wine"));
    QFile script(runner);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(log).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    ZVCore::Configure::setWindowsRunner(runner);
    // 0 makes the 32-bit check answer no; it is set back to -1 as soon as the click is done, so
    // later tests do not see it.
    Platform::setKernelRuns32BitProgramsAnswer(0);

    QDir().mkpath(HttpGet::downloadFolder());
    const QString path = HttpGet::downloadFolder() + QStringLiteral("/tool32.exe");
    // Removed first, because QFile::copy does not overwrite a file that already exists.
    QFile::remove(path);
    QVERIFY(QFile::copy(QStringLiteral(ZV_PE32_EXE), path));
    std::unique_ptr<SoftModel::DownloadedSoftware> record(TestLists::record(1, QStringLiteral("n"), 1, path));
    DownloadManagerItem row;
    row.setDownloadedSoftware(record.get());
    row.setState(DownloadManagerItem::Finished);
    row.show();
    click(row, "InstallButton");
    Platform::setKernelRuns32BitProgramsAnswer(-1);

    QCOMPARE(status.text(), QStringLiteral("tool32.exe 是32位Windows安装程序，本系统不能运行32位Windows程序，安装包仍保留在下载目录中"));
    // A short wait gives a started runner time to write its log, so a missing log means it never
    // ran.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(log));
    // The package stays in the download folder, as the status text says.
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(ZVControl::ZVMessageBox::shownBoxes().size(), 0);
}

void TestDownloadManagerItem::withoutSoftwareOrRecordNothingHappens()
{
    QSignalSpy states(internalSignals, &SoftModel::InternalSignals::softwareStateChanged);
    DownloadManagerItem row;
    QSignalSpy removed(&row, &DownloadManagerItem::removeButtonClicked);
    row.show();
    // With neither a software nor a record, every button must do nothing: no state announced, no
    // remove signal, no URL opened.
    click(row, "PauseButton");
    click(row, "StopButton");
    row.setState(DownloadManagerItem::Paused);
    click(row, "ContinueButton");
    row.setState(DownloadManagerItem::Finished);
    click(row, "InstallButton");
    // The remove slot is called by name, so it runs whether or not a click would reach the button.
    QMetaObject::invokeMethod(&row, "on_removeButton_clicked");
    QCOMPARE(states.size(), 0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(m_urls.urls.size(), 0);

    // A record deleted while its row still shows it counts as none.
    auto* record = TestLists::record(1, QStringLiteral("n"), 1, QStringLiteral("/gone.exe"));
    // Once the record is deleted, downloadedSoftware() reports null, so the install click below
    // finds no record and shows no box.
    row.setDownloadedSoftware(record);
    delete record;
    QVERIFY(row.downloadedSoftware() == nullptr);
    click(row, "InstallButton");
    QCOMPARE(ZVControl::ZVMessageBox::shownBoxes().size(), 0);
}

QTEST_MAIN(TestDownloadManagerItem)
#include "tst_downloadmanageritem.moc"
