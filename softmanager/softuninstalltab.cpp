#include "softuninstalltab.h"

SoftUninstallTab::SoftUninstallTab(QWidget* parent)
    : QWidget(parent)
{
}

void SoftUninstallTab::refreshData()
{
    ++refreshCount;
}

void SoftUninstallTab::on_searchUninstallSoft(QString text)
{
    searches.append(text);
}
