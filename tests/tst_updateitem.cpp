/*
 * Drives UpdateItem, a row of the update list, and UpdateHeaderLabel through their child widgets,
 * found by object name. RowParts looks up a row's labels, progress bar and buttons once and turns
 * their hidden and enabled flags into strings of 0s and 1s, so a whole look is compared as one
 * short string. Each test sets the row through its public methods (state, software entry,
 * description, icon, progress) and then reads back texts, tooltips, visibility, pixmaps and the
 * signals QTest clicks produce.
 */
#include "updateheaderlabel.h"
#include "updateitem.h"
#include "support/rowtips.h"
#include "support/showntext.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The row's children by object name.
struct RowParts
{
    // The pointers are looked up once, so a RowParts matches the children that exist at the time
    // it is built. shown() and enabled() then read these pointers.
    explicit RowParts(UpdateItem& item)
        : icon(label(item, "iconLabel"))
        , name(label(item, "nameLabel"))
        , description(label(item, "descriptionLabel"))
        , current(label(item, "currentVersionLabel"))
        , update(label(item, "updateVersionLabel"))
        , date(label(item, "dateLabel"))
        , size(label(item, "sizeLabel"))
        , status(label(item, "statusLabel"))
        , progress(item.findChild<QProgressBar*>(QStringLiteral("updateProgressBar")))
        , continueButton(button(item, "continueButton"))
        , pause(button(item, "pauseButton"))
        , stop(button(item, "stopButton"))
        , action(button(item, "actionButton"))
    {
    }

