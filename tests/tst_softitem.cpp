/*
 * Exercises SoftItem, one row of the software list. The tests cover the action button and its
 * SoftFuncBtn kind, the busy controls (progress, continue, pause, stop) that setState swaps in,
 * the labels filled from a Software entry with elision and tooltips, the official-site link, icon
 * loading and the progress value. RowParts finds the row's children by object name, and its shown
 * and enabled strings turn visibility and enabled flags into short strings that the data tables
 * compare against. Most tests drive the row through its setters and signals and then inspect those
 * children. Layout-dependent tests show the row and poll with QTRY until resizes settle.
 */
#include "softitem.h"
#include "support/fifo.h"
#include "support/labelpixels.h"
#include "support/rowtips.h"
#include "support/showntext.h"
#include "support/urlcatcher.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// The row's children by object name.
struct RowParts
{
    // Each lookup yields null when no child has that name; the tests that use a part assume the
    // row created it under that name.
    explicit RowParts(SoftItem& item)
        : action(item.findChild<QPushButton*>(QStringLiteral("SoftFuncBtn")))
        , progress(item.findChild<QProgressBar*>(QStringLiteral("softInstallProgressBar")))
        , status(item.findChild<QLabel*>(QStringLiteral("statusLabel")))
        , continueButton(item.findChild<QPushButton*>(QStringLiteral("continueButton")))
        , pause(item.findChild<QPushButton*>(QStringLiteral("pauseButton")))
        , stop(item.findChild<QPushButton*>(QStringLiteral("stopButton")))
        , size(item.findChild<QLabel*>(QStringLiteral("sizeLabel")))
        , description(item.findChild<QLabel*>(QStringLiteral("descriptionLabel")))
        , site(item.findChild<QLabel*>(QStringLiteral("officalUrlLabel")))
        , icon(item.findChild<QLabel*>(QStringLiteral("iconLabel")))
    {
        // The spacer is the one label without a name.
        for (QLabel* label : item.findChildren<QLabel*>()) {
            // The last QLabel with an empty object name becomes the spacer; newRowOffersInstall
            // asserts that one was found.
            if (label->objectName().isEmpty())
                spacer = label;
        }
    }

    // Visibility as a string of flags, in the order action, spacer,
    // progress, continue, pause, stop ("1" shown, "0" hidden).
    QString shown() const
    {
        QString s;
        // The casts give the initializer list a single element type, because the members mix
        // QPushButton, QLabel and QProgressBar. Example: a fresh row reads 110000, with action and
        // spacer shown and the four busy parts hidden.
        for (QWidget* w : {static_cast<QWidget*>(action), static_cast<QWidget*>(spacer),
                           static_cast<QWidget*>(progress), static_cast<QWidget*>(continueButton),
                           static_cast<QWidget*>(pause), static_cast<QWidget*>(stop)})
            s += w->isHidden() ? QLatin1Char('0') : QLatin1Char('1');
        return s;
    }
    // Enabled flags of continue, pause and stop.
    QString enabled() const
    {
        QString s;
        // All three members are QPushButton pointers, so the braced list deduces its element type
        // without casts.
        for (QWidget* w : {continueButton, pause, stop})
            s += w->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }

    QPushButton* action;
    QProgressBar* progress;
    QLabel* status;
    QPushButton* continueButton;
    QPushButton* pause;
    QPushButton* stop;
    QLabel* size;
    QLabel* description;
    QLabel* site;
    QLabel* icon;
    // Starts as null because the constructor's loop may find no unnamed label.
    QLabel* spacer = nullptr;
};

// Samples the centre pixel of the label's pixmap, and returns an invalid QColor when the label
// holds no pixmap.
QColor iconColour(QLabel* icon)
{
    const QImage image = icon->pixmap(Qt::ReturnByValue).toImage();
    return image.isNull() ? QColor() : QColor(image.pixel(image.width() / 2, image.height() / 2));
}

// A description longer than any row, and a row showing it at a width.
QString longDescription()
{
    // Repeated ten times so the text is far wider than any row width these tests use.
    return QStringLiteral("一款小巧的文本编辑器，支持语法高亮、多标签页和插件。").repeated(10);
}

// The description is set before the row is sized and shown, at a fixed height of 80. Returns the
// exposure result so callers can wrap the call in QVERIFY.
bool showDescribedRow(SoftItem& item, const QString& description, int width)
{
    item.setDescription(description);
    item.resize(width, 80);
    item.show();
    return QTest::qWaitForWindowExposed(&item);
}

QImage defaultIcon()
{
    // The resource picture against which every unreadable or refused icon is compared.
    return QImage(QStringLiteral("://resources/images/TabWidget/defaultIcon.png"));
}

} // namespace

