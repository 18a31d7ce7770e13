/*
 * Checks the header bar through its children, found by object name: page buttons, search box,
 * search button, window buttons and logo. A fixture puts one header with four page buttons into a
 * window of its own. Its helpers read the checked state as a string of 0s and 1s, and read the
 * selected page from the index the searchText signal carries when a search is sent. Each slot
 * builds a fresh fixture, so no state passes from one test to the next. Tests that need real
 * geometry or window state show the window and wait for it to be exposed first.
 */
#include "headerbar.h"
#include "searchlineedit.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A header with four page buttons in a window of its own.
struct HeaderFixture
{
    // Zero margins make the header fill the whole window, and the fixed 950 by 100 size gives
    // every check that depends on layout the same geometry on each run.
    HeaderFixture()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        header = new HeaderBar;
        layout->addWidget(header);
        // The order of these calls fixes each page's index: "one" is 0 and "four" is 3. Every
        // button gets the same icon, so only the text tells them apart.
        for (const char* name : {"one", "two", "three", "four"})
            header->addTabButton(QString::fromLatin1(name), QStringLiteral("://resources/images/tabbar/store.png"));
        window.resize(950, 100);
    }
    // Tests index this list by page number, so it must come back in the order the buttons were
    // added. All page buttons share one object name.
    QList<QToolButton*> tabButtons() const
    {
        return header->findChildren<QToolButton*>(QStringLiteral("tabButton"));
    }
    QString checked() const
    {
        // One character per button in list order, for example "0100" when only the second page is
        // checked.
        QString s;
        for (QToolButton* b : tabButtons())
            s += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    QLineEdit* edit() const { return header->findChild<QLineEdit*>(QStringLiteral("searchLineEdit")); }
    QPushButton* searchButton() const { return header->findChild<QPushButton*>(QStringLiteral("searchButton")); }
    // The page a search is sent for: the page button last selected.
    int searchIndex()
    {
        // The selected page is read back from the searchText signal's second argument. As a side
        // effect, the search box is left holding "x".
        QSignalSpy spy(header, &HeaderBar::searchText);
        edit()->setText(QStringLiteral("x"));
        QTest::keyClick(edit(), Qt::Key_Return);
        // Gives -1 when no search was sent or more than one was, so either case shows up as a
        // mismatch against a page index.
        return spy.count() == 1 ? spy.at(0).at(1).toInt() : -1;
    }
    QToolButton* tool(const char* name) const { return header->findChild<QToolButton*>(QString::fromLatin1(name)); }

    QWidget window;
    HeaderBar* header;
};

} // namespace

class TestHeaderBar : public QObject
{
    Q_OBJECT
private slots:
    void pageButtons();
    void pressingAPageButton_data();
    void pressingAPageButton();
    void selectingFromOutside_data();
    void selectingFromOutside();
    void searchCarriesThePage();
    void emptySearchSendsNothing();
    void returnStaysInTheSearchBox();
    void disabledSearchBox();
    void windowButtons();
    void minimiseActsOnTheHeadersOwnWindow();
    void buttonAreaCoversTheControlsOnly();
};

void TestHeaderBar::pageButtons()
{
    HeaderFixture f;
    const QList<QToolButton*> buttons = f.tabButtons();
    QCOMPARE(buttons.size(), 4);
    // A new header starts with the first page checked, and a search sent before any button is
    // pressed goes to page 0.
    QCOMPARE(f.checked(), QStringLiteral("1000"));
    QCOMPARE(f.searchIndex(), 0);
    for (QToolButton* b : buttons) {
        QVERIFY(b->isCheckable());
        QCOMPARE(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        QVERIFY(!b->icon().isNull());
    }
    QCOMPARE(buttons.at(2)->text(), QStringLiteral("three"));
    // The logo must be a direct child of the header, not of a nested container.
    QCOMPARE(f.header->findChild<QLabel*>(QStringLiteral("logo"))->parentWidget(), f.header);
}

void TestHeaderBar::pressingAPageButton_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("checked");
    // "checked" is the pattern expected after pressing the page at "index", starting from a
    // different page.
    QTest::newRow("first") << 0 << "1000";
    QTest::newRow("second") << 1 << "0100";
    QTest::newRow("third") << 2 << "0010";
    QTest::newRow("fourth") << 3 << "0001";
}

