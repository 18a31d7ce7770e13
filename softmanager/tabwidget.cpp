#include "tabwidget.h"

#include "downloadmanagertab.h"
#include "internalsignals.h"
#include "softstoretab.h"
#include "softuninstalltab.h"
#include "softupdatetab.h"

#include <QStackedWidget>
#include <QTabBar>

TabWidget::TabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    tabBar()->hide();
    setAttribute(Qt::WA_MouseTracking);

    // The store and download manager pages connect to the relay while they
    // are built.
    internalSignals = new SoftModel::InternalSignals(this);

    QWidget* pages = pageHost(this);

    storeTab = new SoftStoreTab(pages);
    storeTab->setObjectName(QStringLiteral("PageStore"));
    connect(storeTab, &SoftStoreTab::loadingData, this, &TabWidget::storeTabLoadingData);
    uninstallTab = new SoftUninstallTab(pages);
    uninstallTab->setObjectName(QStringLiteral("PageUninstall"));
    connect(uninstallTab, &SoftUninstallTab::loadingData, this, &TabWidget::uninstallTabLoadingData);
    updateTab = new SoftUpdateTab(pages);
    updateTab->setObjectName(QStringLiteral("PageUpdate"));
    connect(updateTab, &SoftUpdateTab::loadingData, this, &TabWidget::updateTabLoadingData);
    downloadManagerTab = new DownloadManagerTab(this);
    downloadManagerTab->setObjectName(QStringLiteral("PageDownloadManager"));
    connect(downloadManagerTab, &DownloadManagerTab::loadingData, this, &TabWidget::downloadManagerTabLoadingData);

    addTab(storeTab, QStringLiteral("Store"));
    addTab(updateTab, QStringLiteral("Update"));
    addTab(uninstallTab, QStringLiteral("Uninstall"));
    addTab(downloadManagerTab, QStringLiteral("DownloadManager"));
}

QWidget* TabWidget::pageHost(QTabWidget* tabs)
{
    if (!tabs)
        return nullptr;
    if (auto* stack = tabs->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly))
        return stack;
    return tabs;
}

TabWidget* TabWidget::of(QWidget* page)
{
    for (QWidget* w = page; w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<TabWidget*>(w))
            return tabs;
    }
    return nullptr;
}

void TabWidget::showPage(int index)
{
    if (!uninstallLoaded && index == UninstallPage) {
        uninstallLoaded = true;
        uninstallTab->refreshData();
    }
    if (!updateLoaded && index == UpdatePage) {
        updateLoaded = true;
        updateTab->refreshData();
    }
    QTabWidget::setCurrentIndex(index);
}

void TabWidget::on_searchSoft(QString text, int index)
{
    if (index == StorePage) {
        storeTab->on_searchSoft(text);
    } else if (index == UninstallPage) {
        uninstallTab->on_searchUninstallSoft(text);
    } else {
        // The other pages cannot search: the store answers.
        showPage(StorePage);
        storeTab->on_searchSoft(text);
        emit indexChanged(StorePage);
    }
}