class TestSoftItem : public QObject
{
    Q_OBJECT
private slots:
    void newRowOffersInstall();
    void setState_data();
    void setState();
    void busyStateThenIdleKeepsWhatTheTableLeaves_data();
    void busyStateThenIdleKeepsWhatTheTableLeaves();
    void actionKindTravelsWithTheButton_data();
    void actionKindTravelsWithTheButton();
    void buttonLookFollowsTheKind_data();
    void buttonLookFollowsTheKind();
    void rowButtonsReportTheEntry();
    void rowWithoutEntryReportsNothing();
    void sizeText_data();
    void sizeText();
    void setSoftwareFillsTheRow();
    void serverTextShownAsItStands_data();
    void serverTextShownAsItStands();
    void longDescriptionIsElided();
    void descriptionFollowsTheLabelWidth();
    void descriptionIsMeasuredAgainOnEachChange_data();
    void descriptionIsMeasuredAgainOnEachChange();
    void titleTakesTheRoomItHas_data();
    void titleTakesTheRoomItHas();
    void badgeShowsItsWholeText_data();
    void badgeShowsItsWholeText();
    void rowShowsTheTipOfThePartUnderTheMouse_data();
    void rowShowsTheTipOfThePartUnderTheMouse();
    void officialSiteOpensOnlyWebPages_data();
    void officialSiteOpensOnlyWebPages();
    void iconFormatComesFromTheContent();
    void unreadableIconShowsTheDefault_data();
    void unreadableIconShowsTheDefault();
    void iconFollowsTheFileOnEachCall();
    void iconOnlyFromAFileOfOurOwn_data();
    void iconOnlyFromAFileOfOurOwn();
    void progressAcceptsOnlyPercentages_data();
    void progressAcceptsOnlyPercentages();
};

void TestSoftItem::newRowOffersInstall()
{
    SoftItem item;
    RowParts parts(item);
    QVERIFY(parts.spacer);
    QCOMPARE(parts.action->text(), QStringLiteral("安装"));
    // The kind lives in the SoftFuncBtn property, which is what the style-sheet selectors in
    // buttonLookFollowsTheKind match on.
    QCOMPARE(parts.action->property("SoftFuncBtn").toString(), QStringLiteral("install"));
    QCOMPARE(parts.status->text(), QString());
    // 110000 means only the action button and the spacer are visible.
    QCOMPARE(parts.shown(), QStringLiteral("110000"));
    QVERIFY(parts.site->isHidden());
    QCOMPARE(parts.progress->minimum(), 0);
    QCOMPARE(parts.progress->maximum(), 100);
}

void TestSoftItem::setState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("shown");   // action, spacer, progress, continue, pause, stop
    QTest::addColumn<QString>("enabled"); // continue, pause, stop
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("kind");

    // Every case starts from an installing row of the update kind whose
    // status reads "something", so that what a state leaves alone shows.
    QTest::newRow("0 install") << 0 << "110000" << "111" << "" << "install";
    QTest::newRow("1 run") << 1 << "110000" << "111" << "something" << "run";
    QTest::newRow("2 update") << 2 << "110000" << "111" << "something" << "update";
    // Paused shows continue where downloading shows pause; both keep stop visible.
    QTest::newRow("3 paused") << 3 << "001101" << "111" << QStringLiteral("暂停下载") << "update";
    QTest::newRow("4 downloading") << 4 << "001011" << "111" << QStringLiteral("正在下载") << "update";
    // Downloaded returns to the idle look and enables continue and pause, but leaves stop as the
    // installing start left it, disabled, hence 110.
    QTest::newRow("5 downloaded") << 5 << "110000" << "110" << "" << "update";
    QTest::newRow("6 installing") << 6 << "001011" << "000" << QStringLiteral("正在安装") << "update";
    // Values the enum does not name get the busy look with every button disabled and the status
    // text untouched.
    QTest::newRow("7 unknown") << 7 << "001011" << "000" << "something" << "update";
    QTest::newRow("-1 unknown") << -1 << "001011" << "000" << "something" << "update";
}

void TestSoftItem::setState()
{
    QFETCH(int, state);
    QFETCH(QString, shown);
    QFETCH(QString, enabled);
    QFETCH(QString, status);
    QFETCH(QString, kind);

    SoftItem item;
    RowParts parts(item);
    // Starting point: busy look of an installer, update kind, a status text.
    item.setState(SoftItem::Update);
    // Update first, so the kind column reveals which states overwrite the kind; Installing then
    // gives the busy look with all three buttons disabled.
    item.setState(SoftItem::Installing);
    // The marker text is written after setState, so the final status shows whether the state under
    // test touched it.
    parts.status->setText(QStringLiteral("something"));
    QCOMPARE(parts.shown(), QStringLiteral("001011"));
    QCOMPARE(parts.enabled(), QStringLiteral("000"));

    // Raw ints, including 7 and -1, are cast to State to reach the branch for values the enum does
    // not name.
    item.setState(static_cast<SoftItem::State>(state));

    QCOMPARE(parts.shown(), shown);
    QCOMPARE(parts.enabled(), enabled);
    QCOMPARE(parts.status->text(), status);
    QCOMPARE(parts.action->property("SoftFuncBtn").toString(), kind);
}

