#include "windows/mainwindow.h"

#include "common/windowsingleton.h"
#include "headerbar.h"
#include "statusbar.h"
#include "tabwidget.h"
#include "zvcore/core/logger.h"
#include "zvcore/net/socketclient.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget* parent)
    // The store page's connection needs the TLS library: it is loaded
    // meanwhile, from before the window's first widget.
    : ZVDialog((SocketClient::loadTlsAhead(), parent))
{
    setHeaderColor(QColor(QStringLiteral("#269fcd")));
    setHightlightColor(QColor(QStringLiteral("#278eb5")));
    setTitleHeight(26);
    setFocusOutEffectEnabled(false);
    setShowTitle(false);
    setShowLogo(false);
    setMinimiseButtonVisible(true);
    InitUI();
}

MainWindow::~MainWindow() = default;

MainWindow* MainWindow::instance()
{
    return WindowSingleton<MainWindow>::instance();
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // The dialog's Escape would hide the window with no way back but a
    // second start; the program ends only from the header's close button.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    ZVDialog::keyPressEvent(event);
}

void MainWindow::InitUI()
{
    // The store page writes its status while it is built.
    statusBarWidget = new StatusBar;
    statusBarWidget->setText(QStringLiteral("正在获取最新软件库..."));

    loggerInstance()->write(Logger::Info, __FILE__, __LINE__, Q_FUNC_INFO)
        << QStringLiteral("正在获取最新软件库");

    headerBar = new HeaderBar;
    headerBar->addTabButton(QStringLiteral("软件仓库"), QStringLiteral("://resources/images/tabbar/store.png"));
    headerBar->addTabButton(QStringLiteral("软件升级"), QStringLiteral("://resources/images/tabbar/update.png"));
    headerBar->addTabButton(QStringLiteral("软件卸载"), QStringLiteral("://resources/images/tabbar/uninstall.png"));
    headerBar->addTabButton(QStringLiteral("下载管理"), QStringLiteral("://resources/images/tabbar/downloadmanager.png"));
    connect(headerBar, &HeaderBar::tabIndexChanged, this, &MainWindow::on_tabIndex_changed);

    // Made inside the window it is laid out in: moved there later, every
    // widget of its pages would be styled a second time.
    tabWidget = new TabWidget(this);
    connect(tabWidget, &TabWidget::storeTabLoadingData, this, &MainWindow::on_storeLoadingData);
    connect(tabWidget, &TabWidget::uninstallTabLoadingData, this, &MainWindow::on_uninstallLoadingData);
    connect(tabWidget, &TabWidget::updateTabLoadingData, this, &MainWindow::on_updateLoadingData);
    connect(tabWidget, &TabWidget::downloadManagerTabLoadingData, this, &MainWindow::on_downloadManagerLoadingData);
    connect(tabWidget, &TabWidget::indexChanged, headerBar, &HeaderBar::on_setTabSelected);
    // A search from a page that cannot answer it lands on the store page: the
    // search box then follows the store's loading state, as for a button press.
    connect(tabWidget, &TabWidget::indexChanged, this, &MainWindow::updateEditEnabled);

    loadingStates[TabWidget::StorePage] = false;
    loadingStates[TabWidget::UninstallPage] = false;
    loadingStates[TabWidget::UpdatePage] = false;

    connect(headerBar, &HeaderBar::searchText, tabWidget, &TabWidget::on_searchSoft);

    contentLayout = new QVBoxLayout;
    contentLayout->setAlignment(Qt::AlignTop);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(headerBar);
    contentLayout->addWidget(tabWidget);
    frameLayout()->addLayout(contentLayout);
    frameLayout()->addWidget(statusBarWidget);

    // Dragging by the header's free parts (logo included) moves the window.
    headerBar->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == headerBar) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Presses on the controls never get here unless a control
            // passes them on (the search box's margins): buttonArea() keeps
            // those from starting a drag.
            if (e->button() == Qt::LeftButton && !headerBar->buttonArea().contains(e->pos())) {
                beginDrag(e->globalPos());
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (isDragging()) {
                moveDrag(static_cast<QMouseEvent*>(event)->globalPos());
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (isDragging()) {
                endDrag();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return ZVDialog::eventFilter(watched, event);
}

void MainWindow::on_tabIndex_changed(int index)
{
    tabWidget->showPage(index);
    updateEditEnabled(index);
}

void MainWindow::updateEditEnabled(int index)
{
    headerBar->on_setEditEnabled(!loadingStates.value(index, false));
}

void MainWindow::setPageLoading(int index, bool loading)
{
    if (tabWidget->currentIndex() == index)
        headerBar->on_setEditEnabled(!loading);
    loadingStates[index] = loading;
}

void MainWindow::on_storeLoadingData(bool loading)
{
    setPageLoading(TabWidget::StorePage, loading);
}

void MainWindow::on_uninstallLoadingData(bool loading)
{
    setPageLoading(TabWidget::UninstallPage, loading);
}

void MainWindow::on_updateLoadingData(bool loading)
{
    setPageLoading(TabWidget::UpdatePage, loading);
}

void MainWindow::on_downloadManagerLoadingData(bool loading)
{
    setPageLoading(TabWidget::DownloadManagerPage, loading);
}
