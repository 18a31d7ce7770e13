#pragma once

#include <QWidget>

// The update page. For now a stand-in that counts the refreshes it receives;
// the update list comes with the page itself.
class SoftUpdateTab : public QWidget
{
    Q_OBJECT
public:
    explicit SoftUpdateTab(QWidget* parent = nullptr);

    int refreshCount = 0;

public slots:
    void refreshData();

signals:
    void loadingData(bool loading);
};