void TestHeaderBar::pressingAPageButton()
{
    QFETCH(int, index);
    QFETCH(QString, checked);
    HeaderFixture f;
    QSignalSpy spy(f.header, &HeaderBar::tabIndexChanged);
    // From another page than the one pressed, and pressing twice.
    QTest::mouseClick(f.tabButtons().at((index + 1) % 4), Qt::LeftButton);
    QTest::mouseClick(f.tabButtons().at(index), Qt::LeftButton);
    QTest::mouseClick(f.tabButtons().at(index), Qt::LeftButton);
    QCOMPARE(f.checked(), checked); // a second press does not uncheck it
    // Three presses give three signals: pressing the page that is already checked still emits
    // tabIndexChanged, and the last signal carries that index.
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2).at(0).toInt(), index);
    QCOMPARE(f.searchIndex(), index);
}

void TestHeaderBar::selectingFromOutside_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("current");
    QTest::newRow("valid") << 0 << "1000" << 0;
    // The earlier click moves the header to page 2. An index out of range leaves page 2 checked,
    // and searches still go to page 2.
    QTest::newRow("negative") << -1 << "0010" << 2;
    QTest::newRow("past the end") << 4 << "0010" << 2;
}

void TestHeaderBar::selectingFromOutside()
{
    QFETCH(int, index);
    QFETCH(QString, checked);
    QFETCH(int, current);
    HeaderFixture f;
    // The click happens before the spy exists, so its own tabIndexChanged is not counted.
    QTest::mouseClick(f.tabButtons().at(2), Qt::LeftButton);
    QSignalSpy spy(f.header, &HeaderBar::tabIndexChanged);
    f.header->on_setTabSelected(index);
    QCOMPARE(f.checked(), checked);
    // Selecting a page from outside changes the checked button without emitting tabIndexChanged.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(f.searchIndex(), current);
}

void TestHeaderBar::searchCarriesThePage()
{
    HeaderFixture f;
    QSignalSpy spy(f.header, &HeaderBar::searchText);
    QTest::mouseClick(f.tabButtons().at(3), Qt::LeftButton);
    // The spaces around the text check that the search is sent exactly as typed, with no trimming.
    QTest::keyClicks(f.edit(), QStringLiteral(" Foo "));
    QTest::keyClick(f.edit(), Qt::Key_Return);
    QTest::mouseClick(f.tabButtons().at(1), Qt::LeftButton);
    // The second search uses the button instead of Return, after moving to page 1. Each search
    // carries the page selected at the moment it is sent: 3, then 1.
    QTest::mouseClick(f.searchButton(), Qt::LeftButton);

    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral(" Foo ")); // as typed
    QCOMPARE(spy.at(0).at(1).toInt(), 3);
    QCOMPARE(spy.at(1).at(1).toInt(), 1);
    QCOMPARE(f.edit()->text(), QStringLiteral(" Foo ")); // the text stays
    QCOMPARE(f.edit()->placeholderText(), QStringLiteral("请输入想搜索的软件"));
}

