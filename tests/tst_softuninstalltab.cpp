// The uninstall page and its rows against a registry fixture in Wine's
// format, with a stand-in uninstaller behind the Windows-program runner.

#include "softlistview.h"
#include "softuninstalltab.h"
#include "statusbar.h"
#include "titlelabel.h"
#include "uninstallsoftitem.h"
#include "uninstalltabheaderlabel.h"
#include "support/fifo.h"
#include "support/files.h"
#include "support/registryfixture.h"
#include "support/rowtips.h"
#include "support/showntext.h"
#include "support/stubuninstaller.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QMovie>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "platform/windowsrunner.h"
#include "zvcore/core/stylesheets.h"

using Values = RegistryFixture::Values;

namespace {

// Short form of RegistryFixture::str, so the value lists below stay readable.
QByteArray s(const QString& text)
{
    return RegistryFixture::str(text);
}

// Adds one uninstall key whose Publisher is the display name plus " Corp" and whose EstimatedSize
// is in kilobytes; sizeKb left at 0 gives the row's unknown-size text, as for "apple" in fill.
void addProgram(RegistryFixture& registry, const QString& key, const QString& name, const QString& uninstall,
                quint32 sizeKb = 0, const QString& date = QString())
{
    Values values{{"DisplayName", s(name)}, {"UninstallString", s(uninstall)}, {"Publisher", s(name + " Corp")},
                  {"EstimatedSize", RegistryFixture::dword(sizeKb)}};
    // The check is for null, not empty: a default date leaves InstallDate out, while a blank date
    // such as Banana's "   " is written and must still show as unknown.
    if (!date.isNull())
        values.append({"InstallDate", s(date)});
    registry.addUninstall(true, key, values);
}

} // namespace

// Each test gets a freshly written registry fixture and a new page from init, while the temporary
// directory and the StubUninstaller live for the whole run.
class TestSoftUninstallTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listsProgramsSortedWithSizesAndDates();
    void search_data();
    void search();
    void secondSearchFiltersTheFullListAndBackRestoresIt();
    void refreshRebindsRows();
    void rowsAreTheListWhateverIsDoneDuringTheFill_data();
    void rowsAreTheListWhateverIsDoneDuringTheFill();
    void scanResultCallReturnsBeforeTheFill();
    void oneSelectedRow();
    void uninstall_data();
    void uninstall();
    void uninstallTextGoesWithANewList_data();
    void uninstallTextGoesWithANewList();
    void resultGoesToTheRowShowingTheProgram();
    void uninstallEndsAfterASearchDeletedItsRow();
    void windowGoesOnWhileTheScanMeetsAFifo();
    void waitAnimationRunsOnlyWhileShownAndUninstalling();
    void sizesFromTheStylesheet_data();
    void sizesFromTheStylesheet();
    void sizeText_data();
    void sizeText();
    void rowTexts();
    void rowsWithOneIconFileShareOnePicture_data();
    void rowsWithOneIconFileShareOnePicture();
    void rowsMakeTheirLabelsWhenInSight();
    void rowShowsTheTipsOfItsLabels_data();
    void rowShowsTheTipsOfItsLabels();

private:
    void fill(RegistryFixture& registry);
    QList<UnInstallSoftItem*> rows() const;
    QStringList names() const;
    // The title is the text of the first QLabel inside titleLabel; it carries the HTML the tests
    // compare against.
    QString title() const { return m_page->titleLabel->findChild<QLabel*>()->text(); }
    // Rows of a page not on screen make their labels when asked.
    static QString text(UnInstallSoftItem* row, const char* name)
    {
        row->ensureContent();
        return row->findChild<QLabel*>(QLatin1String(name))->text();
    }
    // Uses isHidden rather than isVisible, so the answer holds for a row that was never put on
    // screen, where isVisible would be false for every child.
    static bool shown(UnInstallSoftItem* row, const char* name)
    {
        row->ensureContent();
        return !row->findChild<QWidget*>(QLatin1String(name))->isHidden();
    }
    // Matches the program name exactly and case-sensitively, returns the first such row, and
    // returns null when no row shows that name.
    UnInstallSoftItem* rowOf(const QString& name) const;
    void refresh();
    // The page on screen with the program's stylesheet, listing programs
    // "Program 00", "Program 01"... (restored at cleanup).
    void showStyledPage(RegistryFixture& registry, int programs);

    // Holds the configuration file, the program directory with its cache folder, and the folders
    // and pictures some tests write.
    QTemporaryDir m_dir;
    std::unique_ptr<StubUninstaller> m_stub;
    std::unique_ptr<RegistryFixture> m_registry;
    std::unique_ptr<SoftUninstallTab> m_page;
    // Null unless showStyledPage replaced the application style sheet; cleanup uses it to put the
    // old sheet back.
    QString m_previousStyleSheet;
};

// Runs once, before any page exists: the environment points the configuration and program
// directory into the temporary directory, and the uninstaller is created once and rearmed by init.
void TestSoftUninstallTab::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("cache")));
    m_stub.reset(new StubUninstaller(m_dir.path()));
}

// Seven keys covering the cases the tests read back. Hidden, marked SystemComponent 1, never
// appears among the six names listed. Old32 is written with the trailing true and is the entry
// that vanishes when the prefix is written as "win32". Cherry's 1024 * 1024 KB shows as "1.00GB"
// and Banana's one kilobyte less as "1024.00MB". The markup name checks plain-text display, and
// cherry's "/S" is what the uninstall test compares arguments against.
void TestSoftUninstallTab::fill(RegistryFixture& registry)
{
    addProgram(registry, QStringLiteral("Cherry"), QStringLiteral("cherry"), QStringLiteral("C:\\A\\record.exe /S"), 1024 * 1024, QStringLiteral("20200102"));
    addProgram(registry, QStringLiteral("Banana"), QStringLiteral("Banana"), QStringLiteral("C:\\A\\record.exe"), 1024 * 1024 - 1, QStringLiteral("   "));
    addProgram(registry, QStringLiteral("apple"), QStringLiteral("apple"), QStringLiteral("C:\\A\\record.exe"));
    addProgram(registry, QStringLiteral("AppleTool"), QStringLiteral("Apple Tool"), QStringLiteral("C:\\A\\record.exe"), 2048);
    addProgram(registry, QStringLiteral("Bold"), QStringLiteral("<b>Bold</b> & Co"), QStringLiteral("C:\\A\\record.exe"));
    registry.addUninstall(true, QStringLiteral("Hidden"), {{"DisplayName", s("Hidden")}, {"UninstallString", s("C:\\A\\record.exe")},
                                                           {"SystemComponent", RegistryFixture::dword(1)}});
    registry.addUninstall(true, QStringLiteral("Old32"), {{"DisplayName", s("Old 32-bit")}, {"UninstallString", s("C:\\A\\record.exe")}}, true);
}