void TestSoftItem::busyStateThenIdleKeepsWhatTheTableLeaves_data()
{
    QTest::addColumn<int>("idle");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("enabled");

    // After a download the status text stays for run and update, goes for
    // install and downloaded; only "downloaded" leaves the stop button as is.
    QTest::newRow("install") << 0 << "" << "111";
    QTest::newRow("run") << 1 << QStringLiteral("正在下载") << "111";
    QTest::newRow("update") << 2 << QStringLiteral("正在下载") << "111";
    // Stop stays enabled here because Downloading enabled it. Starting from Installing, the same
    // state leaves stop at 0, as in setState_data.
    QTest::newRow("downloaded") << 5 << "" << "111";
}

void TestSoftItem::busyStateThenIdleKeepsWhatTheTableLeaves()
{
    QFETCH(int, idle);
    QFETCH(QString, status);
    QFETCH(QString, enabled);

    SoftItem item;
    RowParts parts(item);
    // Downloading sets its status text and enables all three buttons before each idle state is
    // applied.
    item.setState(SoftItem::Downloading);
    item.setState(static_cast<SoftItem::State>(idle));
    QCOMPARE(parts.status->text(), status);
    QCOMPARE(parts.enabled(), enabled);
    QCOMPARE(parts.shown(), QStringLiteral("110000"));
}

void TestSoftItem::actionKindTravelsWithTheButton_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("carried");

    // carried is the State the click signal must deliver: the kind the button holds after both
    // setActionType calls.
    QTest::newRow("install") << 0 << "install" << QStringLiteral("安装") << 0;
    QTest::newRow("run") << 1 << "run" << QStringLiteral("运行") << 1;
    QTest::newRow("update") << 2 << "update" << QStringLiteral("更新") << 2;
    // Other kinds leave the button as it was (here: run).
    QTest::newRow("paused is no kind") << 3 << "run" << QStringLiteral("运行") << 1;
    QTest::newRow("installing is no kind") << 6 << "run" << QStringLiteral("运行") << 1;
}

void TestSoftItem::actionKindTravelsWithTheButton()
{
    QFETCH(int, kind);
    QFETCH(QString, property);
    QFETCH(QString, text);
    QFETCH(int, carried);

    Software entry;
    SoftItem item;
    RowParts parts(item);
    item.setSoftware(&entry);
    // Run first gives a known kind, which the rows that pass a non-kind state must keep.
    item.setActionType(SoftItem::Run);
    item.setActionType(static_cast<SoftItem::State>(kind));
    QCOMPARE(parts.action->property("SoftFuncBtn").toString(), property);
    QCOMPARE(parts.action->text(), text);

    // The signal carries the kind as its first argument and the entry pointer as its second.
    QSignalSpy spy(&item, &SoftItem::actionButtonClicked);
    QTest::mouseClick(parts.action, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<SoftItem::State>(), static_cast<SoftItem::State>(carried));
    QCOMPARE(spy.at(0).at(1).value<Software*>(), &entry);
}

// The button's look comes from the style sheet by its kind, whether the kind
// is set before the row is first shown or after.
void TestSoftItem::buttonLookFollowsTheKind_data()
{
    QTest::addColumn<QList<int>>("before"); // kinds set before the row is shown
    QTest::addColumn<QList<int>>("after");  // and after
    QTest::addColumn<QColor>("colour");

    // These match #102030 and #405060 in the style sheet below.
    const QColor install(0x10, 0x20, 0x30);
    const QColor run(0x40, 0x50, 0x60);
    QTest::newRow("new row") << QList<int>{} << QList<int>{} << install;
    QTest::newRow("run before shown") << QList<int>{SoftItem::Run} << QList<int>{} << run;
    QTest::newRow("run once shown") << QList<int>{} << QList<int>{SoftItem::Run} << run;
    QTest::newRow("run, then install again once shown")
        << QList<int>{SoftItem::Run} << QList<int>{SoftItem::Install} << install;
    // Update shares the run colour in the sheet. Setting the same kind twice after the row is
    // shown must still leave the button styled.
    QTest::newRow("same kind again once shown")
        << QList<int>{SoftItem::Update} << QList<int>{SoftItem::Update, SoftItem::Update} << run;
    // Downloading and Downloaded are not kinds, so the run look set before showing must survive
    // them.
    QTest::newRow("busy states keep the kind")
        << QList<int>{SoftItem::Run} << QList<int>{SoftItem::Downloading, SoftItem::Downloaded} << run;
}

void TestSoftItem::buttonLookFollowsTheKind()
{
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(QColor, colour);

    // The application style sheet is global, so it is saved here and restored after the inner
    // scope has destroyed the row.
    const QString previous = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QPushButton[SoftFuncBtn=\"install\"] { color: #102030; }"
                                       "QPushButton[SoftFuncBtn=\"run\"], QPushButton[SoftFuncBtn=\"update\"]"
                                       " { color: #405060; }"));
    {
        SoftItem item;
        RowParts parts(item);
        for (int state : before)
            item.setState(static_cast<SoftItem::State>(state));
        item.resize(700, 63);
        // Style sheets are applied when the widget is polished; showing the row covers the case
        // where the kind is set afterwards.
        item.show();
        QVERIFY(QTest::qWaitForWindowExposed(&item));
        for (int state : after)
            item.setState(static_cast<SoftItem::State>(state));
        // The style sheet resolves into the palette, so ButtonText holds the colour its selector
        // chose. Qt does not restyle a widget on its own when a dynamic property changes, so this
        // also checks that the row refreshes the button after a kind change.
        QCOMPARE(parts.action->palette().color(QPalette::ButtonText), colour);
    }
    qApp->setStyleSheet(previous);
}

