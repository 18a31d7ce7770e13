#include "softstoretab.h"

SoftStoreTab::SoftStoreTab(QWidget* parent)
    : QWidget(parent)
{
}

void SoftStoreTab::on_searchSoft(QString text)
{
    searches.append(text);
}
