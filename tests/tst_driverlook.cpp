// The driver tool's page under its real stylesheet: the sizes, column widths
// and colours the stylesheet gives must reach the widgets the code builds.

#include "backupitem.h"
#include "backupwidget.h"
#include "driverinfo.h"
#include "zvtreewidget.h"
#include "zvcore/core/configure.h"
#include "zvcore/core/stylesheets.h"
#include "support/csswarnings.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestDriverLook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageAndRowSizes();
    void columnsAndGreyTexts();
    void actionButtonBorderFollowsState();
    void linksLookLikeLinks();
    void stylesheetReadsWithoutWarnings();

private:
    DriverInfo* addDriver(const QString& desc, const QString& type);
    static QColor topBorder(QWidget* button);

    QTemporaryDir m_dir;
    BackupWidget* m_page = nullptr;
    QObject m_owner;
    QList<DriverInfo*> m_drivers;
};

void TestDriverLook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZV_CONFIG_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("zvcore.ini"))));
    qputenv("ZV_PROGRAM_DIR", QFile::encodeName(m_dir.path()));
    QFile qss(QStringLiteral("://qss/common.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(ZVCore::Stylesheets::initial + QString::fromUtf8(qss.readAll()));
}

void TestDriverLook::init()
{
    ZVCore::Configure::setDriverBackupPath(m_dir.filePath(QStringLiteral("backup")));
    m_page = new BackupWidget;
    addDriver(QStringLiteral("Zen Graphics Adapter"), QStringLiteral("Display"));
    addDriver(QStringLiteral("Clear Audio HD"), QStringLiteral("MEDIA"));
    m_page->recount();
    m_page->expandCategories();
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page));
}

void TestDriverLook::cleanup()
{
    delete m_page;
    m_page = nullptr;
    qDeleteAll(m_drivers);
    m_drivers.clear();
}

DriverInfo* TestDriverLook::addDriver(const QString& desc, const QString& type)
{
    auto* info = new DriverInfo(&m_owner);
    info->setDriverDesc(desc);
    info->setDriverType(type);
    info->setInfPath(QStringLiteral("oem%1.inf").arg(m_drivers.size()));
    info->setDriverVersion(QStringLiteral("27.20.100.9316"));
    info->setDriverDate(QStringLiteral("3-15-2023"));
    info->setDriverGuid(QStringLiteral("guid\\%1").arg(m_drivers.size(), 4, 10, QLatin1Char('0')));
    m_drivers.append(info);
    m_page->addDriverItem(info);
    return info;
}

// Every rule as Qt 5 reads it: the sheet set anew, every widget of the page
// polished and drawn, also in its hover look.
void TestDriverLook::stylesheetReadsWithoutWarnings()
{
    CssWarnings warnings;
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    qApp->setStyleSheet(sheet);
    QVERIFY(!m_page->findChildren<BackupItem*>().isEmpty());
    for (QWidget* widget : m_page->findChildren<QWidget*>()) {
        widget->grab();
        widget->setAttribute(Qt::WA_UnderMouse, true);
        widget->grab();
        widget->setAttribute(Qt::WA_UnderMouse, false);
    }
    QCOMPARE(warnings.messages(), QStringList());
}

QColor TestDriverLook::topBorder(QWidget* button)
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, 0);
}

void TestDriverLook::pageAndRowSizes()
{
    QCOMPARE(m_page->size(), QSize(900, 530));
    auto* tree = m_page->findChild<ZVTreeWidget*>();
    QVERIFY(tree);
    int rows = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (top->isHidden())
            continue;
        QList<QTreeWidgetItem*> items{top};
        for (int c = 0; c < top->childCount(); ++c)
            items << top->child(c);
        for (QTreeWidgetItem* item : items) {
            QCOMPARE(tree->visualItemRect(item).height(), 38);
            ++rows;
        }
    }
    QVERIFY(rows >= 4); // two categories with a driver each
}

void TestDriverLook::columnsAndGreyTexts()
{
    auto* row = m_page->findChild<BackupItem*>(QStringLiteral("childItem"));
    QVERIFY(row);
    const struct { const char* name; int width; } columns[] = {
        {"childNameLabel", 350}, {"versionLabel", 140}, {"dateLabel", 100}};
    for (const auto& column : columns) {
        auto* label = row->findChild<QLabel*>(QLatin1String(column.name));
        QVERIFY2(label, column.name);
        QCOMPARE(label->width(), column.width);
    }
    for (const char* name : {"versionLabel", "dateLabel", "backupStateLabel"}) {
        auto* label = row->findChild<QLabel*>(QLatin1String(name));
        QVERIFY2(label, name);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(QStringLiteral("#666666")));
    }
    auto* category = m_page->findChild<BackupItem*>(QStringLiteral("parentItem"));
    QVERIFY(category);
    auto* icon = category->findChild<QLabel*>(QStringLiteral("parentIconLabel"));
    QVERIFY(icon);
    QCOMPARE(icon->contentsRect().size(), QSize(32, 32)); // beside its 5 px margin
    QVERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
}

void TestDriverLook::actionButtonBorderFollowsState()
{
    DriverInfo* info = m_drivers.first();
    BackupItem* row = nullptr;
    for (BackupItem* r : m_page->findChildren<BackupItem*>(QStringLiteral("childItem")))
        if (r->findChild<QLabel*>(QStringLiteral("childNameLabel"))->text() == info->driverDesc())
            row = r;
    QVERIFY(row);
    auto* button = row->findChild<QToolButton*>(QStringLiteral("actionButton"));
    QVERIFY(button);
    QCOMPARE(topBorder(button), QColor(QStringLiteral("#7cce80")));
    m_page->setItemState(info, BackupItem::BackedUp);
    QCOMPARE(topBorder(button), QColor(QStringLiteral("#3c9ec3")));
    m_page->setItemState(info, BackupItem::NotBackedUp);
    QCOMPARE(topBorder(button), QColor(QStringLiteral("#7cce80")));
}

void TestDriverLook::linksLookLikeLinks()
{
    QList<QToolButton*> links{m_page->findChild<QToolButton*>(QStringLiteral("setPathButton"))};
    links << m_page->findChild<BackupItem*>(QStringLiteral("childItem"))->findChild<QToolButton*>(QStringLiteral("deleteButton"));
    for (QToolButton* link : links) {
        QVERIFY(link);
        QCOMPARE(link->palette().color(QPalette::ButtonText), QColor(QStringLiteral("#007aa8")));
        // No frame: the top edge shows the background, not a border line.
        QVERIFY(topBorder(link) != QColor(QStringLiteral("#dddddd")));
    }
}

QTEST_MAIN(TestDriverLook)
#include "tst_driverlook.moc"
