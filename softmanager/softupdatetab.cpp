#include "softupdatetab.h"

SoftUpdateTab::SoftUpdateTab(QWidget* parent)
    : QWidget(parent)
{
}

void SoftUpdateTab::refreshData()
{
    ++refreshCount;
}