void TestHeaderBar::emptySearchSendsNothing()
{
    HeaderFixture f;
    QSignalSpy spy(f.header, &HeaderBar::searchText);
    // Return and the search button both send nothing while the box is empty.
    QTest::keyClick(f.edit(), Qt::Key_Return);
    QTest::mouseClick(f.searchButton(), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
}

void TestHeaderBar::returnStaysInTheSearchBox()
{
    // In a dialog (the main window is one) Return would also press the
    // dialog's default button.
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* header = new HeaderBar;
    auto* other = new QPushButton(QStringLiteral("default"));
    layout->addWidget(header);
    layout->addWidget(other);
    // With a default button set, a Return that the search box does not handle would reach the
    // dialog and press this button.
    other->setDefault(true);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QSignalSpy searches(header, &HeaderBar::searchText);
    QSignalSpy pressed(other, &QPushButton::clicked);
    auto* edit = header->findChild<QLineEdit*>(QStringLiteral("searchLineEdit"));
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Enter on the keypad is checked as well as Return, and each key sends one search.
    QTest::keyClick(edit, Qt::Key_Enter);
    QCOMPARE(searches.count(), 2);
    // Neither key reached the default button, and the dialog stays open.
    QCOMPARE(pressed.count(), 0);
    QVERIFY(dialog.isVisible());
}

void TestHeaderBar::disabledSearchBox()
{
    HeaderFixture f;
    QSignalSpy spy(f.header, &HeaderBar::searchText);
    f.header->on_setEditEnabled(false);
    QVERIFY(!f.edit()->isEnabled());
    QVERIFY(!f.searchButton()->isEnabled());
    // Typing into the disabled box has no effect, so the box stays empty, and clicking the
    // disabled button sends nothing either.
    QTest::keyClicks(f.edit(), QStringLiteral("x"));
    QTest::mouseClick(f.searchButton(), Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    f.header->on_setEditEnabled(true);
    QVERIFY(f.edit()->isEnabled());
}

void TestHeaderBar::windowButtons()
{
    HeaderFixture f;
    QToolButton* close = f.tool("windowCloseButton");
    QToolButton* minimise = f.tool("windowMinimiseButton");
    QVERIFY(close && minimise);
    QCOMPARE(close->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(minimise->toolTip(), QStringLiteral("最小化"));
    // Window buttons never take keyboard focus, so clicking them leaves focus where it was.
    QCOMPARE(close->focusPolicy(), Qt::NoFocus);
    QCOMPARE(minimise->focusPolicy(), Qt::NoFocus);
}

void TestHeaderBar::minimiseActsOnTheHeadersOwnWindow()
{
    HeaderFixture f;
    QWidget other;
    f.window.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    // Another window is the active one.
    QApplication::setActiveWindow(&other);
    // The minimise button acts on the window that holds the header, not on whichever window is
    // active.
    QTest::mouseClick(f.tool("windowMinimiseButton"), Qt::LeftButton);
    QVERIFY(f.window.windowState() & Qt::WindowMinimized);
    QVERIFY(!(other.windowState() & Qt::WindowMinimized));

    // No window is active at all.
    f.window.setWindowState(Qt::WindowNoState);
    // The window is restored first, then no window is made active; the header's own window must
    // still minimise.
    QApplication::setActiveWindow(nullptr);
    QTest::mouseClick(f.tool("windowMinimiseButton"), Qt::LeftButton);
    QVERIFY(f.window.windowState() & Qt::WindowMinimized);
}

void TestHeaderBar::buttonAreaCoversTheControlsOnly()
{
    HeaderFixture f;
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    // The path the header reports as covering its controls. Each control must have a point inside
    // it; the logo and the gap before the search box must lie outside.
    const QPainterPath area = f.header->buttonArea();

    for (QToolButton* b : f.tabButtons())
        QVERIFY(area.contains(QPointF(b->geometry().center())));
    auto* search = f.header->findChild<SearchLineEdit*>();
    // Two pixels in from the search box's top-left corner.
    QVERIFY(area.contains(QPointF(search->geometry().topLeft() + QPoint(2, 2))));
    // The window buttons count 5 pixels right and down of where they are.
    const QRect close = f.tool("windowCloseButton")->geometry();
    // bottomRight is the last pixel inside the button, so adding 4 lands on the fourth of the five
    // extra pixels.
    QVERIFY(area.contains(QPointF(close.bottomRight() + QPoint(4, 4))));
    QVERIFY(area.contains(QPointF(f.tool("windowMinimiseButton")->geometry().center())));

    auto* logo = f.header->findChild<QLabel*>(QStringLiteral("logo"));
    QVERIFY(!area.contains(QPointF(logo->geometry().center())));
    const QRect last = f.tabButtons().last()->geometry();
    // Midway between the last page button's right edge and the search box's left edge, on the
    // buttons' centre line: a gap that lies outside the area.
    QVERIFY(!area.contains(QPointF((last.right() + search->geometry().left()) / 2, last.center().y())));
}

QTEST_MAIN(TestHeaderBar)
#include "tst_headerbar.moc"
