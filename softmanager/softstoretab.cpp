#include "softstoretab.h"

#include "downloadactions.h"
#include "httpget.h"
#include "internalsignals.h"
#include "softactionthread.h"
#include "softcategorylistview.h"
#include "softlistview.h"
#include "statusbar.h"
#include "tabwidget.h"
#include "titlelabel.h"

#include "zvcore/core/configure.h"
#include "zvcore/core/logger.h"
#include "zvcore/core/stylesheets.h"
#include "zvcore/net/c2smessage.h"
#include "zvcore/net/protocol.h"
#include "zvcore/net/socketclient.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <iterator>

namespace {

int g_replyTimeout = 30000;

QIcon categoryIcon(const QString& key)
{
    // Ids without pictures of their own get an icon that draws nothing, so
    // every name starts at the same place.
    QIcon icon;
    icon.addFile(QStringLiteral("://resources/images/category_%1.png").arg(key), QSize(), QIcon::Normal, QIcon::Off);
    icon.addFile(QStringLiteral("://resources/images/category_%1_selected.png").arg(key), QSize(), QIcon::Selected,
                 QIcon::Off);
    return icon;
}

QString upToDateText()
{
    return QStringLiteral("当前软件库已经是最新版本(%1)").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

QString fetchingText()
{
    return QStringLiteral("正在获取最新软件库...");
}

} // namespace

int SoftStoreTab::replyTimeout()
{
    return g_replyTimeout;
}

void SoftStoreTab::setReplyTimeout(int msec)
{
    g_replyTimeout = msec;
}

SoftStoreTab::SoftStoreTab(QWidget* parent)
    : QWidget(parent)
    , tabWidget(TabWidget::of(parent))
{
    InitUI();
}

SoftStoreTab::~SoftStoreTab()
{
    // A fill still to come was this page's.
    if (cachedLoad)
        Catalogue::setPendingFill(nullptr);
    cachedLoad.reset();
    // The rows leave the list before they go, so it never holds a deleted one.
    for (SoftItem* item : qAsConst(softItems))
        softListView->removeItem(item);
    softItems.clear();
    // The downloaders are the page's children; the map goes, they go with the page.
    delete runningDownloads;
    runningDownloads = nullptr;
    delete iconDownloader;
    iconDownloader = nullptr;
    // Deleted with the page's children.
    actionThread = nullptr;
}

void SoftStoreTab::InitUI()
{
    // The cached catalogue's ids are looked at on a thread of its own while
    // the page is built; the first page waits for them.
    cachedLoad = CachedCatalogue::open(cache.path(), pageSize, this, [] { Catalogue::completeFill(); });
    cacheDamaged = !cachedLoad && QFileInfo::exists(cache.path());

    softCategoryListView = new SoftCategoryListView(this);

    titleLabel = new TitleLabel(this);
    connect(titleLabel, &TitleLabel::refreshButtonClicked, this, &SoftStoreTab::on_titleLabel_refreshButtonClicked);
    connect(titleLabel, &TitleLabel::backButtonClicked, this, &SoftStoreTab::on_backButton_clicked);

    softListView = new SoftListView(this);
    softListView->setPageSize(pageSize);
    softListView->setLoading(true);
    softListView->setNoItemObjectName(QStringLiteral("StoreNoItemLabel"));
    connect(softListView, &SoftListView::paginationIndexChanged, this,
            &SoftStoreTab::on_softListView_paginationIndexChanged);

    // The rows are built as a page first needs them: a page with no entries
    // (the first start, the server not yet heard from) builds none. A
    // cache's first page is shown at once: its rows are built here, while
    // the cache's ids are read, which the first page waits for.
    if (cachedLoad)
        ensureRows(pageSize);
    installEventFilter(this);

    categoryTitleLabel = new QLabel(this);
    categoryTitleLabel->setObjectName(QStringLiteral("CategoryListTitleLabel"));
    categoryTitleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    categoryTitleLabel->setText(QStringLiteral("     软件列表"));

    auto* left = new QVBoxLayout;
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    left->addWidget(categoryTitleLabel);
    left->addWidget(softCategoryListView);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(titleLabel);
    right->addWidget(softListView);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(left);
    layout->addLayout(right);

    if (internalSignals) {
        connect(internalSignals, &SoftModel::InternalSignals::softwareStateChanged, this,
                &SoftStoreTab::on_softwareState_changed);
        connect(internalSignals, &SoftModel::InternalSignals::softwareProgcessChanged, this,
                &SoftStoreTab::on_softwareProgcess_changed);
    }

    // The program-wide download objects the other pages use too.
    delete iconDownloader;
    iconDownloader = new HttpGet(nullptr);
    connect(iconDownloader, &HttpGet::finished, this, &SoftStoreTab::on_imageGet_finished);
    delete runningDownloads;
    runningDownloads = new QMap<int, HttpGet*>();
    actionThread = new SoftActionThread(this);
    connect(actionThread, &SoftActionThread::on_task_finlish, this, &SoftStoreTab::on_softThread_taskFinlish);

    // The catalogue: the server's messages, the cached catalogue, the
    // connection. A failed or too slow exchange ends the loading look. The
    // timer runs from a request to the end of its reply: bytes trickling in
    // do not hold it off.
    replyTimer = new QTimer(this);
    replyTimer->setSingleShot(true);
    replyTimer->setInterval(g_replyTimeout);
    connect(replyTimer, &QTimer::timeout, this, [this] {
        exchangeFailed(QStringLiteral("no whole answer within %1 ms").arg(replyTimer->interval()));
    });
    SocketClient* client = Catalogue::client();
    connect(client, &SocketClient::messageReceived, this, &SoftStoreTab::on_socket_messageReceived,
            Qt::UniqueConnection);
    connect(client, &SocketClient::failed, this, &SoftStoreTab::exchangeFailed);
    connect(client, &QAbstractSocket::disconnected, this,
            [this] { exchangeFailed(QStringLiteral("the server closed the connection")); });

    // The cached catalogue: its categories now, its entries read meanwhile
    // in the background. The first page is shown when the page is, and the
    // rest is filled in once read; whatever reads the lists before that
    // completes the fill first (another page's too, before this one takes
    // the lists over).
    Catalogue::completeFill();
    if (cachedLoad) {
        Catalogue::resetLists();
        setCategories(cachedLoad->categories());
        Catalogue::resetSoftwares();
        Catalogue::setPendingFill([this] { fillFromCache(); });
        setStatus(upToDateText());
        rebuildCategories = false;
        rebuildSoftwares = false;
    } else {
        cache.makeFolder();
    }
    // A cache there that did not read is told while the server is asked.
    if (cacheDamaged)
        setStatus(damageNote() + fetchingText());
    startExchange();
}

void SoftStoreTab::showFirstPage()
{
    // Only the first view, and only while the fill has not come.
    if (firstPageShown || !cachedLoad || !Catalogue::fillPending() || isSearchMode || currentPage != 1
        || currentCategoryRow != 0)
        return;
    firstPageShown = true;
    QList<ZVModel::Software*> page;
    int total = 0;
    if (!cachedLoad->firstPage(&page, &total)) {
        // Damaged: the fill says so and shows what is left.
        Catalogue::completeFill();
        return;
    }
    emit loadingData(true);
    titleLabel->on_backButton_visible(false);
    titleLabel->setRefreshVisible(true);
    showPage(page, total, softCategoryListView->currentIndex().data(NameRole).toString());
}

void SoftStoreTab::fillFromCache()
{
    std::unique_ptr<CachedCatalogue> load = std::move(cachedLoad);
    if (!load)
        return;
    std::unique_ptr<ZVModel::Softwares> entries = load->takeEntries();
    // The entries the first page showed, when the rest is not there.
    const QList<ZVModel::Software*> shown = entries ? QList<ZVModel::Software*>() : load->givenOut();
    // The file is let go; the catalogue adopts what was shown.
    load.reset();
    if (!entries) {
        // A damaged cache counts as none: no categories, no entries, and the
        // exchange fills the page. Only an entry that a download or the
        // installer queue holds stays listed, so that they end as usual.
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "catalogue cache damaged, ignored:" << cache.path();
        cacheDamaged = true;
        Catalogue::resetLists();
        Catalogue::resetSoftwares();
        QList<ZVModel::Software*> held;
        for (ZVModel::Software* software : shown) {
            if ((runningDownloads && runningDownloads->contains(software->id))
                || (actionThread && actionThread->hasTask(software->id)))
                held.append(software);
        }
        Catalogue::listEntries(held);
        if (categoryModel) {
            QItemSelectionModel* selection = softCategoryListView->selectionModel();
            softCategoryListView->setModel(nullptr);
            categoryModel->deleteLater();
            categoryModel = nullptr;
            if (selection)
                selection->deleteLater();
        }
        rebuildCategories = true;
        rebuildSoftwares = true;
        showSoftList();
        // While the exchange runs, the page waits for it as with no cache;
        // a failure it already reported stays, the damage told with it.
        if (exchangeStep != Idle) {
            setStatus(damageNote() + fetchingText());
            softListView->setLoading(true);
        } else if (statusBar && statusBar->text() == exchangeFailureText()) {
            setStatus(damageNote() + exchangeFailureText());
        }
        return;
    }
    const int count = entries->value().size();
    Catalogue::addSoftwares(entries.get());
    loggerInstance()->write(Logger::Info, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue filled with" << count << "entries";
    // Nothing on screen yet: the page shows its list now. Rows that show an
    // entry the fill did not keep (copies of an earlier catalogue took its
    // place) show the kept one, before the list (and it) goes.
    bool stale = !firstPageShown;
    for (auto it = showSoftItems.cbegin(); it != showSoftItems.cend() && !stale; ++it)
        stale = it.value()->software() != Catalogue::entry(it.key());
    firstPageShown = true;
    if (stale)
        showSoftList();
    prepareSearchLater();
}

void SoftStoreTab::startExchange()
{
    exchangeStep = Connecting;
    replyTimer->start();
    socketClient->connectToServer();
}

void SoftStoreTab::ask(SocketClient* client, ExchangeStep awaiting)
{
    exchangeStep = awaiting;
    replyTimer->start();
    client->sendMessage(awaiting == AwaitingCategories ? C2SMessage::Software::categoryList()
                                                       : C2SMessage::Software::list());
}

void SoftStoreTab::on_socket_messageReceived(Message* message)
{
    auto* client = qobject_cast<SocketClient*>(sender());
    if (!client || !message)
        return;
    switch (message->type) {
    case ZVNet::ServerReady:
        // Once per exchange: a greeting repeated gets no second request.
        if (exchangeStep == Connecting)
            ask(client, AwaitingCategories);
        break;
    case ZVNet::CategoryListReply: {
        if (exchangeStep != AwaitingCategories)
            break;
        const auto* categories = message->parameters()->value<ZVModel::SoftwareCategories>(0);
        pendingCategories.reset(categories ? categories->clone(nullptr) : new ZVModel::SoftwareCategories());
        pendingRebuild = rebuildCategories;
        rebuildCategories = true;
        cache.keepCategoryReply(message);
        ask(client, AwaitingSoftwares);
        break;
    }
    case ZVNet::SoftwareListReply: {
        if (exchangeStep != AwaitingSoftwares)
            break;
        exchangeStep = Idle;
        // The cached catalogue is complete before this one takes its place.
        Catalogue::completeFill();
        replyTimer->stop();
        client->disconnectFromHost();

        const auto* softwares = message->parameters()->value<ZVModel::Softwares>(0);
        const QList<ZVModel::Software*> entries = softwares ? softwares->value() : QList<ZVModel::Software*>();
        std::unique_ptr<ZVModel::SoftwareCategories> categories = std::move(pendingCategories);
        if (categories && (pendingRebuild || rebuildSoftwares)) {
            // New categories drop every list, so the entries are filled anew too.
            Catalogue::resetLists();
            setCategories(categories->value());
            Catalogue::resetSoftwares();
            addSoftwares(entries);
            showSoftList();
        } else if (rebuildSoftwares) {
            Catalogue::resetSoftwares();
            addSoftwares(entries);
            showSoftList();
        }
        rebuildSoftwares = true;
        cacheDamaged = false;
        setStatus(upToDateText());
        cache.writeSoftwareReply(message);
        prepareSearchLater();
        break;
    }
    default:
        break;
    }
}

void SoftStoreTab::exchangeFailed(const QString& cause)
{
    if (exchangeStep == Idle)
        return;
    exchangeStep = Idle;
    replyTimer->stop();
    pendingCategories.reset();
    loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO) << "catalogue not fetched:" << cause;
    // A silent server may still be connected: hang up, so that the next
    // refresh starts a new conversation.
    if (socketClient->state() != QAbstractSocket::UnconnectedState)
        socketClient->abort();

    softListView->setListUpdatesEnabled(true);
    softListView->setLoading(false);
    softListView->setNoItemVisible(showSoftItems.isEmpty());
    softCategoryListView->setEnabled(true);
    titleLabel->setRefreshEnabled(true);
    setStatus(damageNote() + exchangeFailureText());
    emit loadingData(false);
}

QString SoftStoreTab::exchangeFailureText() const
{
    // A setting that cannot be used is no fault of the network.
    const QString settingsProblem = ZVCore::Configure::serverSettingsProblem();
    return settingsProblem.isEmpty() ? QStringLiteral("获取最新软件库失败，请检查网络后点击刷新重试")
                                     : QStringLiteral("获取最新软件库失败：") + settingsProblem;
}

QString SoftStoreTab::damageNote() const
{
    // Until a catalogue from the server takes its place.
    return cacheDamaged ? QStringLiteral("本地软件库缓存已损坏，") : QString();
}

void SoftStoreTab::on_titleLabel_refreshButtonClicked()
{
    emit loadingData(true);
    setStatus(damageNote() + fetchingText());
    softCategoryListView->setEnabled(false);
    softListView->setLoading(true);
    titleLabel->setRefreshEnabled(false);
    // A refresh asks for a fresh catalogue on screen, also when the first
    // exchange after a cached start was cut off.
    rebuildCategories = true;
    rebuildSoftwares = true;

    // A request already out is not sent again: its answer fills the page.
    if (exchangeStep != Idle && exchangeStep != Connecting)
        return;
    if (socketClient->state() == QAbstractSocket::ConnectedState)
        ask(socketClient, AwaitingCategories); // an open line needs no greeting first
    else if (exchangeStep == Idle)
        startExchange();
    // Still connecting: the greeting brings the request.
}

void SoftStoreTab::setCategories(QList<ZVModel::SoftwareCategory*> categories)
{
    if (categoryModel) {
        categoryModel->deleteLater();
        if (QItemSelectionModel* old = softCategoryListView->selectionModel())
            old->deleteLater();
    }
    categoryModel = new QStandardItemModel(this);

    auto* all = new QStandardItem(categoryIcon(QStringLiteral("0")), QString());
    all->setData(Catalogue::allSoftwareKey, ListKeyRole);
    all->setData(QStringLiteral("全部软件"), NameRole);
    all->setEditable(false);
    categoryModel->appendRow(all);

    qint64 sum = 0;
    for (const ZVModel::SoftwareCategory* category : Catalogue::addCategories(categories, &sum)) {
        auto* row = new QStandardItem(categoryIcon(QString::number(category->id)),
                                      QStringLiteral("  %1(%2)").arg(category->name(), QString::number(category->count)));
        row->setData(category->id, ListKeyRole);
        row->setData(category->name(), NameRole);
        row->setEditable(false);
        categoryModel->appendRow(row);
    }
    all->setText(QStringLiteral("  全部软件(%1)").arg(sum));

    softCategoryListView->setModel(categoryModel);
    softCategoryListView->setCurrentIndex(categoryModel->index(0, 0));
    connect(softCategoryListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SoftStoreTab::on_softCategoryListView_selectionChanged, Qt::UniqueConnection);
    currentCategoryRow = 0;
    // The first category is shown now, from its first page.
    currentPage = 1;
    softListView->resetPage();
}

void SoftStoreTab::addSoftwares(QList<ZVModel::Software*> softwares)
{
    Catalogue::addSoftwares(softwares);
}

void SoftStoreTab::showSoftList()
{
    emit loadingData(true);
    // Paint the loading look once; input waits until the list is rebuilt.
    // A page not on screen yet (the cached catalogue at start) has nothing to
    // paint, and running the loop then would style every widget before the
    // page joins the window, which styles them all over again.
    if (isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // No event is handled from here to the end, so nothing is drawn half
    // rebuilt: the list's updates stay on (turning them off and on again
    // walks every row's widgets twice and redraws the whole list).
    Catalogue::completeFill();

    bool hasList = true;
    int key = searchKey;
    QString name;
    if (isSearchMode) {
        titleLabel->on_backButton_visible(true);
        titleLabel->setRefreshVisible(false);
    } else {
        titleLabel->on_backButton_visible(false);
        titleLabel->setRefreshVisible(true);
        const QModelIndex current = softCategoryListView->currentIndex();
        hasList = current.isValid();
        key = current.data(ListKeyRole).toInt();
        name = current.data(NameRole).toString();
    }

    // Only the page's entries are taken out of the list.
    const SoftwareMap list = hasList ? softwareMaps.value(key) : SoftwareMap();
    QList<ZVModel::Software*> page;
    const int first = (currentPage - 1) * pageSize;
    if (first >= 0 && first < list.size()) {
        auto it = list.cbegin();
        std::advance(it, first);
        for (; it != list.cend() && page.size() < pageSize; ++it)
            page.append(it.value());
    }
    showPage(page, list.size(), name);
}

void SoftStoreTab::ensureRows(int count)
{
    while (softItems.size() < qMin(count, pageSize)) {
        auto* item = new SoftItem(softListView->itemParent());
        connect(item, &SoftItem::clicked, this, &SoftStoreTab::on_softItem_clicked);
        item->hide();
        connect(item, &SoftItem::actionButtonClicked, this, &SoftStoreTab::on_actionButton_clicked,
                Qt::UniqueConnection);
        connect(item, &SoftItem::continueButtonClicked, this, &SoftStoreTab::on_continueBtn_clicked,
                Qt::UniqueConnection);
        connect(item, &SoftItem::pauseButtonClicked, this, &SoftStoreTab::on_pauseBtn_clicked, Qt::UniqueConnection);
        connect(item, &SoftItem::stopButtonClicked, this, &SoftStoreTab::on_stopBtn_clicked, Qt::UniqueConnection);
        if (softItems.isEmpty() && watchingFirstDraw)
            item->installEventFilter(this);
        softItems.append(item);
        softListView->addItem(item);
    }
}

void SoftStoreTab::showPage(const QList<ZVModel::Software*>& page, int total, const QString& name)
{
    if (isSearchMode) {
        titleLabel->setRichTitle(QString(), QStringLiteral("一共为您找到"), QString::number(total),
                                 QStringLiteral("款<b> ") + searchText.toHtmlEscaped() + QStringLiteral(" </b>相关软件"));
    } else {
        titleLabel->setTitle(name, QStringLiteral("软件共"), QString::number(total), QStringLiteral("款"));
    }

    totalCount = total;
    showSoftItems.clear();
    ensureRows(page.size());
    for (int i = 0; i < page.size() && i < softItems.size(); ++i) {
        ZVModel::Software* software = page.at(i);
        SoftItem* item = softItems.at(i);
        item->index = i;
        if (software->feature().isEmpty())
            item->setIcon(QString()); // no icon will come: not the previous entry's
        else
            iconDownloader->addIconTask(software->id, software->feature());

        // The entry's state lives in the downloads and the installer queue.
        // The bar is the row's, so it never keeps another entry's value.
        HttpGet* download = runningDownloads->value(software->id);
        if (download) {
            item->setState(download->isDownloading() ? SoftItem::Downloading : SoftItem::Paused);
            item->on_processValue_set(qMax(0, download->progress()));
        } else if (actionThread->hasTask(software->id)) {
            item->setState(SoftItem::Installing);
            item->on_processValue_set(100);
        } else {
            item->setState(SoftItem::Install);
            item->on_processValue_set(0);
        }
        item->setSoftware(software);
        showSoftItems.insert(software->id, item);
    }

    softListView->showItems(totalCount, page.size());
    softListView->setLoading(false);
    softCategoryListView->setEnabled(true);
    titleLabel->setRefreshEnabled(true);
    softListView->setNoItemVisible(showSoftItems.isEmpty());
    emit loadingData(false);
}

void SoftStoreTab::on_searchSoft(QString text)
{
    // The last result is let go once the new one is on screen: freeing a
    // large one is no part of what the user waits for.
    SoftwareMap previous = softwareMaps.value(searchKey);
    softwareMaps.insert(searchKey, Catalogue::search(text));
    searchText = text;
    isSearchMode = true;
    currentPage = 1;
    softListView->resetPage();
    showSoftList();
    QTimer::singleShot(0, this, [previous]() mutable { previous.clear(); });
}

void SoftStoreTab::on_softCategoryListView_selectionChanged(QItemSelection selected)
{
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty())
        return;
    const int row = indexes.first().row();
    if (row == currentCategoryRow)
        return;
    currentCategoryRow = row;
    currentPage = 1;
    isSearchMode = false;
    softListView->resetPage();
    showSoftList();
}

void SoftStoreTab::on_softListView_paginationIndexChanged(int page)
{
    currentPage = page;
    showSoftList();
}

void SoftStoreTab::on_backButton_clicked()
{
    isSearchMode = false;
    currentPage = 1;
    softListView->resetPage();
    showSoftList();
}

void SoftStoreTab::on_softItem_clicked()
{
    auto* clicked = qobject_cast<SoftItem*>(sender());
    if (!clicked)
        return;
    for (SoftItem* item : qAsConst(softItems)) {
        const bool selected = item == clicked;
        if (item->property("selected").toBool() == selected)
            continue;
        item->setProperty("selected", selected);
        ZVCore::Stylesheets::restyle(item);
    }
}

void SoftStoreTab::on_actionButton_clicked(SoftItem::State, Software* software)
{
    // Install, run and update all start with the download.
    HttpGet* download = DownloadActions::begin(software, this, tabWidget);
    if (!download)
        return;
    // Connected first: download() reports an existing package at once.
    connect(download, &HttpGet::finished, this, &SoftStoreTab::on_httpGet_finished);
    connect(download, &HttpGet::downloadProgress, this, &SoftStoreTab::on_httpGet_downloadProgress);
    connect(download, &HttpGet::failed, this, &SoftStoreTab::on_httpGet_failed);
    download->download(software->id, software->fileUrl());
}

void SoftStoreTab::on_httpGet_downloadProgress(int softID, qint64 received, qint64 total)
{
    DownloadActions::announceProgress(softID, received, total);
}

void SoftStoreTab::on_httpGet_finished(int softID, QString file)
{
    if (SoftItem* item = showSoftItems.value(softID))
        item->on_processValue_set(100);

    if (Software* software = Catalogue::entry(softID)) {
        if (internalSignals)
            emit internalSignals->softwareStateChanged(software, SoftItem::Installing);
        DownloadActions::record(tabWidget, softID, file);
    }
    if (!DownloadActions::handOver(qobject_cast<HttpGet*>(sender()), softID, file))
        on_softThread_taskFinlish(softID);
}

void SoftStoreTab::on_httpGet_failed(int softID, QString reason, bool resumable)
{
    DownloadActions::fail(qobject_cast<HttpGet*>(sender()), softID, reason, resumable);
}

void SoftStoreTab::on_softThread_taskFinlish(int softID)
{
    Software* software = Catalogue::entry(softID);
    if (software && internalSignals)
        emit internalSignals->softwareStateChanged(software, SoftItem::Install);
}

void SoftStoreTab::on_imageGet_finished(int softID, QString path)
{
    if (SoftItem* item = showSoftItems.value(softID))
        item->setIcon(path);
}

void SoftStoreTab::on_continueBtn_clicked(Software* software)
{
    // Nothing running for it any more: a new download goes on from
    // whatever the last one kept.
    if (!DownloadActions::resume(software))
        on_actionButton_clicked(SoftItem::Install, software);
}

void SoftStoreTab::on_pauseBtn_clicked(Software* software)
{
    DownloadActions::pause(software);
}

void SoftStoreTab::on_stopBtn_clicked(Software* software)
{
    DownloadActions::stop(software);
}

void SoftStoreTab::setItemState(int softID, SoftItem::State state)
{
    if (SoftItem* item = showSoftItems.value(softID))
        item->setState(state);
}

void SoftStoreTab::on_softwareState_changed(Software* software, SoftItem::State state)
{
    if (software)
        setItemState(software->id, state);
}

void SoftStoreTab::on_softwareProgcess_changed(int softID, int progress)
{
    if (SoftItem* item = showSoftItems.value(softID))
        item->on_processValue_set(progress);
}

bool SoftStoreTab::eventFilter(QObject* watched, QEvent* event)
{
    // Shown: the cached catalogue's first page is put in before anything
    // is drawn.
    if (watched == this && event->type() == QEvent::Show)
        showFirstPage();
    if (event->type() == QEvent::Paint) {
        if (!softItems.isEmpty() && watched == softItems.first()) {
            // Rows are drawn in order: the first one starts the page's rows.
            loggerInstance()->write(Logger::Info, __FILE__, __LINE__, Q_FUNC_INFO)
                << "store page drawn with" << showSoftItems.size() << "rows";
            stopWatchingFirstDraw();
            // The cached catalogue is on screen: the rest of it is read now,
            // and the rest of its set-up waits no longer.
            if (cachedLoad)
                cachedLoad->readEntries();
            prepareSearchLater();
        } else if (watched == this && !firstDrawLogged && showSoftItems.isEmpty()) {
            firstDrawLogged = true;
            loggerInstance()->write(Logger::Info, __FILE__, __LINE__, Q_FUNC_INFO) << "store page drawn with no rows";
            if (cachedLoad)
                cachedLoad->readEntries();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SoftStoreTab::prepareSearchLater()
{
    // Folding 50,000 names takes tens of milliseconds: done once the event
    // loop is free, instead of in the user's first search.
    QTimer::singleShot(0, this, [] { Catalogue::prepareSearch(); });
}

void SoftStoreTab::stopWatchingFirstDraw()
{
    watchingFirstDraw = false;
    removeEventFilter(this);
    if (!softItems.isEmpty())
        softItems.first()->removeEventFilter(this);
}

void SoftStoreTab::setStatus(const QString& text)
{
    if (statusBar)
        statusBar->setText(text);
}