    static QLabel* label(UpdateItem& item, const char* name)
    {
        return item.findChild<QLabel*>(QString::fromLatin1(name));
    }
    static QPushButton* button(UpdateItem& item, const char* name)
    {
        return item.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // "1" shown, "0" hidden, in the order progress, continue, pause, stop,
    // date, size, update button.
    QString shown() const
    {
        QString s;
        // The order is fixed by this list. Worked example: a new row reads 0000111, meaning
        // progress, continue, pause and stop are hidden while date, size and the update button are
        // shown.
        for (QWidget* w : {static_cast<QWidget*>(progress), static_cast<QWidget*>(continueButton),
                           static_cast<QWidget*>(pause), static_cast<QWidget*>(stop), static_cast<QWidget*>(date),
                           static_cast<QWidget*>(size), static_cast<QWidget*>(action)})
            s += w->isHidden() ? QLatin1Char('0') : QLatin1Char('1');
        return s;
    }
    // Enabled flags of continue, pause, stop and the update button.
    QString enabled() const
    {
        QString s;
        // For example, 0001 while updating: only the update button is enabled.
        for (QWidget* w : {continueButton, pause, stop, action})
            s += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }

    QLabel* icon;
    QLabel* name;
    QLabel* description;
    QLabel* current;
    QLabel* update;
    QLabel* date;
    QLabel* size;
    QLabel* status;
    QProgressBar* progress;
    QPushButton* continueButton;
    QPushButton* pause;
    QPushButton* stop;
    QPushButton* action;
};

QImage shownIcon(const RowParts& parts)
{
    // The pixmap is returned by value and converted to the same premultiplied format as the
    // fallback in iconFromTheEntryOrTheDefault, so QImage equality compares pixels rather than
    // formats.
    return parts.icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

class TestUpdateItem : public QObject
{
    Q_OBJECT
private slots:
    void newRowOffersTheUpdate();
    void setState_data();
    void setState();
    void setSoftwareFillsTheRow_data();
    void setSoftwareFillsTheRow();
    void longDescriptionIsElided();
    void rowShowsTheTipsOfItsLabels_data();
    void rowShowsTheTipsOfItsLabels();
    void outsideTextShownAsItStands_data();
    void outsideTextShownAsItStands();
    void iconFromTheEntryOrTheDefault();
    void progressAcceptsOnlyPercentages_data();
    void progressAcceptsOnlyPercentages();
    void buttonsReportTheEntry();
    void droppedEntryReportsNothing();
    void headerColumns();
};

void TestUpdateItem::newRowOffersTheUpdate()
{
    UpdateItem item;
    RowParts parts(item);
    // A fresh row has no entry and offers the update with the button enabled.
    QCOMPARE(item.software(), nullptr);
    QCOMPARE(parts.shown(), QStringLiteral("0000111"));
    QCOMPARE(parts.action->text(), QStringLiteral("升级"));
    QVERIFY(parts.action->isEnabled());
    QCOMPARE(parts.progress->minimum(), 0);
    QCOMPARE(parts.progress->maximum(), 100);
    // Presses on the passive parts go to the row.
    for (QWidget* w : {static_cast<QWidget*>(parts.icon), static_cast<QWidget*>(parts.name),
                       static_cast<QWidget*>(parts.description), static_cast<QWidget*>(parts.current),
                       static_cast<QWidget*>(parts.update), static_cast<QWidget*>(parts.date),
                       static_cast<QWidget*>(parts.size), static_cast<QWidget*>(parts.status),
                       static_cast<QWidget*>(parts.progress)})
        QVERIFY2(w->testAttribute(Qt::WA_TransparentForMouseEvents), qPrintable(w->objectName()));
}

void TestUpdateItem::setState_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("shown");   // progress, continue, pause, stop, date, size, button
    QTest::addColumn<QString>("enabled"); // continue, pause, stop, button
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("text");

    // From the installer's look, so that what a state sets shows.
    QTest::newRow("0 available") << 3 << 0 << "0000111" << "0001" << "" << QStringLiteral("升级");
    QTest::newRow("1 paused") << 3 << 1 << "1101000" << "1111" << QStringLiteral("暂停下载") << QStringLiteral("升级");
    QTest::newRow("2 downloading") << 3 << 2 << "1011000" << "1111" << QStringLiteral("正在下载")
                                   << QStringLiteral("升级");
    // Updating shows progress, pause and stop like downloading, but enables only the update
    // button, per 0001.
    QTest::newRow("3 updating") << 2 << 3 << "1011000" << "0001" << QStringLiteral("正在升级")
                                << QStringLiteral("升级");
    QTest::newRow("4 updated") << 3 << 4 << "0000111" << "0000" << "" << QStringLiteral("已升级");
    // The busy states leave the button's text and flag as they were.
    QTest::newRow("updated then paused") << 4 << 1 << "1101000" << "1110" << QStringLiteral("暂停下载")
                                         << QStringLiteral("已升级");
    // Available undoes the updated look: the button shows the update text again, and all four
    // flags are 1.
    QTest::newRow("updated then available") << 4 << 0 << "0000111" << "1111" << "" << QStringLiteral("升级");
    // Other values change nothing.
    QTest::newRow("5 unknown") << 3 << 5 << "1011000" << "0001" << QStringLiteral("正在升级")
                               << QStringLiteral("升级");
    QTest::newRow("-1 unknown") << 2 << -1 << "1011000" << "1111" << QStringLiteral("正在下载")
                                << QStringLiteral("升级");
}

void TestUpdateItem::setState()
{
    QFETCH(int, from);
    QFETCH(int, state);
    QFETCH(QString, shown);
    QFETCH(QString, enabled);
    QFETCH(QString, status);
    QFETCH(QString, text);

    UpdateItem item;
    RowParts parts(item);
    item.setState(UpdateItem::Downloading);
    item.setState(from);
    item.setState(state);

    QCOMPARE(parts.shown(), shown);
    QCOMPARE(parts.enabled(), enabled);
    QCOMPARE(parts.status->text(), status);
    QCOMPARE(parts.action->text(), text);
    // The status label stays visible in every state, even when its text is empty.
    QVERIFY(!parts.status->isHidden());
}

void TestUpdateItem::setSoftwareFillsTheRow_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("size");

    // Sizes are divided by 1048576 and shown with two decimals. 5452595 / 1048576 = 5.20, and
    // 5368709120 / 1048576 = 5120.00.
    QTest::newRow("5,452,595 bytes") << qint64(5452595) << "5.20MB";
    QTest::newRow("nothing") << qint64(0) << "0.00MB";
    // No gigabyte step on this row, and sizes past 32 bits.
    QTest::newRow("5 GiB") << qint64(5368709120) << "5120.00MB";
}

void TestUpdateItem::setSoftwareFillsTheRow()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, size);

    Software entry;
    entry.setName(QStringLiteral("青鸟聊天"));
    // Blanks, the tab and the newline around the description are trimmed before it is shown and
    // used as its tooltip.
    entry.setDescription(QStringLiteral("  \t聊天工具。\n"));
    entry.setOldVersion(QStringLiteral("9.0"));
    entry.setVersion(QStringLiteral("10.0"));
    entry.setUpdateDate(QStringLiteral("2026-06-02"));
    entry.size = bytes;

    UpdateItem item;
    RowParts parts(item);
    item.setSoftware(&entry);

    QCOMPARE(item.software(), &entry);
    QCOMPARE(parts.name->text(), QStringLiteral("青鸟聊天"));
    QCOMPARE(parts.name->toolTip(), QStringLiteral("青鸟聊天"));
    QCOMPARE(parts.size->text(), size);
    // Only the size's tooltip carries a prefix; the name's and the description's repeat their
    // text.
    QCOMPARE(parts.size->toolTip(), QStringLiteral("软件大小:") + size);
    QCOMPARE(parts.description->text(), QStringLiteral("聊天工具。"));
    QCOMPARE(parts.description->toolTip(), QStringLiteral("聊天工具。"));
    QCOMPARE(parts.current->text(), QStringLiteral("当前: 9.0"));
    QCOMPARE(parts.update->text(), QStringLiteral("升级: 10.0"));
    QCOMPARE(parts.date->text(), QStringLiteral("2026-06-02"));
}

