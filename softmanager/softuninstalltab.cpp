#include "softuninstalltab.h"

#include "softlistview.h"
#include "softthread.h"
#include "titlelabel.h"
#include "uninstallsoftitem.h"
#include "uninstallstatus.h"
#include "uninstalltabheaderlabel.h"
#include "uninstalltaskthread.h"
#include "zvcore/core/stylesheets.h"

#include <QCoreApplication>
#include <QEventLoop>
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
    // Rows make their labels as they come into sight: on a scroll (the rows'
    // parent moves), a resize or a showing.
    QWidget* rows = softListView->itemParent();
    rows->installEventFilter(this);
    if (rows->parentWidget())
        rows->parentWidget()->installEventFilter(this);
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
    // What a past uninstall said belongs to the list it was said under.
    clearUninstallStatus();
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
    QPointer<SoftUninstallTab> alive(this);
    for (int i = 0; i < list.size(); ++i) {
        const bool quitting = !handlePendingEvents();
        if (!alive)
            return;
        if (quitting) {
            // The rest is not bound, nor the list laid out, for a window
            // that goes.
            abandonFill(list.mid(i), previous);
            return;
        }
        auto* item = qobject_cast<UnInstallSoftItem*>(softListView->itemAt(i));
        if (!item) {
            item = new UnInstallSoftItem(nullptr, UnInstallSoftItem::ContentWhenAsked);
            connect(item, &UnInstallSoftItem::clicked, this, &SoftUninstallTab::on_softItem_clicked);
            connect(item, &UnInstallSoftItem::uninstallStarted, this, &SoftUninstallTab::on_softItem_uninstallStarted);
            softListView->addItem(item);
        }
        Software* entry = list.at(i);
        item->setSoftware(entry);
        item->setState(uninstallingCodes.contains(entry->productCode()) ? UnInstallSoftItem::Uninstalling
                                                                        : UnInstallSoftItem::Installed);
        // Only a row that was selected looks different once unselected.
        if (item->property("selected").toBool()) {
            item->setProperty("selected", false);
            ZVCore::Stylesheets::restyle(item);
        }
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
    showRowsInSight();
    searching = false;
    emit loadingData(false);
}

bool SoftUninstallTab::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        showRowsInSight();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SoftUninstallTab::showRowsInSight()
{
    QWidget* rows = softListView->itemParent();
    QWidget* viewport = rows->parentWidget();
    if (!viewport || !rows->isVisible())
        return;
    const QRect sight(rows->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    // The rows lie top to bottom: the first one reaching into sight.
    int first = 0;
    int last = softListView->count();
    while (first < last) {
        const int middle = (first + last) / 2;
        if (softListView->itemAt(middle)->geometry().bottom() < sight.top())
            first = middle + 1;
        else
            last = middle;
    }
    // Rows not laid out yet all lie at the top: more than a screen shows
    // is not made then.
    const int most = 100;
    for (int i = first, made = 0; i < softListView->count() && made < most; ++i) {
        auto* row = qobject_cast<UnInstallSoftItem*>(softListView->itemAt(i));
        if (!row || row->y() > sight.bottom())
            break;
        if (!row->hasContent() && !row->isHidden()) {
            row->ensureContent();
            ++made;
        }
    }
}

bool SoftUninstallTab::handlePendingEvents()
{
    // A loop of our own, not processEvents(): once the program has been told
    // to quit, a new loop returns at once, so the fill learns of the quit.
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    return loop.exec() == 0;
}

void SoftUninstallTab::abandonFill(const QList<Software*>& unbound, const QList<Software*>& previous)
{
    // The entries keep their owner: the page frees them when it goes.
    if (!searching) {
        softwareList += unbound;
        const QSet<Software*> kept(softwareList.begin(), softwareList.end());
        for (Software* entry : previous) {
            if (!kept.contains(entry))
                delete entry;
        }
    }
    searching = false;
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
    const QPointer<UninstallTaskThread> runner(task);
    connect(task, &UninstallTaskThread::uninstallTaskFinished, this,
            [this, productCode, runner]() { on_uninstallTask_finished(productCode, runner && !runner->startFailure().isEmpty()); },
            Qt::QueuedConnection);
}

void SoftUninstallTab::on_uninstallTask_finished(QString productCode, bool startFailed)
{
    uninstallingCodes.remove(productCode);
    // The row that started it may show another program by now, or be gone.
    bool shown = false;
    for (UnInstallSoftItem* item : qAsConst(itemMap)) {
        if (!item->software() || item->software()->productCode() != productCode)
            continue;
        shown = true;
        if (item->state() == UnInstallSoftItem::Uninstalling)
            item->uninstallEnded(startFailed);
    }
    // A search left it out of the rows: the word is still said.
    if (shown || startFailed)
        return;
    for (Software* entry : qAsConst(softwareList)) {
        if (entry->productCode() == productCode) {
            if (UnInstallSoftItem::isListed(productCode))
                showUninstallStatus(stillInstalledText(entry->name()));
            break;
        }
    }
}