void TestSoftItem::rowButtonsReportTheEntry()
{
    Software entry;
    SoftItem item;
    RowParts parts(item);
    item.setSoftware(&entry);
    QSignalSpy continued(&item, &SoftItem::continueButtonClicked);
    QSignalSpy paused(&item, &SoftItem::pauseButtonClicked);
    QSignalSpy stopped(&item, &SoftItem::stopButtonClicked);
    QSignalSpy rowPressed(&item, &SoftItem::clicked);

    // Each state is set so the button being clicked is shown: Paused shows continue and stop,
    // Downloading shows pause.
    item.setState(SoftItem::Paused);
    QTest::mouseClick(parts.continueButton, Qt::LeftButton);
    QTest::mouseClick(parts.stop, Qt::LeftButton);
    item.setState(SoftItem::Downloading);
    QTest::mouseClick(parts.pause, Qt::LeftButton);

    QCOMPARE(continued.count(), 1);
    QCOMPARE(paused.count(), 1);
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(continued.at(0).at(0).value<Software*>(), &entry);
    QCOMPARE(paused.at(0).at(0).value<Software*>(), &entry);
    QCOMPARE(stopped.at(0).at(0).value<Software*>(), &entry);
    // The buttons keep their presses; a press on a passive part reaches the row.
    QCOMPARE(rowPressed.count(), 0);
    // The resize gives the layout real geometry, so the centre of sizeLabel is a meaningful point
    // inside the row where the press is delivered.
    item.resize(600, 63);
    QTest::mousePress(&item, Qt::LeftButton, Qt::NoModifier, parts.size->geometry().center());
    QCOMPARE(rowPressed.count(), 1);
}

void TestSoftItem::rowWithoutEntryReportsNothing()
{
    SoftItem item;
    RowParts parts(item);
    auto* entry = new Software;
    item.setSoftware(entry);
    delete entry; // the catalogue dropped it while the row still shows it
    QSignalSpy spy(&item, &SoftItem::actionButtonClicked);
    QTest::mouseClick(parts.action, Qt::LeftButton);
    // After the delete, software() reads null and the click emits nothing, rather than passing on
    // a dangling pointer.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(item.software(), nullptr);
}

void TestSoftItem::sizeText_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // Below 1073741824 bytes the size is given in MB with two decimals, otherwise in GB. 524288 /
    // 1048576 = 0.50MB; 1073741823 bytes is 1023.999999 MB, which rounds to 1024.00MB.
    QTest::newRow("nothing") << qint64(0) << "0.00MB";
    QTest::newRow("half a megabyte") << qint64(524288) << "0.50MB";
    QTest::newRow("one byte under a gigabyte") << qint64(1073741823) << "1024.00MB";
    QTest::newRow("a gigabyte") << qint64(1073741824) << "1.00GB";
    // 5368709120 does not fit in 32 bits, so the value must stay qint64 throughout; 5368709120 /
    // 1073741824 = 5.00GB.
    QTest::newRow("over 32 bits") << qint64(5368709120) << "5.00GB";
}

void TestSoftItem::sizeText()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);

    // Both the static function and the label filled by setSoftware are checked, so both must use
    // the same formatting.
    QCOMPARE(SoftItem::sizeText(bytes), text);
    Software entry;
    entry.size = bytes;
    SoftItem item;
    item.setSoftware(&entry);
    QCOMPARE(RowParts(item).size->text(), text);
}

void TestSoftItem::setSoftwareFillsTheRow()
{
    Software entry;
    entry.setName(QStringLiteral("Editor"));
    entry.setVersion(QStringLiteral("2.1"));
    // The leading spaces and trailing newline must be trimmed for both the label and the row's
    // tooltip.
    entry.setDescription(QStringLiteral("  A small editor.\n"));
    entry.setWebsite(QStringLiteral("http://example.org/editor"));
    SoftItem item;
    RowParts parts(item);

    item.setSoftware(&entry);
    QCOMPARE(item.findChild<QLabel*>(QStringLiteral("nameLabel"))->text(), QStringLiteral("Editor"));
    QCOMPARE(item.findChild<QLabel*>(QStringLiteral("versionLabel"))->text(), QStringLiteral("2.1"));
    QCOMPARE(parts.description->text(), QStringLiteral("A small editor."));
    QCOMPARE(item.toolTip(), QStringLiteral("A small editor."));
    QVERIFY(!parts.site->isHidden());
    QCOMPARE(parts.site->text(), QStringLiteral("官网"));

    // A refill with an entry that has no site hides the link again.
    Software other;
    // A default Software has an empty website, so the link hides and website() reads empty.
    item.setSoftware(&other);
    QVERIFY(parts.site->isHidden());
    QCOMPARE(item.website(), QString());
}