void TestUpdateItem::longDescriptionIsElided()
{
    UpdateItem item;
    RowParts parts(item);
    const QString text = QStringLiteral("升级说明 ").repeated(150).trimmed();
    // The row trims the text first, so the tooltip equals the trimmed text.
    item.setDescription(QStringLiteral("\n") + text + QStringLiteral(" "));

    const QString shown = parts.description->text();
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // The elided text ends in an ellipsis and fits within 500 pixels in the label's own font.
    QVERIFY(QFontMetrics(parts.description->font()).horizontalAdvance(shown) <= 500);
    QCOMPARE(parts.description->toolTip(), text);
}

void TestUpdateItem::rowShowsTheTipsOfItsLabels_data()
{
    addRowTipColumns();
    QTest::newRow("name") << "nameLabel" << QStringLiteral("青鸟聊天");
    QTest::newRow("description") << "descriptionLabel" << QStringLiteral("聊天工具。");
    QTest::newRow("size") << "sizeLabel" << QStringLiteral("软件大小:5.20MB");
    QTest::newRow("current version") << "currentVersionLabel" << QStringLiteral("当前: 9.0");
    QTest::newRow("new version") << "updateVersionLabel" << QStringLiteral("升级: 10.0");
}

void TestUpdateItem::rowShowsTheTipsOfItsLabels()
{
    Software entry;
    entry.setName(QStringLiteral("青鸟聊天"));
    entry.setDescription(QStringLiteral("聊天工具。"));
    entry.setOldVersion(QStringLiteral("9.0"));
    entry.setVersion(QStringLiteral("10.0"));
    entry.size = 5452595;
    UpdateItem item;
    item.setSoftware(&entry);
    verifyRowTip(&item, QSize(700, 64));
}

// Text from the server and the registry that looks like markup is read as
// it stands.
void TestUpdateItem::outsideTextShownAsItStands_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tags") << QStringLiteral("<i>斜体</i>");
    QTest::newRow("entity") << QStringLiteral("<b>A &amp; B</b>");
}

// Every field must come back exactly as typed, so the entity row expects &amp; and not a lone &.
void TestUpdateItem::outsideTextShownAsItStands()
{
    QFETCH(QString, text);
    Software entry;
    entry.setName(text);
    entry.setDescription(text);
    entry.setOldVersion(text);
    entry.setVersion(text);
    entry.setUpdateDate(text);
    UpdateItem item;
    RowParts parts(item);
    item.setSoftware(&entry);
    QCOMPARE(shownText(parts.name), text);
    QCOMPARE(shownToolTip(parts.name), text);
    QCOMPARE(shownText(parts.description), text);
    QCOMPARE(shownToolTip(parts.description), text);
    // The version labels add their prefix in front of the untouched text.
    QCOMPARE(shownText(parts.current), QStringLiteral("当前: ") + text);
    QCOMPARE(shownText(parts.update), QStringLiteral("升级: ") + text);
    QCOMPARE(shownText(parts.date), text);
}

void TestUpdateItem::iconFromTheEntryOrTheDefault()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor(Qt::blue));
    const QString good = dir.filePath(QStringLiteral("7.png"));
    QVERIFY(picture.save(good, "PNG"));
    // A .png file whose bytes are HTML, so loading it as an image fails.
    const QString errorPage = dir.filePath(QStringLiteral("8.png"));
    {
        QFile file(errorPage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>Not Found</html>");
    }
    // The default picture from the application's resources, converted like shownIcon's result so
    // the two can be compared.
    const QImage fallback = QImage(QStringLiteral("://resources/images/TabWidget/defaultIcon.png"))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!fallback.isNull());

    Software entry;
    entry.setIcon(good);
    UpdateItem item;
    RowParts parts(item);
    item.setSoftware(&entry);
    // Pixel (3, 3) being blue shows that the entry's own picture was loaded.
    QCOMPARE(QColor(shownIcon(parts).pixel(3, 3)), QColor(Qt::blue));

    // A reused row never keeps the previous entry's picture.
    for (const QString& path : {errorPage, dir.filePath(QStringLiteral("missing.png")), QString()}) {
        item.setIcon(good);
        item.setIcon(path);
        QCOMPARE(shownIcon(parts), fallback);
    }
}

