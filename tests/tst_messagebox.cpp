/*
 * Tests ZVMessageBox in two ways. In test mode, calls return a queued answer or the first button,
 * and each call is recorded for inspection without a box being shown. In the real-box tests, a
 * zero-delay timer inspects the live modal box from inside its event loop and then presses a
 * button or closes it. cleanup switches test mode off after each test, so the real-box tests run
 * with real boxes.
 */
#include "zvcore/controls/zvmessagebox.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using ZVControl::ZVMessageBox;

class TestMessageBox : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function, including ones that fail part-way, so a test that switched
    // test mode on cannot affect the real-box tests after it.
    void cleanup() { ZVMessageBox::setTestMode(false); }

    void testModeRecordsAndAnswers();
    void realBoxReturnsPressedButton_data();
    void realBoxReturnsPressedButton();
    void realBoxClosedWithoutButton();
};

void TestMessageBox::testModeRecordsAndAnswers()
{
    ZVMessageBox::setTestMode(true);
    // The queued answer 1 is taken by the next call, which therefore returns the second button's
    // index; the call after it finds the queue empty.
    ZVMessageBox::setNextAnswer(1);

    QCOMPARE(ZVMessageBox::information(QStringLiteral("软件管理"), QStringLiteral("安装包文件丢失"), {QStringLiteral("确定"), QStringLiteral("取消")}), 1);
    // With no answer queued the first button is taken.
    QCOMPARE(ZVMessageBox::information_shortString(QStringLiteral("t"), QStringLiteral("x"), {QStringLiteral("确定")}), 0);

    const auto shown = ZVMessageBox::shownBoxes();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).title, QStringLiteral("软件管理"));
    QCOMPARE(shown.at(0).text, QStringLiteral("安装包文件丢失"));
    QCOMPARE(shown.at(0).buttons, (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
    QVERIFY(!shown.at(0).shortString);
    QVERIFY(shown.at(1).shortString);
    // Test mode must not leave a modal widget open.
    QVERIFY(QApplication::topLevelWidgets().isEmpty() || !QApplication::activeModalWidget());

    ZVMessageBox::clearShownBoxes();
    QVERIFY(ZVMessageBox::shownBoxes().isEmpty());
}

void TestMessageBox::realBoxReturnsPressedButton_data()
{
    QTest::addColumn<int>("press");
    QTest::newRow("first") << 0;
    QTest::newRow("second") << 1;
}

void TestMessageBox::realBoxReturnsPressedButton()
{
    QFETCH(int, press);
    QString seenText;
    QStringList seenButtons;
    // The timer fires only after information() has entered the box's own event loop, so the lambda
    // sees the box as the active modal widget; clicking the button at index press ends that loop
    // with that index.
    QTimer::singleShot(0, this, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        seenText = box->findChild<QLabel*>(QStringLiteral("ZVMessageBoxText"))->text();
        const auto buttons = box->findChildren<QPushButton*>(QStringLiteral("ZVMessageBoxButton"));
        for (QPushButton* b : buttons)
            seenButtons << b->text();
        QTest::mouseClick(buttons.at(press), Qt::LeftButton);
    });
    // The markup must come back unchanged as the label's text, so the message is shown as plain
    // text.
    const int result = ZVMessageBox::information(QStringLiteral("标题"), QStringLiteral("<b>不是富文本</b>"), {QStringLiteral("确定"), QStringLiteral("取消")});
    QCOMPARE(result, press);
    QCOMPARE(seenText, QStringLiteral("<b>不是富文本</b>"));
    QCOMPARE(seenButtons, (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
}

void TestMessageBox::realBoxClosedWithoutButton()
{
    QTimer::singleShot(0, this, [] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        box->close();
    });
    // A box closed without any button being pressed is expected to give -1.
    QCOMPARE(ZVMessageBox::information_shortString(QStringLiteral("t"), QStringLiteral("x"), {QStringLiteral("确定")}), -1);
}

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