// Text from the server that looks like markup is read as it stands.
void TestSoftItem::serverTextShownAsItStands_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tags") << QStringLiteral("<i>斜体</i>");
    QTest::newRow("entity") << QStringLiteral("<b>A &amp; B</b>");
    QTest::newRow("break") << QStringLiteral("一<br>二");
}

void TestSoftItem::serverTextShownAsItStands()
{
    QFETCH(QString, text);
    Software entry;
    entry.setName(text);
    entry.setVersion(text);
    entry.setDescription(text);
    SoftItem item;
    item.setSoftware(&entry);
    // Equality with the raw input means the tags, the entity and the break are displayed literally
    // rather than rendered.
    QCOMPARE(shownText(item.findChild<QLabel*>(QStringLiteral("nameLabel"))), text);
    QCOMPARE(shownText(item.findChild<QLabel*>(QStringLiteral("versionLabel"))), text);
    QCOMPARE(shownText(RowParts(item).description), text);
    QCOMPARE(shownToolTip(&item), text);
}

void TestSoftItem::longDescriptionIsElided()
{
    SoftItem item;
    RowParts parts(item);
    // 200 copies of "word " give 999 characters after the trim, far wider than descriptionWidth.
    const QString text = QStringLiteral("word ").repeated(200).trimmed();
    // The tab and the trailing spaces are added so the tooltip check shows they were trimmed.
    item.setDescription(QStringLiteral("\t") + text + QStringLiteral("  "));

    const QString shown = parts.description->text();
    // U+2026 is the single-character ellipsis that marks elided text.
    QVERIFY(shown.endsWith(QChar(0x2026)));
    // This row was never shown, so its width bound is the static descriptionWidth.
    QVERIFY(QFontMetrics(parts.description->font()).horizontalAdvance(shown) <= SoftItem::descriptionWidth);
    QCOMPARE(item.toolTip(), text);
}

// The text fits the width the label really has, with the ellipsis in view,
// and follows it when the row is resized.
void TestSoftItem::descriptionFollowsTheLabelWidth()
{
    SoftItem item;
    RowParts parts(item);
    const QString text = longDescription();
    // 420 pixels is narrow enough that the label ends up below descriptionWidth, which the next
    // assertions check.
    QVERIFY(showDescribedRow(item, text, 420));

    const QFontMetrics metrics(parts.description->font());
    QString narrow;
    // QTRY is needed because re-elision may wait for resize events. The assignment inside the
    // condition keeps the last text read for the later checks.
    QTRY_VERIFY((narrow = parts.description->text()).endsWith(QChar(0x2026))
                && metrics.horizontalAdvance(narrow) <= parts.description->contentsRect().width());
    QVERIFY(parts.description->contentsRect().width() < SoftItem::descriptionWidth);
    // chopped(1) drops the ellipsis; what remains must be a prefix of the full text.
    QVERIFY(text.startsWith(narrow.chopped(1)));

    item.resize(900, 80);
    // The wider row must show more characters than the narrow one did.
    QTRY_VERIFY(parts.description->text().size() > narrow.size());
    const QString wide = parts.description->text();
    QVERIFY(wide.endsWith(QChar(0x2026)));
    // Even when the label is wider, the text stays within descriptionWidth.
    QVERIFY(metrics.horizontalAdvance(wide) <= qMin(parts.description->contentsRect().width(), int(SoftItem::descriptionWidth)));
    QVERIFY(text.startsWith(wide.chopped(1)));
    QCOMPARE(item.toolTip(), text);
}

// A row filled again shows what it now holds, measured with the label's
// current font and width.
void TestSoftItem::descriptionIsMeasuredAgainOnEachChange_data()
{
    QTest::addColumn<QString>("next");    // the next description
    QTest::addColumn<int>("pointSize");   // the label's next font size, 0: unchanged

    const QString other = QStringLiteral("另一款软件的说明文字，比上一款的更长一些。").repeated(8);
    QTest::newRow("other long text") << other << 0;
    QTest::newRow("short text") << QStringLiteral("短") << 0;
    // An empty next means the first text stays and only the font changes.
    QTest::newRow("same text, larger font") << QString() << 20;
    QTest::newRow("other text, larger font") << other << 20;
}

