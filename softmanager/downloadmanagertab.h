#pragma once

#include "downloadedsoftware.h"

#include <QList>
#include <QWidget>

// The download manager page. For now a stand-in that keeps the finished
// downloads handed to it; the lists and their rows come with the page.
class DownloadManagerTab : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadManagerTab(QWidget* parent = nullptr);

    QList<SoftModel::DownloadedSoftware*> finishedSoftwares() const { return m_finished; }

public slots:
    // Takes the record over.
    void saveFinlishedSoftware(SoftModel::DownloadedSoftware* software);

signals:
    void loadingData(bool loading);

private:
    QList<SoftModel::DownloadedSoftware*> m_finished;
};