// The uninstaller is rearmed and the fixture written before the page is made, so every test starts
// from the same seven keys and a page with no list.
void TestSoftUninstallTab::init()
{
    m_stub->use();
    m_stub->reset();
    m_registry.reset(new RegistryFixture);
    fill(*m_registry);
    QVERIFY(m_registry->write());
    m_page.reset(new SoftUninstallTab);
}

void TestSoftUninstallTab::cleanup()
{
    // The page is destroyed before the application style sheet is put back.
    m_page.reset();
    if (!m_previousStyleSheet.isNull()) {
        qApp->setStyleSheet(m_previousStyleSheet);
        m_previousStyleSheet.clear();
    }
    // Points WINEPREFIX back at this test's main fixture, even when the test scanned another
    // fixture.
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
}

// A QVERIFY here only returns from this helper, so callers check QTest::currentTestFailed before
// going on.
void TestSoftUninstallTab::showStyledPage(RegistryFixture& registry, int programs)
{
    QFile qss(QStringLiteral("://resources/qss/common.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    m_previousStyleSheet = qApp->styleSheet();
    qApp->setStyleSheet(ZVCore::Stylesheets::initial + QString::fromUtf8(qss.readAll()));
    // Names are padded to two digits, so "Program 00" to "Program 11" sort in number order; every
    // size is one kilobyte under a gigabyte, shown as "1024.00MB".
    for (int i = 0; i < programs; ++i)
        addProgram(registry, QStringLiteral("P%1").arg(i), QStringLiteral("Program %1").arg(i, 2, 10, QLatin1Char('0')),
                   QStringLiteral("C:\\A\\record.exe"), 1024 * 1024 - 1, QStringLiteral("20200102"));
    QVERIFY(registry.write());
    qputenv("WINEPREFIX", QFile::encodeName(registry.prefix()));
    // The page's room in the 950-pixel window, with rows enough to scroll.
    m_page->resize(948, 600);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    // The refresh runs after the page is exposed, so rows are bound while it is on screen and can
    // make their labels as they come into sight.
    refresh();
}

// The spy is made before refreshData so that neither signal is missed. A whole load must send
// loadingData exactly twice, true when it starts and false when the list is shown, within 20 s.
void TestSoftUninstallTab::refresh()
{
    QSignalSpy loading(m_page.get(), &SoftUninstallTab::loadingData);
    m_page->refreshData();
    QTRY_COMPARE_WITH_TIMEOUT(loading.count(), 2, 20000);
    QCOMPARE(loading.at(0).at(0).toBool(), true);
    QCOMPARE(loading.at(1).at(0).toBool(), false);
}

QList<UnInstallSoftItem*> TestSoftUninstallTab::rows() const
{
    // The list follows the list view's order, which is the displayed sort order.
    QList<UnInstallSoftItem*> list;
    for (int i = 0; i < m_page->softListView->count(); ++i) {
        list << qobject_cast<UnInstallSoftItem*>(m_page->softListView->itemAt(i));
        list.last()->ensureContent(); // as when scrolled into sight
    }
    return list;
}

// mid(3) drops the three spaces a row puts before its name; rowTexts shows "   A <i>name</i>" for
// the name "A <i>name</i>".
QStringList TestSoftUninstallTab::names() const
{
    QStringList list;
    for (UnInstallSoftItem* row : rows())
        list << text(row, "nameLabel").mid(3);
    return list;
}

UnInstallSoftItem* TestSoftUninstallTab::rowOf(const QString& name) const
{
    for (UnInstallSoftItem* row : rows()) {
        // Rows with no program bound are skipped rather than dereferenced.
        if (row->software() && row->software()->name() == name)
            return row;
    }
    return nullptr;
}

void TestSoftUninstallTab::listsProgramsSortedWithSizesAndDates()
{
    refresh();
    // The order ignores case: "apple" comes before "Apple Tool" and "cherry" after "Banana", and
    // the markup name, starting with '<', sorts before every letter. Hidden is left out, so the
    // title counts 6.
    QCOMPARE(names(), QStringList({"<b>Bold</b> & Co", "apple", "Apple Tool", "Banana", "cherry", "Old 32-bit"}));
    QCOMPARE(title(), QStringLiteral("<b></b> 您安装了 <b style='color:#00ac08'>6</b> 款软件"));
    UnInstallSoftItem* cherry = rowOf(QStringLiteral("cherry"));
    // The unit switches at exactly 1024 * 1024 KB: cherry has that much and shows "1.00GB", while
    // Banana, one kilobyte less, shows "1024.00MB".
    QCOMPARE(text(cherry, "SizeLabel"), QStringLiteral("1.00GB"));
    QCOMPARE(text(cherry, "installDateLabel"), QStringLiteral("2020-01-02"));
    QCOMPARE(text(rowOf(QStringLiteral("Banana")), "SizeLabel"), QStringLiteral("1024.00MB"));
    // A blank InstallDate and a missing one give the same unknown text, as a missing size does.
    QCOMPARE(text(rowOf(QStringLiteral("Banana")), "installDateLabel"), QStringLiteral("未知"));
    QCOMPARE(text(rowOf(QStringLiteral("apple")), "SizeLabel"), QStringLiteral("未知"));
    QCOMPARE(text(rowOf(QStringLiteral("apple")), "installDateLabel"), QStringLiteral("未知"));
    // A name that looks like markup is shown as it is.
    QCOMPARE(rows().first()->findChild<QLabel*>(QStringLiteral("nameLabel"))->textFormat(), Qt::PlainText);
    // After a load the refresh button is either absent or usable again.
    QVERIFY(!m_page->titleLabel->findChild<QPushButton*>(QStringLiteral("RefreshButton"))
                 || m_page->titleLabel->findChild<QPushButton*>(QStringLiteral("RefreshButton"))->isEnabled());

    // The 32-bit view is there only on a 64-bit prefix.
    QVERIFY(m_registry->write("win32"));
    refresh();
    QVERIFY(!names().contains(QStringLiteral("Old 32-bit")));
    QCOMPARE(rows().size(), 5);
}

void TestSoftUninstallTab::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");

    // "PPL" matches both apple names, so matching ignores case and finds the text anywhere in the
    // name.
    QTest::newRow("any case, anywhere") << "PPL" << QStringList{"apple", "Apple Tool"};
    // A lone space is searched as text: only names containing a space match.
    QTest::newRow("spaces are text") << " " << QStringList{"<b>Bold</b> & Co", "Apple Tool", "Old 32-bit"};
    QTest::newRow("markup is text") << "<b>" << QStringList{"<b>Bold</b> & Co"};
    QTest::newRow("nothing") << "zzz" << QStringList();
}

// The search runs to its end inside the call: names, title and the searching flag are checked
// right after it returns.
void TestSoftUninstallTab::search()
{
    QFETCH(QString, text);
    QFETCH(QStringList, found);

    refresh();
    m_page->on_searchUninstallSoft(text);
    QCOMPARE(names(), found);
    // The search text goes into the title HTML-escaped, so "<b>" appears as "&lt;b&gt;" and is not
    // taken as markup.
    QCOMPARE(title(), QStringLiteral("<b></b> 一共为您找到 <b style='color:#00ac08'>%1</b> 款<b> %2 </b>相关软件")
                          .arg(found.size())
                          .arg(text.toHtmlEscaped()));
    QVERIFY(!m_page->searching);
}

void TestSoftUninstallTab::secondSearchFiltersTheFullListAndBackRestoresIt()
{
    // "an" is matched against the full list, not the two "apple" results: those hold no "an", yet
    // "Banana" is found. Back then shows all six programs while softwareList keeps its six
    // entries.
    refresh();
    m_page->on_searchUninstallSoft(QStringLiteral("apple"));
    QCOMPARE(names().size(), 2);
    m_page->on_searchUninstallSoft(QStringLiteral("an"));
    QCOMPARE(names(), QStringList({"Banana"}));
    QMetaObject::invokeMethod(m_page.get(), "on_backButton_clicked");
    QCOMPARE(names().size(), 6);
    QCOMPARE(m_page->softwareList.size(), 6);
    QCOMPARE(title(), QStringLiteral("<b></b> 您安装了 <b style='color:#00ac08'>6</b> 款软件"));
}

void TestSoftUninstallTab::refreshRebindsRows()
{
    refresh();
    QCOMPARE(rows().size(), 6);
    // The last row is marked Uninstalled so that the later refresh can show that rebinding resets
    // its state.
    rows().last()->setState(UnInstallSoftItem::Uninstalled);

    RegistryFixture fewer;
    addProgram(fewer, QStringLiteral("Only"), QStringLiteral("Only one"), QStringLiteral("C:\\A\\record.exe"));
    addProgram(fewer, QStringLiteral("Two"), QStringLiteral("Two"), QStringLiteral("C:\\A\\record.exe"));
    QVERIFY(fewer.write());
    refresh();
    // Only two rows remain after scanning the smaller fixture, so the marked row is bound again
    // when the list grows back.
    QCOMPARE(names(), QStringList({"Only one", "Two"}));

    // The row that showed an uninstalled program shows the new one, normally.
    QVERIFY(m_registry->write()); // back to the larger prefix
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
    refresh();
    QCOMPARE(rows().size(), 6);
    // Every row, including the one marked Uninstalled, shows its new program as Installed.
    for (UnInstallSoftItem* row : rows())
        QCOMPARE(row->state(), int(UnInstallSoftItem::Installed));
}

void TestSoftUninstallTab::rowsAreTheListWhateverIsDoneDuringTheFill_data()
{
    // Done one after the other, each once the display under way has bound
    // some hundred rows: "search:TEXT", "back" or "refresh".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shownSearch"); // null: the full list ends shown
    // With "search:7" the expected list is every program whose name contains "7", such as "Program
    // 0007" and "Program 0170", in full-list order.
    QTest::newRow("search") << QStringList{"search:7"} << "7";
    QTest::newRow("search, back") << QStringList{"search:7", "back"} << QString();
    QTest::newRow("search, back, refresh") << QStringList{"search:7", "back", "refresh"} << QString();
    QTest::newRow("refresh, search") << QStringList{"refresh", "search:12"} << "12";
    QTest::newRow("search, search") << QStringList{"search:12", "search:7"} << "7";
}

void TestSoftUninstallTab::rowsAreTheListWhateverIsDoneDuringTheFill()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, shownSearch);
    // 3000 programs make the fill long enough for steps to land while it is still binding rows.
    const int programs = 3000;
    RegistryFixture registry;
    QStringList all;
    for (int i = 0; i < programs; ++i) {
        all << QStringLiteral("Program %1").arg(i, 4, 10, QLatin1Char('0'));
        addProgram(registry, QStringLiteral("P%1").arg(i), all.last(), QStringLiteral("C:\\A\\record.exe"));
    }
    QVERIFY(registry.write());
    qputenv("WINEPREFIX", QFile::encodeName(registry.prefix()));

    // Each step runs from the events the fill handles between its rows.
    QSignalSpy loading(m_page.get(), &SoftUninstallTab::loadingData);
    // A 0 ms timer fires on each pass of the event loop, including the passes the fill makes
    // between rows, so each step runs in the middle of a fill.
    QTimer user;
    bool newDisplay = true; // the next step waits for a display begun after the last
    int bound = 0;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // itemMap shrinking below its last size means a new display has started since the previous
        // step.
        if (m_page->itemMap.size() < bound)
            newDisplay = true;
        bound = m_page->itemMap.size();
        // Each step waits for a display begun after the previous step that has bound at least 100
        // rows, so it always interrupts a fill already under way.
        if (steps.isEmpty() || !newDisplay || bound < 100)
            return;
        const QString step = steps.takeFirst();
        newDisplay = false;
        if (step.startsWith(QLatin1String("search:")))
            m_page->on_searchUninstallSoft(step.mid(7));
        else if (step == QLatin1String("back"))
            QMetaObject::invokeMethod(m_page.get(), "on_backButton_clicked");
        else
            m_page->refreshData();
    });
    user.start(0);
    m_page->refreshData();
    // Done when every step has run and the last loadingData said false; the wait can take up to 60
    // s.
    QVERIFY(QTest::qWaitFor([&] { return steps.isEmpty() && !loading.last().at(0).toBool(); }, 60000));
    user.stop();
    QTest::qWait(50); // nothing more arrives
    QVERIFY(!loading.last().at(0).toBool());

    QStringList expected = all;
    if (!shownSearch.isNull())
        expected = all.filter(shownSearch);
    QStringList shown;
    for (int i = 0; i < m_page->softListView->count(); ++i) {
        auto* row = qobject_cast<UnInstallSoftItem*>(m_page->softListView->itemAt(i));
        // A row with no program gives an empty name, so a bad row fails the comparison rather than
        // crashing.
        shown << (row && row->software() ? row->software()->name() : QString());
    }
    QCOMPARE(shown.size(), expected.size());
    QCOMPARE(shown, expected);
    // itemMap holds exactly the shown rows, with nothing left from fills that were cut short.
    QCOMPARE(m_page->itemMap.size(), expected.size());
    QStringList full;
    for (Software* entry : qAsConst(m_page->softwareList))
        full << entry->name();
    // softwareList stays the full scan in sorted order whatever search is shown.
    QCOMPARE(full, all);
    if (shownSearch.isNull()) {
        // The plain title counts all 3000 programs; after a search it counts the matches and names
        // the text.
        QCOMPARE(title(), QStringLiteral("<b></b> 您安装了 <b style='color:#00ac08'>%1</b> 款软件").arg(programs));
    } else {
        QCOMPARE(title(), QStringLiteral("<b></b> 一共为您找到 <b style='color:#00ac08'>%1</b> 款<b> %2 </b>相关软件")
                              .arg(expected.size())
                              .arg(shownSearch));
    }
}

