#include "downloadmanagertab.h"

DownloadManagerTab::DownloadManagerTab(QWidget* parent)
    : QWidget(parent)
{
}

void DownloadManagerTab::saveFinlishedSoftware(SoftModel::DownloadedSoftware* software)
{
    if (!software)
        return;
    software->setParent(this);
    m_finished.append(software);
}