void TestSoftItem::descriptionIsMeasuredAgainOnEachChange()
{
    QFETCH(QString, next);
    QFETCH(int, pointSize);

    SoftItem item;
    RowParts parts(item);
    const QString first = longDescription();
    QVERIFY(showDescribedRow(item, first, 600));
    QTRY_VERIFY(parts.description->text().endsWith(QChar(0x2026)));

    const QString expectedText = next.isEmpty() ? first : next;
    if (!next.isEmpty())
        item.setDescription(next);
    if (pointSize > 0) {
        QFont font = parts.description->font();
        font.setPointSize(pointSize);
        parts.description->setFont(font);
    }
    const QFontMetrics metrics(parts.description->font());
    // The expected width is the smaller of the label's width and descriptionWidth, the same bound
    // the row must apply.
    const int width = qMin(parts.description->contentsRect().width(), int(SoftItem::descriptionWidth));
    // elidedText is computed here with the current metrics, so the row must re-measure after a
    // text change or a font change.
    QTRY_COMPARE(parts.description->text(), metrics.elidedText(expectedText, Qt::ElideRight, width));
    QCOMPARE(item.toolTip(), expectedText);
}

// The name and the version give way before the buttons do: elided at the
// right in a narrow row, whole in a wide one, and the version and the site
// link follow the name without a gap.
void TestSoftItem::titleTakesTheRoomItHas_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("nameElided");
    QTest::addColumn<bool>("versionElided");

    const QString longName = QStringLiteral("青鸟聊天").repeated(30) + QStringLiteral(" Internationalization").repeated(8);
    const QString longVersion = QStringLiteral("2024.06.02-nightly-build-").repeated(8);
    QTest::newRow("short name") << "Editor" << "2.1" << 700 << int(SoftItem::Install) << false << false;
    QTest::newRow("long name") << longName << "2.1" << 700 << int(SoftItem::Install) << true << false;
    // The busy state shows a different set of buttons, which must still leave the name its room.
    QTest::newRow("long name, busy") << longName << "2.1" << 700 << int(SoftItem::Downloading) << true << false;
    // At 4000 pixels the long name fits whole.
    QTest::newRow("long name, wide row") << longName << "2.1" << 4000 << int(SoftItem::Install) << false << false;
    QTest::newRow("long version") << "Editor" << longVersion << 700 << int(SoftItem::Install) << false << true;
    QTest::newRow("both long") << longName << longVersion << 700 << int(SoftItem::Paused) << true << true;
}

void TestSoftItem::titleTakesTheRoomItHas()
{
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(int, width);
    QFETCH(int, state);
    QFETCH(bool, nameElided);
    QFETCH(bool, versionElided);

    Software entry;
    entry.setName(name);
    entry.setVersion(version);
    entry.setWebsite(QStringLiteral("https://example.org/"));
    entry.setDescription(QStringLiteral("说明"));
    SoftItem item;
    RowParts parts(item);
    item.setSoftware(&entry);
    item.setState(SoftItem::State(state));
    QVERIFY(showDescribedRow(item, entry.description(), width));
    auto* nameLabel = item.findChild<QLabel*>(QStringLiteral("nameLabel"));
    auto* versionLabel = item.findChild<QLabel*>(QStringLiteral("versionLabel"));
    // On failure the message prints the actual minimum width; a hint wider than the row would mean
    // the layout cannot give the labels their room.
    QVERIFY2(item.minimumSizeHint().width() <= width, qPrintable(QString::number(item.minimumSizeHint().width())));
    // WA_Resized is set once the layout has sized the labels; processEvents then lets any queued
    // re-elision run.
    QTRY_VERIFY(nameLabel->testAttribute(Qt::WA_Resized) && versionLabel->testAttribute(Qt::WA_Resized));
    QCoreApplication::processEvents();

    const QList<QPair<QLabel*, QString>> labels{{nameLabel, name}, {versionLabel, version}};
    for (const auto& label : labels) {
        const bool elided = label.first == nameLabel ? nameElided : versionElided;
        const QString shown = label.first->text();
        QCOMPARE(shown.endsWith(QChar(0x2026)), elided);
        // An elided text, minus its ellipsis, must be a prefix of the full text; a whole one must
        // be the full text.
        QVERIFY(label.second.startsWith(elided ? shown.chopped(1) : shown));
        QVERIFY(QFontMetrics(label.first->font()).horizontalAdvance(shown) <= label.first->contentsRect().width());
        QCOMPARE(label.first->toolTip(), label.second);
    }
    // right() + 1 is the first pixel after the name, so the version must start exactly there, with
    // no gap.
    QCOMPARE(versionLabel->x(), nameLabel->geometry().right() + 1);
    QCOMPARE(parts.site->x(), versionLabel->geometry().right() + 1);
    // Every visible button must end inside the row, even when the labels are long.
    for (QPushButton* button : item.findChildren<QPushButton*>()) {
        if (button->isVisible())
            QVERIFY2(button->geometry().right() < item.width(), qPrintable(button->objectName()));
    }
}

// With the program's look, a badge beside the name shows its whole text, or
// its ellipsis whole, with as much of its colour right of the last glyph as
// left of the first (a glyph's bearing apart).
void TestSoftItem::badgeShowsItsWholeText_data()
{
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("version");

    for (const char* version : {"4.1.7", "1.0", "6.3.21", "2.6.42", "3.7.49", "5.9.63", "6.0.70", "1.2.84", "4.5.5"})
        QTest::newRow(version) << "versionLabel" << version;
    QTest::newRow("long version") << "versionLabel" << QStringLiteral("2024.06.02-nightly-build-").repeated(8);
    // The site link gets the same check as the version badge.
    QTest::newRow("official site") << "officalUrlLabel" << "4.1.7";
}