void TestUpdateItem::progressAcceptsOnlyPercentages_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("100") << 100 << 100;
    // Values outside 0 to 100 leave the earlier 42 in place.
    QTest::newRow("101 is ignored") << 101 << 42;
    QTest::newRow("-1 is ignored") << -1 << 42;
}

void TestUpdateItem::progressAcceptsOnlyPercentages()
{
    QFETCH(int, value);
    QFETCH(int, shown);
    UpdateItem item;
    item.on_processValue_set(42);
    item.on_processValue_set(value);
    QCOMPARE(RowParts(item).progress->value(), shown);
}

void TestUpdateItem::buttonsReportTheEntry()
{
    Software entry;
    UpdateItem item;
    RowParts parts(item);
    item.setSoftware(&entry);
    item.resize(700, 64);
    QSignalSpy updated(&item, &UpdateItem::actionButtonClicked);
    QSignalSpy continued(&item, &UpdateItem::continueButtonClicked);
    QSignalSpy paused(&item, &UpdateItem::pauseButtonClicked);
    QSignalSpy stopped(&item, &UpdateItem::stopButtonClicked);
    QSignalSpy rowPressed(&item, &UpdateItem::clicked);
    QSignalSpy itemClicked(&item, &UpdateItem::itemClicked);

    // Each click happens in a state that enables its button: update while available, continue and
    // stop while paused, pause while downloading.
    QTest::mouseClick(parts.action, Qt::LeftButton);
    item.setState(UpdateItem::DownloadPaused);
    QTest::mouseClick(parts.continueButton, Qt::LeftButton);
    QTest::mouseClick(parts.stop, Qt::LeftButton);
    item.setState(UpdateItem::Downloading);
    QTest::mouseClick(parts.pause, Qt::LeftButton);
    // Disabled while the installer runs.
    item.setState(UpdateItem::Updating);
    QTest::mouseClick(parts.pause, Qt::LeftButton);
    QTest::mouseClick(parts.stop, Qt::LeftButton);

    for (QSignalSpy* spy : {&updated, &continued, &paused, &stopped}) {
        QCOMPARE(spy->count(), 1);
        // Every button signal carries the row's entry as its first argument.
        QCOMPARE(spy->at(0).at(0).value<Software*>(), &entry);
    }
    // Button clicks never emit the row's own clicked().
    QCOMPARE(rowPressed.count(), 0);

    // A press on the name selects through the row's own clicked().
    item.setState(UpdateItem::UpdateAvailable);
    // The name label lets mouse events through, so a press at its centre reaches the row. The
    // press emits clicked() but not itemClicked().
    QTest::mousePress(&item, Qt::LeftButton, Qt::NoModifier, parts.name->geometry().center());
    QCOMPARE(rowPressed.count(), 1);
    QCOMPARE(itemClicked.count(), 0);
}

void TestUpdateItem::droppedEntryReportsNothing()
{
    UpdateItem item;
    auto* entry = new Software;
    item.setSoftware(entry);
    delete entry; // the catalogue was replaced while the row still shows it
    QSignalSpy spy(&item, &UpdateItem::actionButtonClicked);
    // Once the entry is deleted, the row reports no entry and the update button emits nothing.
    QTest::mouseClick(RowParts(item).action, Qt::LeftButton);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(item.software(), nullptr);
}

void TestUpdateItem::headerColumns()
{
    UpdateHeaderLabel header;
    QStringList seen;
    // findChildren lists the labels in child order, so the expected list also fixes the order of
    // the columns.
    for (QLabel* label : header.findChildren<QLabel*>()) {
        const bool centred = label->alignment() == Qt::AlignCenter;
        // centred goes through arg as 1 or 0; only the name column is expected to be not centred.
        seen << QStringLiteral("%1|%2|%3").arg(label->objectName(), label->text()).arg(centred);
    }
    QCOMPARE(seen, QStringList({QStringLiteral("NameLabel|软件名称|0"), QStringLiteral("VersionLabel|升级版本|1"),
                                QStringLiteral("UpdateDateLabel|发布时间|1"), QStringLiteral("SizeLabel|软件大小|1"),
                                QStringLiteral("OperateLabel|操作|1")}));
}

// Widgets need a QApplication, which QTEST_MAIN creates here.
QTEST_MAIN(TestUpdateItem)
#include "tst_updateitem.moc"
