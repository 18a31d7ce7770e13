/*
 * Tests ZVPagination's row of numbered page buttons and its prev/next buttons. It checks how many
 * page buttons setPageCount creates, that the current page's button is disabled, which page each
 * click signal carries, and how the window of at most seven buttons slides as the current page
 * moves. The helpers find buttons by the object names "pageButton", "prevButton" and "nextButton"
 * and by their number text, so the tests depend on those names.
 */
#include "zvcore/controls/zvpagination.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using ZVControl::ZVPagination;

namespace {

QStringList pageButtonTexts(const ZVPagination& bar)
{
    QStringList texts;
    const auto buttons = bar.findChildren<QPushButton*>(QStringLiteral("pageButton"));
    for (QPushButton* b : buttons)
        texts << b->text();
    // findChildren promises no order, so the texts are sorted by numeric value; a string sort
    // would put "10" before "4".
    std::sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return texts;
}

// Finds the page button whose text is the page number; nullptr if that page has no button in the
// current window.
QPushButton* pageButton(const ZVPagination& bar, int page)
{
    const auto buttons = bar.findChildren<QPushButton*>(QStringLiteral("pageButton"));
    for (QPushButton* b : buttons) {
        if (b->text() == QString::number(page))
            return b;
    }
    return nullptr;
}

QPushButton* named(const ZVPagination& bar, const char* name)
{
    return bar.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

class TestPagination : public QObject
{
    Q_OBJECT

private slots:
    void pageButtons_data();
    void pageButtons();
    void navigation();
    void restCurIndex();
    void shrinkingCountClampsCurrentPage();
};

void TestPagination::pageButtons_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("zero pages shows one") << 0 << QStringList{"1"};
    QTest::newRow("negative shows one") << -3 << QStringList{"1"};
    QTest::newRow("two") << 2 << QStringList{"1", "2"};
    // With 50 pages only seven buttons exist, starting at page 1 while page 1 is current.
    QTest::newRow("many: a window from the first page") << 50 << QStringList{"1", "2", "3", "4", "5", "6", "7"};
}

void TestPagination::pageButtons()
{
    QFETCH(int, count);
    QFETCH(QStringList, texts);

    ZVPagination bar;
    bar.setPageCount(count);
    QCOMPARE(pageButtonTexts(bar), texts);
    QCOMPARE(bar.currentIndex(), 1);
    QVERIFY(!pageButton(bar, 1)->isEnabled()); // current page
    QVERIFY(!named(bar, "prevButton")->isEnabled());
    // Next is enabled only when there is more than one page.
    QCOMPARE(named(bar, "nextButton")->isEnabled(), texts.size() > 1);
}

void TestPagination::navigation()
{
    ZVPagination bar;
    bar.setPageCount(20);
    QSignalSpy index(&bar, &ZVPagination::indexButtonClicked);
    QSignalSpy prev(&bar, &ZVPagination::prevButtonClicked);
    QSignalSpy next(&bar, &ZVPagination::nextButtonClicked);

    QTest::mouseClick(pageButton(bar, 3), Qt::LeftButton);
    QCOMPARE(index.count(), 1);
    // The signal carries the clicked page number as its first argument.
    QCOMPARE(index.takeFirst().at(0).toInt(), 3);
    QCOMPARE(bar.currentIndex(), 3);
    QVERIFY(!pageButton(bar, 3)->isEnabled());

    QTest::mouseClick(named(bar, "nextButton"), Qt::LeftButton);
    QCOMPARE(next.count(), 1);
    QCOMPARE(next.takeFirst().at(0).toInt(), 4);

    QTest::mouseClick(named(bar, "prevButton"), Qt::LeftButton);
    QCOMPARE(prev.count(), 1);
    QCOMPARE(prev.takeFirst().at(0).toInt(), 3);

    // Jumping far moves the window of buttons along, centred on the page.
    QTest::mouseClick(pageButton(bar, 7), Qt::LeftButton);
    // Page 7 becomes the middle button, with three pages on each side: 4 to 6 and 8 to 10.
    QCOMPARE(pageButtonTexts(bar), (QStringList{"4", "5", "6", "7", "8", "9", "10"}));

    // At the last page "next" does nothing.
    for (int i = 0; i < 30; ++i)
        QTest::mouseClick(named(bar, "nextButton"), Qt::LeftButton);
    QCOMPARE(bar.currentIndex(), 20);
    // From page 7 only 13 clicks move forward, to page 20. The other 17 emit nothing, and next's
    // count only covers these because the earlier emission was taken off the spy.
    QCOMPARE(next.count(), 13);
    // At the end the window stops at the last page instead of centring on it.
    QCOMPARE(pageButtonTexts(bar), (QStringList{"14", "15", "16", "17", "18", "19", "20"}));
    QVERIFY(!named(bar, "nextButton")->isEnabled());
}

void TestPagination::restCurIndex()
{
    ZVPagination bar;
    bar.setPageCount(10);
    QTest::mouseClick(pageButton(bar, 5), Qt::LeftButton);
    // The spy is created after the click, so it counts only what restCurIndex emits, which must be
    // nothing.
    QSignalSpy index(&bar, &ZVPagination::indexButtonClicked);
    bar.restCurIndex();
    QCOMPARE(bar.currentIndex(), 1);
    QCOMPARE(index.count(), 0);
    QVERIFY(!pageButton(bar, 1)->isEnabled());
    QVERIFY(pageButton(bar, 5)->isEnabled());
}

void TestPagination::shrinkingCountClampsCurrentPage()
{
    ZVPagination bar;
    bar.setPageCount(10);
    QTest::mouseClick(pageButton(bar, 6), Qt::LeftButton);
    bar.setPageCount(2);
    // Page 6 no longer exists once there are only two pages, so the current page is clamped to the
    // last one, 2.
    QCOMPARE(bar.currentIndex(), 2);
    QCOMPARE(pageButtonTexts(bar), (QStringList{"1", "2"}));
}

QTEST_MAIN(TestPagination)
#include "tst_pagination.moc"
