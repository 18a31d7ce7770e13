#pragma once

// The uninstall and update pages' rows, as the page host shows them.

#include "softlistview.h"
#include "softuninstalltab.h"
#include "softupdatetab.h"
#include "tabwidget.h"
#include "uninstallsoftitem.h"
#include "updateitem.h"

#include "zvcore/model/software.h"

#include <QSignalSpy>
#include <QTest>

inline UnInstallSoftItem* uninstallRowOf(TabWidget* tabs, const QString& name)
{
    SoftListView* list = tabs->uninstallTab->softListView;
    for (int i = 0; i < list->count(); ++i) {
        auto* row = qobject_cast<UnInstallSoftItem*>(list->itemAt(i));
        if (row && row->software() && row->software()->name() == name) {
            row->ensureContent(); // as when scrolled into sight
            return row;
        }
    }
    return nullptr;
}

inline QList<UpdateItem*> updateRows(TabWidget* tabs)
{
    QList<UpdateItem*> rows;
    SoftListView* list = tabs->updateTab->findChild<SoftListView*>();
    for (int i = 0; list && i < list->count(); ++i) {
        if (auto* row = qobject_cast<UpdateItem*>(list->itemAt(i)))
            rows << row;
    }
    return rows;
}

// Reads the installed programs again (the first showing reads them) and
// shows the uninstall page; false when the scan did not end within a minute.
inline bool refreshUninstallPage(TabWidget* tabs)
{
    QSignalSpy loading(tabs->uninstallTab, &SoftUninstallTab::loadingData);
    if (!tabs->uninstallLoaded)
        tabs->showPage(TabWidget::UninstallPage);
    else
        tabs->uninstallTab->refreshData();
    const bool done = QTest::qWaitFor([&] { return !loading.isEmpty() && !loading.last().at(0).toBool(); }, 60000);
    tabs->showPage(TabWidget::UninstallPage);
    return done;
}
