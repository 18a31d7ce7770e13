#pragma once

#include "catalogue.h"
#include "softitem.h"

#include "zvcore/model/softwarelists.h"
#include "zvcore/net/message.h"

#include <QItemSelection>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QStandardItemModel;
class QTimer;
class SocketClient;
class SoftCategoryListView;
class SoftListView;
class TabWidget;
class TitleLabel;

// The store page: the catalogue's categories on the left, a title bar and a
// paged list of store rows on the right. It fetches the catalogue from the
// platform's server, shows the cached one until the server answers, and
// keeps the 30 rows it ever has filled with the current page.
class SoftStoreTab : public QWidget
{
    Q_OBJECT
public:
    explicit SoftStoreTab(QWidget* parent = nullptr);
    ~SoftStoreTab() override;

    // Roles of the category model: the list key and the plain name.
    static const int ListKeyRole = Qt::UserRole + 1;
    static const int NameRole = Qt::UserRole + 2;

    // How long the server may take over one step of the exchange (its
    // greeting, or a reply from the request to its last byte) before the
    // exchange counts as failed. Tests shorten it; pages built afterwards use
    // the new value.
    static int replyTimeout();
    static void setReplyTimeout(int msec);

public slots:
    void on_searchSoft(QString text);
    void on_titleLabel_refreshButtonClicked();

signals:
    void loadingData(bool loading);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_socket_messageReceived(Message* message);
    void on_softListView_paginationIndexChanged(int page);
    void on_softCategoryListView_selectionChanged(QItemSelection selected);
    void on_backButton_clicked();
    void on_softItem_clicked();
    void on_actionButton_clicked(SoftItem::State state, Software* software);
    void on_httpGet_downloadProgress(int softID, qint64 received, qint64 total);
    void on_httpGet_finished(int softID, QString file);
    void on_httpGet_failed(int softID, QString reason, bool resumable);
    void on_softThread_taskFinlish(int softID);
    void on_imageGet_finished(int softID, QString path);
    void on_continueBtn_clicked(Software* software);
    void on_pauseBtn_clicked(Software* software);
    void on_stopBtn_clicked(Software* software);
    void on_softwareState_changed(Software* software, SoftItem::State state);
    void on_softwareProgcess_changed(int softID, int progress);

private:
    void InitUI();
    void showSoftList();
    // The rows, title and page bar for one page of a list of total entries.
    void showPage(const QList<ZVModel::Software*>& page, int total, const QString& name);
    // The cached catalogue's first page, before its entries are all read.
    void showFirstPage();
    // The cached catalogue's entries, once read, into the lists.
    void fillFromCache();
    void setItemState(int softID, SoftItem::State state);
    void setCategories(QList<ZVModel::SoftwareCategory*> categories);
    void addSoftwares(QList<ZVModel::Software*> softwares);

    // The exchange with the server: started by the page, ended by the
    // software list or by a failure (error, early close, a step too slow).
    // At most one request is out at a time, and a message that answers
    // nothing asked is passed over, so a server cannot make the page pile
    // up requests.
    enum ExchangeStep { Idle, Connecting, AwaitingCategories, AwaitingSoftwares };
    void startExchange();
    void ask(SocketClient* client, ExchangeStep awaiting);
    void exchangeFailed(const QString& cause);
    QString exchangeFailureText() const;
    // What the status bar says first while the cache read at start was
    // found damaged.
    QString damageNote() const;
    void setStatus(const QString& text);
    void stopWatchingFirstDraw();
    // Builds rows until the list holds count of them (a page at most).
    void ensureRows(int count);
    void prepareSearchLater();

    // Catalogue
    bool rebuildCategories = true;
    bool rebuildSoftwares = true;
    int searchKey = Catalogue::searchKey;
    CatalogueCache cache;
    // The cached catalogue while its entries are read in the background.
    std::unique_ptr<CachedCatalogue> cachedLoad;
    bool firstPageShown = false;
    bool cacheDamaged = false;
    // The categories of the current exchange's category reply; they are put
    // on screen together with the entries, so an exchange cut off between
    // the two replies leaves the page as it was.
    std::unique_ptr<ZVModel::SoftwareCategories> pendingCategories;
    bool pendingRebuild = false;
    ExchangeStep exchangeStep = Idle;
    QTimer* replyTimer = nullptr;
    QStandardItemModel* categoryModel = nullptr;

    // Page
    QLabel* categoryTitleLabel = nullptr;
    SoftCategoryListView* softCategoryListView = nullptr;
    TitleLabel* titleLabel = nullptr;
    SoftListView* softListView = nullptr;
    QList<SoftItem*> softItems;
    QMap<int, SoftItem*> showSoftItems;
    int pageSize = 30;
    int currentPage = 1;
    int totalCount = 0;
    int currentCategoryRow = 0;
    bool isSearchMode = false;
    QString searchText;
    TabWidget* tabWidget = nullptr;
    // The first draw of the page, and the first with rows, are logged once
    // each: the moment a user sees the store (start-up is measured by it).
    bool firstDrawLogged = false;
    bool watchingFirstDraw = true;
};
