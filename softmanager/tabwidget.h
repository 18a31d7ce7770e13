#pragma once

#include "softitem.h"

#include <QTabWidget>

class SoftStoreTab;
class SoftUninstallTab;
class SoftUpdateTab;
class DownloadManagerTab;

// The page host: the four pages stacked without a visible tab bar.
class TabWidget : public QTabWidget
{
    Q_OBJECT
public:
    enum PageIndex { StorePage = 0, UpdatePage = 1, UninstallPage = 2, DownloadManagerPage = 3 };

    explicit TabWidget(QWidget* parent = nullptr);

    // The tab widget a page (or a widget inside one) belongs to, if any.
    static TabWidget* of(QWidget* page);
    // Where pages of tabs are built: the stack that shows them. A page built
    // there is styled once; moved there by addTab, each of its widgets is
    // styled again.
    static QWidget* pageHost(QTabWidget* tabs);

    // Shows a page; the uninstall and update pages read their lists the first
    // time they are shown, before they become current.
    void showPage(int index);

    SoftStoreTab* storeTab;
    SoftUninstallTab* uninstallTab;
    SoftUpdateTab* updateTab;
    bool uninstallLoaded = false;
    bool updateLoaded = false;
    DownloadManagerTab* downloadManagerTab;

public slots:
    void on_searchSoft(QString text, int index);

signals:
    void storeTabLoadingData(bool loading);
    void uninstallTabLoadingData(bool loading);
    void updateTabLoadingData(bool loading);
    void downloadManagerTabLoadingData(bool loading);
    void indexChanged(int index);
    void searchSoft(QString text, int index);
    void softwareStateChanged(Software* software, SoftItem::State state);
};