void TestSoftItem::badgeShowsItsWholeText()
{
    QFETCH(QString, badge);
    QFETCH(QString, version);

    // The row is checked under SoftManagerLook; the test fails at once if that look did not load.
    SoftManagerLook look;
    QVERIFY(look.loaded());
    Software entry;
    entry.setName(QStringLiteral("青鸟聊天"));
    entry.setVersion(version);
    entry.setWebsite(QStringLiteral("https://example.org/"));
    entry.setDescription(QStringLiteral("青鸟聊天：聊天工具类的示例软件。"));
    SoftItem item;
    item.setSoftware(&entry);
    QVERIFY(showDescribedRow(item, entry.description(), 700));
    auto* label = item.findChild<QLabel*>(badge);
    QTRY_VERIFY(label->isVisible() && label->testAttribute(Qt::WA_Resized));
    QCoreApplication::processEvents();

    // Per the failure message, room.left and room.right count pixels of badge colour left and
    // right of the text. The right side may fall one pixel short for a glyph's bearing: left 6
    // with right 5 passes, with right 4 it fails.
    const TextRoom room = textRoom(&item, label);
    QVERIFY2(room.left > 0 && room.right >= room.left - 1,
             qPrintable(QStringLiteral("%1: %2 px left of the text, %3 px right")
                            .arg(label->text()).arg(room.left).arg(room.right)));
}

// The labels let the mouse through, so the row shows the tip of the part
// under the mouse: the name's, the version's, elsewhere the description's.
void TestSoftItem::rowShowsTheTipOfThePartUnderTheMouse_data()
{
    // addRowTipColumns adds the columns that each row fills with a label's object name and the tip
    // expected over it.
    addRowTipColumns();
    QTest::newRow("name") << "nameLabel" << "<b>Editor</b> & more";
    QTest::newRow("version") << "versionLabel" << "2.1 <beta>";
    QTest::newRow("description") << "descriptionLabel" << "说明";
    // The size label has no tip of its own, so the description's tip is expected there.
    QTest::newRow("size") << "sizeLabel" << "说明";
}

void TestSoftItem::rowShowsTheTipOfThePartUnderTheMouse()
{
    Software entry;
    // Markup and an ampersand in the name and version check that the tips show them as plain text.
    entry.setName(QStringLiteral("<b>Editor</b> & more"));
    entry.setVersion(QStringLiteral("2.1 <beta>"));
    entry.setDescription(QStringLiteral("说明"));
    SoftItem item;
    item.setSoftware(&entry);
    verifyRowTip(&item, QSize(700, 80));
}

void TestSoftItem::officialSiteOpensOnlyWebPages_data()
{
    QTest::addColumn<QString>("website");
    QTest::addColumn<bool>("opened");

    QTest::newRow("http") << "http://example.org/" << true;
    QTest::newRow("https") << "https://example.org/a?b=c" << true;
    // file and mailto URLs must not be opened even though the entry names them.
    QTest::newRow("local program") << "file:///usr/bin/xterm" << false;
    QTest::newRow("other handler") << "mailto:someone@example.org" << false;
}

void TestSoftItem::officialSiteOpensOnlyWebPages()
{
    QFETCH(QString, website);
    QFETCH(bool, opened);

    UrlCatcher catcher;
    // Handlers are registered for all four schemes, so any attempt to open the URL reaches the
    // catcher rather than the desktop.
    const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                              QStringLiteral("mailto")};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    Software entry;
    entry.setWebsite(website);
    SoftItem item;
    item.setSoftware(&entry);
    QTest::mouseClick(RowParts(item).site, Qt::LeftButton);

    // Handlers are removed before the comparisons, so a failing QCOMPARE does not leave them
    // registered for later tests.
    for (const QString& scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(catcher.urls.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(catcher.urls.first(), QUrl(website));
}

void TestSoftItem::iconFormatComesFromTheContent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(20, 20, QImage::Format_ARGB32);
    picture.fill(QColor(Qt::red));
    // The .zv suffix is not an image format, so the loader must recognise PNG from the file's
    // bytes.
    const QString path = dir.filePath(QStringLiteral("17.png.zv"));
    QVERIFY(picture.save(path, "PNG"));

    SoftItem item;
    item.setIcon(path);
    const QImage shown = RowParts(item).icon->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(shown.size(), QSize(20, 20));
    QCOMPARE(QColor(shown.pixel(5, 5)), QColor(Qt::red));
}

void TestSoftItem::unreadableIconShowsTheDefault_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("not a picture") << QByteArray("<html>404</html>");
    // A picture header cut off after 16 bytes.
    QTest::newRow("cut off picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // A few kilobytes that would decode to 64 MB.
    QImage huge(4096, 4096, QImage::Format_Mono);
    // A one-bit picture filled with a single value compresses to a few kilobytes, which the size
    // check below confirms.
    huge.fill(0);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && huge.save(&buffer, "PNG"));
    QVERIFY(png.size() < 100 * 1024);
    QTest::newRow("4096 x 4096 pixels") << png;
}

