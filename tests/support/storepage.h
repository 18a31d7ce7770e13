#pragma once

// The store page as the window holds it (status bar, then the page host
// with the relay and the four pages), and what a user sees of it.

#include "catalogue.h"
#include "softcategorylistview.h"
#include "softitem.h"
#include "softlistview.h"
#include "softstoretab.h"
#include "statusbar.h"
#include "tabwidget.h"
#include "titlelabel.h"
#include "showntext.h"

#include "zvcore/controls/zvpagination.h"
#include "zvcore/core/configure.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

inline void useCatalogueServer(quint16 port)
{
    ZVCore::Configure::setServerHost(QStringLiteral("127.0.0.1"));
    ZVCore::Configure::setServerPort(port);
    ZVCore::Configure::setServerTls(false);
}

// A loopback port on which nothing listens.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Writes the two replies as the catalogue cache in the working directory;
// takes the messages over.
inline void writeCatalogueCache(ZVModel::Message* categories, ZVModel::Message* softwares)
{
    CatalogueCache cache;
    cache.makeFolder();
    cache.keepCategoryReply(categories);
    cache.writeSoftwareReply(softwares);
    delete categories;
    delete softwares;
}

struct StorePage
{
    StorePage()
        : status(new StatusBar)
        , tabs(new TabWidget)
        , page(tabs->storeTab)
        , loading(new QSignalSpy(page, &SoftStoreTab::loadingData))
    {
        // Shown, as the window shows it at start: a cached catalogue's first
        // page is put in then.
        tabs->show();
    }
    ~StorePage()
    {
        delete loading;
        delete tabs;
        delete status;
    }

    QString statusText() const { return status->findChild<QLabel*>(QStringLiteral("TextLabel"))->text(); }
    // What the status bar says once the catalogue could not be fetched.
    static QString catalogueFailedText() { return QStringLiteral("获取最新软件库失败，请检查网络后点击刷新重试"); }
    SoftCategoryListView* categories() const { return page->findChild<SoftCategoryListView*>(); }
    TitleLabel* titleBar() const { return page->findChild<TitleLabel*>(); }
    QString title() const { return titleBar()->findChild<QLabel*>()->text(); }
    QPushButton* refreshButton() const { return titleBar()->findChild<QPushButton*>(QStringLiteral("RefreshButton")); }
    QPushButton* backButton() const { return titleBar()->findChild<QPushButton*>(QStringLiteral("BackButton")); }
    SoftListView* list() const { return page->findChild<SoftListView*>(); }
    ZVControl::ZVPagination* pagination() const { return list()->findChild<ZVControl::ZVPagination*>(); }
    bool loadingShown() const { return !list()->findChild<QLabel*>(QStringLiteral("loading"))->isHidden(); }
    bool noItemShown() const { return !list()->findChild<QLabel*>(QStringLiteral("StoreNoItemLabel"))->isHidden(); }
    QList<SoftItem*> rows() const { return list()->findChildren<SoftItem*>(); }

    // "key|name|text" for each category row.
    QStringList categoryRows() const
    {
        QStringList out;
        QAbstractItemModel* model = categories()->model();
        for (int r = 0; model && r < model->rowCount(); ++r) {
            const QModelIndex index = model->index(r, 0);
            out << QStringLiteral("%1|%2|%3")
                       .arg(index.data(Qt::UserRole + 1).toInt())
                       .arg(index.data(Qt::UserRole + 2).toString(), index.data().toString());
        }
        return out;
    }

    // The rows on screen, in order.
    QList<SoftItem*> shownRows() const
    {
        QList<SoftItem*> out;
        for (SoftItem* row : rows()) {
            if (!row->isHidden())
                out << row;
        }
        return out;
    }

    QStringList shownNames() const
    {
        QStringList names;
        // The whole name: the label elides it to the room it has, which a
        // page never shown does not.
        for (SoftItem* row : shownRows())
            names << shownToolTip(row->findChild<QLabel*>(QStringLiteral("nameLabel")));
        return names;
    }

    SoftItem* rowOf(int softID) const
    {
        for (SoftItem* row : shownRows()) {
            if (row->software() && row->software()->id == softID)
                return row;
        }
        return nullptr;
    }

    // The controls are usable and nothing says "loading" any more.
    bool settled() const
    {
        return !loadingShown() && categories()->isEnabled() && refreshButton()->isEnabled() && !loading->isEmpty()
               && loading->last().at(0).toBool() == false;
    }

    StatusBar* status;
    TabWidget* tabs;
    SoftStoreTab* page;
    QSignalSpy* loading;
};

// The state a row shows, read off its widgets: 0 install, 3 paused,
// 4 downloading, 6 installing; -1 for anything else.
inline int rowState(const SoftItem* row)
{
    const QString status = row->findChild<QLabel*>(QStringLiteral("statusLabel"))->text();
    const bool action = !row->findChild<QPushButton*>(QStringLiteral("SoftFuncBtn"))->isHidden();
    if (action && status.isEmpty())
        return SoftItem::Install;
    if (action)
        return -1;
    if (status == QStringLiteral("暂停下载"))
        return SoftItem::Paused;
    if (status == QStringLiteral("正在下载"))
        return SoftItem::Downloading;
    if (status == QStringLiteral("正在安装"))
        return SoftItem::Installing;
    return -1;
}

inline int rowProgress(const SoftItem* row)
{
    return row->findChild<QProgressBar*>(QStringLiteral("softInstallProgressBar"))->value();
}
