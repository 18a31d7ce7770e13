#pragma once

#include <QStringList>
#include <QWidget>

// The store page. For now a stand-in that keeps the searches it receives;
// the catalogue, the rows and the downloads come with the page itself.
class SoftStoreTab : public QWidget
{
    Q_OBJECT
public:
    explicit SoftStoreTab(QWidget* parent = nullptr);

    QStringList searches;

public slots:
    void on_searchSoft(QString text);

signals:
    void loadingData(bool loading);
};