void TestSoftItem::unreadableIconShowsTheDefault()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("3.png"));
    // An empty content means no file is written at all.
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    SoftItem item;
    item.setIcon(path);
    // Compared premultiplied, as a pixmap keeps it.
    const QImage expected = defaultIcon().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // An empty expected image would make every comparison meaningless, so the resource must load.
    QVERIFY(!expected.isNull());
    QCOMPARE(RowParts(item).icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(expected.format()), expected);
}

void TestSoftItem::iconOnlyFromAFileOfOurOwn_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a picture elsewhere") << "link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("picture past 1 MiB") << "oversized";
}

// The icon cache holds our own files: a link there is not followed, a FIFO
// never holds up the window, and nothing is read past the icon bound.
void TestSoftItem::iconOnlyFromAFileOfOurOwn()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("3.png"));
    QImage red(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    std::unique_ptr<FifoWatchdog> watchdog;
    if (kind == QLatin1String("link")) {
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.png"));
        QVERIFY(red.save(elsewhere, "PNG"));
        // A link in the icon directory pointing to a readable red picture; the row must not follow
        // it.
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == QLatin1String("fifo")) {
        // Skipped where mkfifo is not available, since there is no FIFO to test then.
        if (!makeFifo(path))
            QSKIP("mkfifo is not available");
        // The watchdog is armed before setIcon; disarm() returning true, as the message below
        // says, means the row waited for a writer.
        watchdog.reset(new FifoWatchdog(path));
    } else {
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && red.save(&buffer, "PNG"));
        // The picture still decodes, because the reader stops at IEND, so only a bound on the
        // bytes read can refuse it.
        png.append(QByteArray(1024 * 1024, '\0')); // a PNG reader stops at IEND
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
    }

    SoftItem item;
    item.setIcon(path);
    if (watchdog)
        QVERIFY2(!watchdog->disarm(), "the row waited for a writer of the FIFO");
    const QImage expected = defaultIcon().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // All three kinds must end with the default icon.
    QCOMPARE(RowParts(item).icon->pixmap(Qt::ReturnByValue).toImage().convertToFormat(expected.format()), expected);
}

// Icons are read from their file on every call: a file replaced at the same
// path shows its new picture, and a row that showed the default icon shows
// a real one again.
void TestSoftItem::iconFollowsTheFileOnEachCall()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("5.png.zv"));
    const auto write = [&path](const QColor& colour, const QSize& size) {
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(colour);
        return picture.save(path, "PNG");
    };
    // The fallback colour is the centre pixel of the default icon, the same spot iconColour
    // samples.
    const QColor fallback = QColor(defaultIcon().pixel(defaultIcon().width() / 2, defaultIcon().height() / 2));

    SoftItem item;
    QLabel* icon = RowParts(item).icon;
    QVERIFY(write(Qt::red, QSize(20, 20)));
    item.setIcon(path);
    QCOMPARE(iconColour(icon), QColor(Qt::red));

    // Same path, same size, new picture.
    QVERIFY(write(Qt::blue, QSize(20, 20)));
    // Same path and size, so a cache keyed on those would still show red.
    item.setIcon(path);
    QCOMPARE(iconColour(icon), QColor(Qt::blue));

    QVERIFY(QFile::remove(path));
    // Once the file is removed, and again for an empty path, the row must show the default icon.
    item.setIcon(path);
    QCOMPARE(iconColour(icon), fallback);
    item.setIcon(QString());
    QCOMPARE(iconColour(icon), fallback);

    QVERIFY(write(Qt::green, QSize(32, 32)));
    item.setIcon(path);
    QCOMPARE(iconColour(icon), QColor(Qt::green));
    // The new 32 x 32 size shows the pixmap was rebuilt from the new file, not rescaled from an
    // older one.
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
}

void TestSoftItem::progressAcceptsOnlyPercentages_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("100 fills the bar") << 100 << 100;
    // 42 is set first, so out-of-range values show as 42, left unchanged.
    QTest::newRow("101 is ignored") << 101 << 42;
    QTest::newRow("-1 (size unknown) is ignored") << -1 << 42;
}

void TestSoftItem::progressAcceptsOnlyPercentages()
{
    QFETCH(int, value);
    QFETCH(int, shown);
    SoftItem item;
    item.on_processValue_set(42);
    item.on_processValue_set(value);
    QCOMPARE(RowParts(item).progress->value(), shown);
    // A state change leaves the value alone.
    item.setState(SoftItem::Install);
    item.setState(SoftItem::Downloading);
    QCOMPARE(RowParts(item).progress->value(), shown);
}

// QTEST_MAIN supplies a main that creates the QApplication, which the widgets and the qApp style
// sheet need.
QTEST_MAIN(TestSoftItem)
#include "tst_softitem.moc"
