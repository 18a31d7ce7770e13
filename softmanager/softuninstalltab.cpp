#include "softuninstalltab.h"

#include "softlistview.h"
#include "softthread.h"
#include "titlelabel.h"
#include "uninstallsoftitem.h"
#include "uninstalltabheaderlabel.h"
#include "uninstalltaskthread.h"
#include "zvcore/core/stylesheets.h"

#include <QCoreApplication>
#include <QSet>
#include <QVariant>
#include <QVBoxLayout>

#include <algorithm>

bool softwareNameLessThan(ZVModel::Software* a, ZVModel::Software* b)
{
    return a->name().toLower() < b->name().toLower();
}

SoftUninstallTab::SoftUninstallTab(QWidget* parent)
    : QWidget(parent)
    , titleLabel(new TitleLabel(nullptr))
    , softListView(new SoftListView(nullptr))
{
    connect(titleLabel, &TitleLabel::refreshButtonClicked, this, &SoftUninstallTab::refreshData);
    connect(titleLabel, &TitleLabel::backButtonClicked, this, &SoftUninstallTab::on_backButton_clicked);
    softListView->setHeaderWidget(new UninstallTabHeaderLabel(nullptr));
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleLabel);
    layout->addWidget(softListView);
}

SoftUninstallTab::~SoftUninstallTab()
{
    // The uninstallers run on; only the waits for them end.
    for (const QPointer<UninstallTaskThread>& task : qAsConst(uninstallTasks)) {
        if (!task)
            continue;
        task->abandon();
        task->wait();
        delete task.data();
    }
    if (scanThread) {
        // The scan ends on its own, without waiting for Wine; what it finds
        // is freed there.
        scanThread->abandon();
        disconnect(scanThread, nullptr, this, nullptr);
        connect(scanThread, &ZVThread::SoftThread::on_uninstllsoftlist_result, scanThread,
                [](QList<Software*> list) { qDeleteAll(list); }, Qt::DirectConnection);
    }
    qDeleteAll(softwareList);
}

void SoftUninstallTab::setLoadingTitle()
{
    titleLabel->setTitle(QString(), QStringLiteral("正在获取本机安装列表..."), QString(), QString());
}

void SoftUninstallTab::refreshData()
{
    softListView->setLoading(true);
    titleLabel->setRefreshEnabled(false);
    setLoadingTitle();
    loadUninstallList();
}

void SoftUninstallTab::loadUninstallList()
{
    emit loadingData(true);
    // The window goes on while the scan runs; a scan under way brings the
    // list asked for.
    if (scanThread)
        return;
    auto* thread = new ZVThread::SoftThread(nullptr);
    scanThread = thread;
    qRegisterMetaType<QList<ZVModel::Software*>>("QList<Software*>");
    connect(thread, &ZVThread::SoftThread::on_uninstllsoftlist_result, this, &SoftUninstallTab::on_uninstllsoftlist_result);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->startUninstallScan();
}

void SoftUninstallTab::on_uninstllsoftlist_result(QList<Software*> list)
{
    // The scan's result: the next refresh starts a new scan.
    if (scanThread && sender() == scanThread)
        scanThread.clear();
    setLoadingTitle();
    softListView->setLoading(true);
    softListView->setListUpdatesEnabled(false);
    itemMap.clear();
    std::sort(list.begin(), list.end(), softwareNameLessThan);

    QList<Software*> previous;
    if (searching) {
        titleLabel->on_backButton_visible(true);
        titleLabel->setRefreshVisible(false);
    } else {
        previous = softwareList;
        softwareList.clear();
        titleLabel->on_backButton_visible(false);
        titleLabel->setRefreshVisible(true);
    }

    if (softListView->count() >= list.size())
        softListView->removeLastItems(softListView->count() - list.size());
    for (int i = 0; i < list.size(); ++i) {
        QCoreApplication::processEvents();
        auto* item = qobject_cast<UnInstallSoftItem*>(softListView->itemAt(i));
        if (!item) {
            item = new UnInstallSoftItem(nullptr);
            connect(item, &UnInstallSoftItem::clicked, this, &SoftUninstallTab::on_softItem_clicked);
            connect(item, &UnInstallSoftItem::uninstallStarted, this, &SoftUninstallTab::on_softItem_uninstallStarted);
            softListView->addItem(item);
        }
        Software* entry = list.at(i);
        item->setSoftware(entry);
        item->setState(uninstallingCodes.contains(entry->productCode()) ? UnInstallSoftItem::Uninstalling
                                                                        : UnInstallSoftItem::Installed);
        item->setProperty("selected", false);
        ZVCore::Stylesheets::restyle(item);
        itemMap.insert(entry->id, item);
        if (!searching)
            softwareList.append(entry);
    }

    // Entries of the list this one replaced, now that no row shows them.
    if (!previous.isEmpty()) {
        const QSet<Software*> kept(softwareList.begin(), softwareList.end());
        for (Software* entry : previous) {
            if (!kept.contains(entry))
                delete entry;
        }
    }

    const QString count = QString::number(list.size());
    if (searching) {
        titleLabel->setRichTitle(QString(), QStringLiteral("一共为您找到"), count,
                                 QStringLiteral("款<b> ") + searchText.toHtmlEscaped() + QStringLiteral(" </b>相关软件"));
    } else {
        titleLabel->setTitle(QString(), QStringLiteral("您安装了"), count, QStringLiteral("款软件"));
    }
    titleLabel->setRefreshEnabled(true);
    softListView->setListUpdatesEnabled(true);
    softListView->setLoading(false);
    softListView->scrollToTop();
    searching = false;
    emit loadingData(false);
}

void SoftUninstallTab::on_searchUninstallSoft(QString text)
{
    searching = true;
    searchText = text;
    QList<Software*> found;
    for (Software* entry : softwareList) {
        if (entry->name().contains(text, Qt::CaseInsensitive))
            found.append(entry);
    }
    on_uninstllsoftlist_result(found);
}

void SoftUninstallTab::on_backButton_clicked()
{
    searching = false;
    on_uninstllsoftlist_result(softwareList);
}

void SoftUninstallTab::on_softItem_clicked()
{
    auto* clicked = qobject_cast<UnInstallSoftItem*>(sender());
    if (!clicked)
        return;
    for (UnInstallSoftItem* item : qAsConst(itemMap)) {
        if (item->property("selected").toBool()) {
            item->setProperty("selected", false);
            ZVCore::Stylesheets::restyle(item);
            break;
        }
    }
    clicked->setProperty("selected", true);
    ZVCore::Stylesheets::restyle(clicked);
}

void SoftUninstallTab::on_softItem_uninstallStarted(QString productCode, UninstallTaskThread* task)
{
    uninstallingCodes.insert(productCode);
    uninstallTasks.removeAll(nullptr);
    uninstallTasks.append(task);
    // From the runner itself: a search may delete the row that started it.
    connect(task, &UninstallTaskThread::uninstallTaskFinished, this,
            [this, productCode]() { on_uninstallTask_finished(productCode); }, Qt::QueuedConnection);
}

void SoftUninstallTab::on_uninstallTask_finished(QString productCode)
{
    uninstallingCodes.remove(productCode);
    // The row that started it may show another program by now, or be gone.
    for (UnInstallSoftItem* item : qAsConst(itemMap)) {
        if (item->software() && item->software()->productCode() == productCode
            && item->state() == UnInstallSoftItem::Uninstalling)
            item->checkUninstalled();
    }
}
