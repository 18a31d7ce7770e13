#pragma once

#include <QStringList>
#include <QWidget>

// The uninstall page. For now a stand-in that keeps the searches and counts
// the refreshes it receives; the installed-program list comes with the page.
class SoftUninstallTab : public QWidget
{
    Q_OBJECT
public:
    explicit SoftUninstallTab(QWidget* parent = nullptr);

    QStringList searches;
    int refreshCount = 0;

public slots:
    void refreshData();
    void on_searchUninstallSoft(QString text);

signals:
    void loadingData(bool loading);
};
