/*
 * Checks TitleLabel through its child widgets. setTitle joins four strings into the text of a
 * single rich-text QLabel: the name in bold, the plain middle text, the count in a coloured bold
 * tag and the plain tail, with each part HTML-escaped. The back and refresh buttons start in fixed
 * visibility states, each emits its own signal on a click, and both follow the enable and visible
 * setters.
 */
#include "titlelabel.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestTitleLabel : public QObject
{
    Q_OBJECT
private slots:
    void setTitle_data();
    void setTitle();
    void buttons();
};

void TestTitleLabel::setTitle_data()
{
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("text");

    // Worked row: name, text, count and unit come out as the name in <b>, a blank, the text, a
    // blank, the count in the coloured <b>, a blank and the unit. Empty parts keep their blanks,
    // which is why the third row has a double blank.
    QTest::newRow("category") << QStringList{QStringLiteral("办公"), QStringLiteral("软件共"), QStringLiteral("31"),
                                             QStringLiteral("款")}
                              << QStringLiteral("<b>办公</b> 软件共 <b style='color:#00ac08'>31</b> 款");
    QTest::newRow("markup in a search text stays text")
        << QStringList{QString(), QStringLiteral("一共为您找到"), QStringLiteral("0"),
                       QStringLiteral("<img src='x'> & <b>")}
        << QStringLiteral("<b></b> 一共为您找到 <b style='color:#00ac08'>0</b> &lt;img src='x'&gt; &amp; &lt;b&gt;");
    QTest::newRow("quotes and angle brackets in a category name")
        << QStringList{QStringLiteral("\"A\" <B>"), QString(), QString(), QString()}
        << QStringLiteral("<b>&quot;A&quot; &lt;B&gt;</b>  <b style='color:#00ac08'></b> ");
    // Parts holding %1 or %2 must come out unchanged, so substituting the parts into a %-template
    // one after another would fail this row.
    QTest::newRow("percent signs are no placeholders")
        << QStringList{QStringLiteral("%2"), QStringLiteral("%1"), QStringLiteral("100%"), QStringLiteral("%4%3")}
        << QStringLiteral("<b>%2</b> %1 <b style='color:#00ac08'>100%</b> %4%3");
}

void TestTitleLabel::setTitle()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, text);

    TitleLabel title;
    title.setTitle(parts.at(0), parts.at(1), parts.at(2), parts.at(3));
    const QList<QLabel*> labels = title.findChildren<QLabel*>();
    // Exactly one QLabel child is expected, so the whole title has to be that label's text.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), text);
    QCOMPARE(labels.first()->textFormat(), Qt::RichText);
}

void TestTitleLabel::buttons()
{
    TitleLabel title;
    QCOMPARE(title.objectName(), QStringLiteral("TitleLabelBack"));
    auto* refresh = title.findChild<QPushButton*>(QStringLiteral("RefreshButton"));
    auto* back = title.findChild<QPushButton*>(QStringLiteral("BackButton"));
    QVERIFY(refresh && back);
    QCOMPARE(back->text(), QStringLiteral("返回"));
    QVERIFY(!back->icon().isNull());
    QVERIFY(back->isHidden());
    QVERIFY(!refresh->isHidden());

    QSignalSpy refreshed(&title, &TitleLabel::refreshButtonClicked);
    QSignalSpy wentBack(&title, &TitleLabel::backButtonClicked);
    title.on_backButton_visible(true);
    QVERIFY(!back->isHidden());
    QTest::mouseClick(back, Qt::LeftButton);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(wentBack.count(), 1);
    QCOMPARE(refreshed.count(), 1);

    // A disabled button ignores the QTest click, so the refresh count stays at 1.
    title.setRefreshEnabled(false);
    QTest::mouseClick(refresh, Qt::LeftButton);
    QCOMPARE(refreshed.count(), 1);
    title.setRefreshVisible(false);
    QVERIFY(refresh->isHidden());
}

QTEST_MAIN(TestTitleLabel)
#include "tst_titlelabel.moc"