void TestSoftUninstallTab::scanResultCallReturnsBeforeTheFill()
{
    // The fill handles events between rows, in which the scan's thread
    // object goes: its result's delivery has returned by then.
    QList<Software*> list;
    for (const QString& name : {QStringLiteral("b"), QStringLiteral("a")}) {
        list << new Software;
        list.last()->setName(name);
    }
    QSignalSpy loading(m_page.get(), &SoftUninstallTab::loadingData);
    // The result slot is called directly, as the scan's delivery would be.
    QVERIFY(QMetaObject::invokeMethod(m_page.get(), "on_uninstllsoftlist_result", Qt::DirectConnection,
                                      Q_ARG(QList<Software*>, list)));
    // The call returns before any row is bound and before loadingData is sent, so the fill happens
    // later from the event loop.
    QCOMPARE(m_page->softListView->count(), 0);
    QVERIFY(loading.isEmpty());
    // Only the closing false arrives, since no refreshData began a load.
    QTRY_COMPARE(loading.count(), 1);
    QCOMPARE(loading.at(0).at(0).toBool(), false);
    // The rows are sorted even though the list was given as "b", "a".
    QCOMPARE(names(), QStringList({"a", "b"}));
}

void TestSoftUninstallTab::oneSelectedRow()
{
    refresh();
    const QList<UnInstallSoftItem*> list = rows();
    // Clicking the third row after the first leaves only the third selected, as read from each
    // row's "selected" property.
    QTest::mouseClick(list.at(0), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(list.at(2), Qt::LeftButton, {}, QPoint(5, 5));
    QStringList selected;
    for (UnInstallSoftItem* row : list) {
        if (row->property("selected").toBool())
            selected << row->software()->name();
    }
    QCOMPARE(selected, QStringList({list.at(2)->software()->name()}));
}

void TestSoftUninstallTab::uninstall_data()
{
    // Columns: the runner, the uninstall command put on cherry's row, whether a registry without
    // cherry is in place, the state the row must reach, and the status bar text afterwards.
    QTest::addColumn<QString>("runner"); // "stub", "wine" (a stand-in that must not run) or a program that is not there
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("removesKey"); // when it runs to its end
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("said"); // in the status bar

    const QString record = QStringLiteral("C:\\A\\record.exe /S");
    const QString stillInstalled = QStringLiteral("软件仍未卸载: cherry");
    // The key is removed, so the row ends Uninstalled and the status bar says nothing.
    QTest::newRow("uninstalled") << "stub" << record << true << int(UnInstallSoftItem::Uninstalled) << QString();
    QTest::newRow("cancelled: still listed") << "stub" << record << false << int(UnInstallSoftItem::Installed) << stillInstalled;
    // The uninstaller fails; even with a registry without cherry in place, the row stays Installed
    // and reports that cherry is still installed.
    QTest::newRow("uninstaller failed") << "stub" << "C:\\A\\fail.exe /S" << true << int(UnInstallSoftItem::Installed)
                                        << stillInstalled;
    QTest::newRow("MSI maintenance removed nothing") << "stub" << "MsiExec.exe /I{0C3A-CHERRY}" << false
                                                     << int(UnInstallSoftItem::Installed) << stillInstalled;
    // The runner path does not exist, so the uninstaller cannot start and only the program file,
    // record.exe, is named.
    QTest::newRow("cannot start") << "/nonexistent/wine" << record << true << int(UnInstallSoftItem::Installed)
                                  << QStringLiteral("卸载程序启动失败: record.exe");
    QTest::newRow("32-bit where only 64-bit programs run") << "wine" << "\"C:\\A\\u32.exe\" /S" << true
                                                           << int(UnInstallSoftItem::Installed)
                                                           << QStringLiteral("u32.exe 是32位Windows卸载程序，本系统不能运行32位Windows程序");
}

// The row must settle within 30 s; the stub must have run with exactly the command, or never
// started when another runner was set.
void TestSoftUninstallTab::uninstall()
{
    QFETCH(QString, runner);
    QFETCH(QString, command);
    QFETCH(bool, removesKey);
    QFETCH(int, state);
    QFETCH(QString, said);

    StatusBar bar;
    if (runner == QLatin1String("wine")) {
        // A 32-bit uninstaller where the kernel runs no 32-bit programs:
        // refused before Wine is asked.
        const QString folder = m_dir.filePath(QStringLiteral("wine32"));
        QVERIFY(QDir().mkpath(folder));
        QFile::remove(folder + QStringLiteral("/wine"));
        QVERIFY(QFile::copy(m_stub->runnerPath(), folder + QStringLiteral("/wine")));
        ZVCore::Configure::setWindowsRunner(folder + QStringLiteral("/wine"));
        QVERIFY(QDir().mkpath(m_registry->prefix() + QStringLiteral("/drive_c/A")));
        QVERIFY(writeFile(m_registry->prefix() + QStringLiteral("/drive_c/A/u32.exe"), peHeaders(0x014c)));
        // The kernel's answer is forced to 0, meaning no 32-bit programs run, until it is set back
        // to -1 once the state has settled.
        Platform::setKernelRuns32BitProgramsAnswer(0);
    } else if (runner != QLatin1String("stub")) {
        ZVCore::Configure::setWindowsRunner(runner);
    }
    // A registry holding only Banana is copied beside the prefix's system.reg as system.reg.after;
    // rows with removesKey false leave it out, so cherry stays in the registry.
    if (removesKey) {
        RegistryFixture after;
        addProgram(after, QStringLiteral("Banana"), QStringLiteral("Banana"), QStringLiteral("C:\\A\\record.exe"));
        QVERIFY(after.write());
        QVERIFY(QFile::copy(after.prefix() + QStringLiteral("/system.reg"), m_registry->prefix() + QStringLiteral("/system.reg.after")));
        qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
    }
    refresh();
    UnInstallSoftItem* cherry = rowOf(QStringLiteral("cherry"));
    // The command is set on the row after the refresh, so it replaces the uninstall string read
    // from the registry for this click.
    cherry->uninstallString = command;
    QTest::mouseClick(cherry->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(cherry->state(), state, 30000);
    Platform::setKernelRuns32BitProgramsAnswer(-1);
    // Once settled, the finished label shows only for Uninstalled, the button only for Installed,
    // and the progress label never.
    QCOMPARE(shown(cherry, "uninstallOverLabel"), state == UnInstallSoftItem::Uninstalled);
    QCOMPARE(shown(cherry, "uninstallBtn"), state == UnInstallSoftItem::Installed);
    QVERIFY(!shown(cherry, "uninstallLabel"));
    if (runner == QLatin1String("stub"))
        QCOMPARE(m_stub->arguments().join(QLatin1Char(' ')), command);
    else
        QVERIFY(!m_stub->started());
    // Once an uninstall ends, nothing is left in uninstallingCodes.
    QVERIFY(m_page->uninstallingCodes.isEmpty());
    QCOMPARE(bar.text(), said);
}

// What an uninstall said goes once the page shows a new list, unless
// something else has been said since.
void TestSoftUninstallTab::uninstallTextGoesWithANewList_data()
{
    QTest::addColumn<QString>("saidSince");
    QTest::addColumn<QString>("afterRefresh");

    QTest::newRow("nothing said since") << QString() << QString();
    QTest::newRow("another text since") << QStringLiteral("正在获取最新软件库...") << QStringLiteral("正在获取最新软件库...");
}

// Cherry's default "/S" command runs with no registry waiting for after the run, so each uninstall
// ends with cherry still installed and the status bar saying so.
void TestSoftUninstallTab::uninstallTextGoesWithANewList()
{
    QFETCH(QString, saidSince);
    QFETCH(QString, afterRefresh);

    StatusBar bar;
    refresh();
    UnInstallSoftItem* cherry = rowOf(QStringLiteral("cherry"));
    QTest::mouseClick(cherry->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bar.text(), QStringLiteral("软件仍未卸载: cherry"), 30000);
    // Other rows' lists: a search, then the refresh.
    m_page->on_searchUninstallSoft(QStringLiteral("cherry"));
    // A search shows a new list and so clears the uninstall's text.
    QCOMPARE(bar.text(), QString());
    QMetaObject::invokeMethod(m_page.get(), "on_backButton_clicked");
    QTest::mouseClick(rowOf(QStringLiteral("cherry"))->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(bar.text(), QStringLiteral("软件仍未卸载: cherry"), 30000);
    // When another text was set since the uninstall, the refresh must leave it alone.
    if (!saidSince.isNull())
        bar.setText(saidSince);
    refresh();
    QCOMPARE(bar.text(), afterRefresh);
}

void TestSoftUninstallTab::resultGoesToTheRowShowingTheProgram()
{
    // Until the stub's "open" file exists the gate.exe uninstall keeps running, so the file is
    // removed first.
    QFile::remove(m_stub->file(QStringLiteral("open")));
    RegistryFixture registry;
    addProgram(registry, QStringLiteral("Gated"), QStringLiteral("apple gated"), QStringLiteral("C:\\A\\gate.exe"));
    addProgram(registry, QStringLiteral("Zed"), QStringLiteral("zed"), QStringLiteral("C:\\A\\record.exe"));
    QVERIFY(registry.write());
    RegistryFixture after;
    addProgram(after, QStringLiteral("Zed"), QStringLiteral("zed"), QStringLiteral("C:\\A\\record.exe"));
    QVERIFY(after.write());
    // Once the gated run ends, the registry without "apple gated" is taken up.
    QVERIFY(QFile::copy(after.prefix() + QStringLiteral("/system.reg"), registry.prefix() + QStringLiteral("/system.reg.after")));
    qputenv("WINEPREFIX", QFile::encodeName(registry.prefix()));

    refresh();
    UnInstallSoftItem* first = rows().at(0);
    QCOMPARE(first->software()->name(), QStringLiteral("apple gated"));
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    // The click puts the row into Uninstalling at once, before the uninstaller ends.
    QCOMPARE(first->state(), int(UnInstallSoftItem::Uninstalling));

    // The first row now shows another program, which keeps its button.
    m_page->on_searchUninstallSoft(QStringLiteral("zed"));
    QCOMPARE(rows().at(0)->software()->name(), QStringLiteral("zed"));
    QCOMPARE(rows().at(0)->state(), int(UnInstallSoftItem::Installed));
    // Back: the program being uninstalled shows as such.
    QMetaObject::invokeMethod(m_page.get(), "on_backButton_clicked");
    QCOMPARE(rows().at(0)->software()->name(), QStringLiteral("apple gated"));
    QCOMPARE(rows().at(0)->state(), int(UnInstallSoftItem::Uninstalling));
    // More searches and a return rebind the rows again while the uninstall is still running.
    m_page->on_searchUninstallSoft(QStringLiteral("gated"));
    m_page->on_searchUninstallSoft(QStringLiteral("zed"));
    QMetaObject::invokeMethod(m_page.get(), "on_backButton_clicked");

    // Creating "open" lets the gated uninstaller end.
    QFile open(m_stub->file(QStringLiteral("open")));
    QVERIFY(open.open(QIODevice::WriteOnly));
    open.close();
    // The result goes to whichever row shows "apple gated" now, the first one, and not to "zed" in
    // the second row.
    QTRY_COMPARE_WITH_TIMEOUT(rows().at(0)->state(), int(UnInstallSoftItem::Uninstalled), 30000);
    QCOMPARE(rows().at(1)->software()->name(), QStringLiteral("zed"));
    QCOMPARE(rows().at(1)->state(), int(UnInstallSoftItem::Installed));
    QVERIFY(m_page->uninstallingCodes.isEmpty());
    QFile::remove(m_stub->file(QStringLiteral("open")));
    // WINEPREFIX goes back to the test's main fixture.
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
}

void TestSoftUninstallTab::uninstallEndsAfterASearchDeletedItsRow()
{
    QFile::remove(m_stub->file(QStringLiteral("open")));
    RegistryFixture registry;
    addProgram(registry, QStringLiteral("Apple"), QStringLiteral("apple"), QStringLiteral("C:\\A\\record.exe"));
    addProgram(registry, QStringLiteral("Gated"), QStringLiteral("zed gated"), QStringLiteral("C:\\A\\gate.exe"));
    QVERIFY(registry.write());
    qputenv("WINEPREFIX", QFile::encodeName(registry.prefix()));

    refresh();
    // Sorted, "zed gated" is the second of the two rows.
    UnInstallSoftItem* last = rows().at(1);
    QCOMPARE(last->software()->name(), QStringLiteral("zed gated"));
    QTest::mouseClick(last->findChild<QPushButton*>(QStringLiteral("uninstallBtn")), Qt::LeftButton);
    // The stub must really be running before the row is deleted.
    QTRY_VERIFY_WITH_TIMEOUT(m_stub->started(), 10000);

    // One row left: the row running the uninstall is deleted.
    QPointer<UnInstallSoftItem> gone(last);
    StatusBar bar;
    m_page->on_searchUninstallSoft(QStringLiteral("apple"));
    // The QPointer going null shows the search deleted the row that started the uninstall.
    QVERIFY(gone.isNull());

    QFile open(m_stub->file(QStringLiteral("open")));
    QVERIFY(open.open(QIODevice::WriteOnly));
    open.close();
    // The end still reaches the page, and the user: the program is still
    // there; back shows it with its button.
    QTRY_VERIFY_WITH_TIMEOUT(m_page->uninstallingCodes.isEmpty(), 30000);
    // The end of the run reaches the status bar with the program's name even though its row is
    // gone.
    QCOMPARE(bar.text(), QStringLiteral("软件仍未卸载: zed gated"));
    QMetaObject::invokeMethod(m_page.get(), "on_backButton_clicked");
    UnInstallSoftItem* gated = rowOf(QStringLiteral("zed gated"));
    QVERIFY(gated);
    QCOMPARE(gated->state(), int(UnInstallSoftItem::Installed));
    QVERIFY(shown(gated, "uninstallBtn"));
    QFile::remove(m_stub->file(QStringLiteral("open")));
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
}

// A FIFO used as a program's DisplayIcon would block a read; the window must keep going while the
// scan meets it.
void TestSoftUninstallTab::windowGoesOnWhileTheScanMeetsAFifo()
{
    RegistryFixture registry;
    const QString fifo = registry.prefix() + QStringLiteral("/drive_c/pipe.exe");
    // The test is skipped where the FIFO cannot be made.
    if (!makeFifo(fifo))
        QSKIP("mkfifo is not available");
    addProgram(registry, QStringLiteral("Apple"), QStringLiteral("apple"), QStringLiteral("C:\\A\\record.exe"));
    registry.addUninstall(true, QStringLiteral("Piped"), {{"DisplayName", s("piped")}, {"UninstallString", s("C:\\u.exe")},
                                                           {"DisplayIcon", s("C:\\pipe.exe")}});
    QVERIFY(registry.write());
    qputenv("WINEPREFIX", QFile::encodeName(registry.prefix()));

    // Should the GUI thread wait for a scan stuck on the FIFO, the watchdog
    // gives the FIFO a writer after 10 s so that the test can end.
    FifoWatchdog watchdog(fifo);
    QSignalSpy loading(m_page.get(), &SoftUninstallTab::loadingData);
    m_page->refreshData();
    // disarm returns false when the watchdog never had to give the FIFO a writer, that is,
    // refreshData returned without waiting for the scan.
    QVERIFY2(!watchdog.disarm(), "the window waited for the scan");
    // Loading is under way; the list comes from the event loop.
    QCOMPARE(title(), QStringLiteral("<b></b> 正在获取本机安装列表... <b style='color:#00ac08'></b> "));
    QTRY_VERIFY_WITH_TIMEOUT(!loading.isEmpty() && !loading.last().at(0).toBool(), 20000);
    // Both programs are listed, the one whose icon is the FIFO included.
    QCOMPARE(names(), QStringList({"apple", "piped"}));
    qputenv("WINEPREFIX", QFile::encodeName(m_registry->prefix()));
}

// The wait animation runs only while the row is both shown and Uninstalling; hiding, Uninstalled
// or Installed stop it.
void TestSoftUninstallTab::waitAnimationRunsOnlyWhileShownAndUninstalling()
{
    Software entry;
    entry.setName(QStringLiteral("Tool"));
    UnInstallSoftItem row;
    row.setSoftware(&entry);
    QMovie* movie = row.findChild<QLabel*>(QStringLiteral("waitLabel"))->movie();
    QVERIFY(movie);
    QCOMPARE(movie->state(), QMovie::NotRunning);
    row.setState(UnInstallSoftItem::Uninstalling);
    QCOMPARE(movie->state(), QMovie::NotRunning); // the row is not shown
    row.show();
    QCOMPARE(movie->state(), QMovie::Running);
    row.hide();
    QCOMPARE(movie->state(), QMovie::NotRunning);
    row.show();
    QCOMPARE(movie->state(), QMovie::Running);
    row.setState(UnInstallSoftItem::Uninstalled);
    QCOMPARE(movie->state(), QMovie::NotRunning);
    row.setState(UnInstallSoftItem::Installed);
    QCOMPARE(movie->state(), QMovie::NotRunning);
}

void TestSoftUninstallTab::sizesFromTheStylesheet_data()
{
    // Headers are looked up in the page's UninstallTabHeaderLabel, and the others in the first
    // row.
    QTest::addColumn<QString>("widget"); // "header/<name>" or "row/<name>"
    QTest::addColumn<QSize>("size");     // with its borders and margins; -1 where free

    // Header columns with their 1-pixel separators.
    QTest::newRow("name column") << "header/NameLabel" << QSize(600 + 1, 15);
    QTest::newRow("size column") << "header/SizeLabel" << QSize(90 + 2, 15);
    QTest::newRow("date column") << "header/InstallDateLabel" << QSize(100 + 2, 15);
    QTest::newRow("action column") << "header/OperateLabel" << QSize(90 + 1, 15);
    // The icon with the room right of it, the date with its right margin.
    QTest::newRow("icon") << "row/iconLabel" << QSize(48 + 10, 48);
    QTest::newRow("name") << "row/nameLabel" << QSize(550, -1);
    QTest::newRow("publisher") << "row/descLabel" << QSize(550, -1);
    QTest::newRow("install date") << "row/installDateLabel" << QSize(100 + 10, -1);
    QTest::newRow("button") << "row/uninstallBtn" << QSize(75 + 12, 30);
    QTest::newRow("wait") << "row/waitLabel" << QSize(31, 31);
}

// Twelve programs give enough rows for the vertical scroll bar in the 600-pixel-high page.
void TestSoftUninstallTab::sizesFromTheStylesheet()
{
    QFETCH(QString, widget);
    QFETCH(QSize, size);

    RegistryFixture registry;
    showStyledPage(registry, 12);
    // Stops here when the QVERIFY in showStyledPage failed.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rows().size(), 12);
    UnInstallSoftItem* row = rows().first();
    // Uninstalling shows the wait label, so its size can be measured; processEvents lets the
    // layout settle.
    row->setState(UnInstallSoftItem::Uninstalling); // the wait label shown
    QCoreApplication::processEvents();

    QWidget* parent = widget.startsWith(QLatin1String("header/")) ? static_cast<QWidget*>(m_page->findChild<UninstallTabHeaderLabel*>())
                                                                   : static_cast<QWidget*>(row);
    auto* found = parent->findChild<QWidget*>(widget.section(QLatin1Char('/'), 1));
    QVERIFY(found);
    QCOMPARE(found->width(), size.width());
    // A height of -1 means the height is not checked.
    if (size.height() >= 0)
        QCOMPARE(found->height(), size.height());
    // Everything fits across, beside the vertical scroll bar.
    auto* area = m_page->softListView->findChild<QScrollArea*>();
    // The rows scroll vertically but all columns fit across, so no horizontal scroll bar shows.
    QVERIFY(area->verticalScrollBar()->isVisible());
    QVERIFY(!area->horizontalScrollBar()->isVisible());
}

void TestSoftUninstallTab::sizeText_data()
{
    QTest::addColumn<qint64>("kilobytes");
    QTest::addColumn<QString>("text");
    // One kilobyte is 1/1024 MB, about 0.001, which rounds to "0.00MB".
    QTest::newRow("one kilobyte") << qint64(1) << "0.00MB";
    QTest::newRow("one megabyte") << qint64(1024) << "1.00MB";
    QTest::newRow("just under a gigabyte") << qint64(1024 * 1024 - 1) << "1024.00MB";
    QTest::newRow("a gigabyte") << qint64(1024 * 1024) << "1.00GB";
    // GB is the largest unit: 5 * 1024^3 KB is 5120 GB and is shown as "5120.00GB".
    QTest::newRow("large") << qint64(5) * 1024 * 1024 * 1024 << "5120.00GB";
}

void TestSoftUninstallTab::sizeText()
{
    QFETCH(qint64, kilobytes);
    QFETCH(QString, text);
    QCOMPARE(UnInstallSoftItem::sizeText(kilobytes), text);
}

// Name and publisher get three leading spaces. The name's tip is HTML-escaped inside a span, while
// the publisher's tip is the bare text. A negative size and a blank date show the unknown text,
// and the row keeps the default icon.
void TestSoftUninstallTab::rowTexts()
{
    Software entry;
    entry.setName(QStringLiteral("A <i>name</i>"));
    entry.setPublisher(QStringLiteral("Pub & Co"));
    entry.setInstallDate(QStringLiteral("  "));
    entry.estimatedSize = -5;
    UnInstallSoftItem row;
    row.setSoftware(&entry);
    QCOMPARE(text(&row, "nameLabel"), QStringLiteral("   A <i>name</i>"));
    QCOMPARE(text(&row, "descLabel"), QStringLiteral("   Pub & Co"));
    QCOMPARE(row.findChild<QLabel*>(QStringLiteral("descLabel"))->toolTip(), QStringLiteral("Pub & Co"));
    QCOMPARE(row.findChild<QLabel*>(QStringLiteral("nameLabel"))->toolTip(), QStringLiteral("<span>A &lt;i&gt;name&lt;/i&gt;</span>"));
    QCOMPARE(text(&row, "SizeLabel"), QStringLiteral("未知"));
    QCOMPARE(text(&row, "installDateLabel"), QStringLiteral("未知"));
    QVERIFY(!row.findChild<QLabel*>(QStringLiteral("iconLabel"))->pixmap()->isNull()); // the default picture
    QCOMPARE(shown(&row, "uninstallBtn"), true);
    // 7 is not one of the row's states, so it is ignored and the row stays Installed.
    row.setState(7); // not a state: nothing changes
    QCOMPARE(row.state(), int(UnInstallSoftItem::Installed));
}

void TestSoftUninstallTab::rowsWithOneIconFileShareOnePicture_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("drawn"); // the side of the picture a row keeps

    QTest::newRow("small picture") << 24 << 24;
    // A 4000-pixel file is kept at the drawn 48 pixels, while a 24-pixel one is kept as it is.
    QTest::newRow("4000-pixel picture") << 4000 << 48;
}

// Rows show their icons once read, off the GUI thread; rows showing one
// file share one picture, no larger than drawn.
void TestSoftUninstallTab::rowsWithOneIconFileShareOnePicture()
{
    QFETCH(int, side);
    QFETCH(int, drawn);

    const QString path = m_dir.filePath(QStringLiteral("shared-%1.png").arg(side));
    // The old file is removed before saving, so each call leaves only the new picture at the path.
    const auto writePicture = [&](int side, QRgb colour) {
        QImage picture(side, side, QImage::Format_RGB32);
        picture.fill(colour);
        QFile::remove(path);
        return picture.save(path, "PNG");
    };
    // Returns a copy of the icon label's current pixmap.
    const auto pictureOf = [](UnInstallSoftItem& row) { return *row.findChild<QLabel*>(QStringLiteral("iconLabel"))->pixmap(); };
    QVERIFY(writePicture(side, qRgb(0, 255, 0)));
    Software first;
    first.setIcon(path);
    Software second;
    second.setIcon(path);
    UnInstallSoftItem one;
    one.setSoftware(&first);
    UnInstallSoftItem two;
    two.setSoftware(&second);
    // The default picture first (48 pixels too), then the file's.
    QTRY_COMPARE(pictureOf(one).toImage().pixel(pictureOf(one).width() / 2, pictureOf(one).height() / 2), qRgb(0, 255, 0));
    QCOMPARE(pictureOf(one).size(), QSize(drawn, drawn));
    // Equal cache keys show the two rows hold one pixmap, not two copies.
    QTRY_COMPARE(pictureOf(two).cacheKey(), pictureOf(one).cacheKey());

    // The file replaced: the next row shows the new picture.
    QVERIFY(writePicture(32, qRgb(255, 0, 0)));
    UnInstallSoftItem three;
    three.setSoftware(&first);
    // After the file was replaced, a new row for the same path shows the 32-pixel red picture.
    QTRY_COMPARE(pictureOf(three).width(), 32);
    QCOMPARE(pictureOf(three).toImage().pixel(16, 16), qRgb(255, 0, 0));
}

// Rows bind their programs at once but make their labels only when scrolled into sight.
void TestSoftUninstallTab::rowsMakeTheirLabelsWhenInSight()
{
    RegistryFixture registry;
    showStyledPage(registry, 60);
    if (QTest::currentTestFailed())
        return;
    QCoreApplication::processEvents();
    SoftListView* list = m_page->softListView;
    QCOMPARE(list->count(), 60);
    const auto row = [list](int i) { return qobject_cast<UnInstallSoftItem*>(list->itemAt(i)); };
    // In a 600-pixel page the first row is in sight and the 60th is not.
    QVERIFY(row(0)->hasContent());
    QVERIFY(!row(59)->hasContent());

    // Scrolled to the end, the last rows show their programs.
    auto* bar = list->findChild<QScrollArea*>()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    QVERIFY(row(59)->hasContent());
    QCOMPARE(row(59)->findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), QStringLiteral("   Program 59"));
    QCOMPARE(row(59)->findChild<QLabel*>(QStringLiteral("SizeLabel"))->text(), QStringLiteral("1024.00MB"));
    QVERIFY(row(59)->findChild<QPushButton*>(QStringLiteral("uninstallBtn"))->isVisible());
    QVERIFY(!row(59)->findChild<QLabel*>(QStringLiteral("uninstallOverLabel"))->isVisible());

    // A state set before the row came into sight shows when it does.
    bar->setValue(0);
    QCoreApplication::processEvents();
    QVERIFY(!row(40)->hasContent());
    // The state is set while row 40 has no labels yet.
    row(40)->setState(UnInstallSoftItem::Uninstalled);
    // Two thirds of the way down brings row 40 of 60 into sight.
    bar->setValue(bar->maximum() * 2 / 3);
    QCoreApplication::processEvents();
    QVERIFY(row(40)->hasContent());
    QVERIFY(row(40)->findChild<QLabel*>(QStringLiteral("uninstallOverLabel"))->isVisible());
    QVERIFY(!row(40)->findChild<QPushButton*>(QStringLiteral("uninstallBtn"))->isVisible());
}

void TestSoftUninstallTab::rowShowsTheTipsOfItsLabels_data()
{
    // addRowTipColumns sets the columns; the date label's tip is a fixed text, not the date.
    addRowTipColumns();
    QTest::newRow("name") << "nameLabel" << "A <i>name</i>";
    QTest::newRow("publisher") << "descLabel" << "Pub & Co";
    QTest::newRow("install date") << "installDateLabel" << "安装时间";
}

// The labels let the mouse through to the row, so the row shows their tips.
void TestSoftUninstallTab::rowShowsTheTipsOfItsLabels()
{
    Software entry;
    entry.setName(QStringLiteral("A <i>name</i>"));
    entry.setPublisher(QStringLiteral("Pub & Co"));
    UnInstallSoftItem row;
    row.setSoftware(&entry);
    // The row is given the size it has in the page, 900 by 63, before its labels' tips are
    // checked.
    verifyRowTip(&row, QSize(900, 63));
}

// QTEST_MAIN makes a QApplication, which the widgets and style sheets in these tests need.
QTEST_MAIN(TestSoftUninstallTab)
#include "tst_softuninstalltab.moc"
