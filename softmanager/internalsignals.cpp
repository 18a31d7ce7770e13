#include "internalsignals.h"

SoftModel::InternalSignals* internalSignals = nullptr;

namespace SoftModel {

InternalSignals::InternalSignals(QObject* parent)
    : QObject(parent)
{
    SoftItem::registerMetaTypes();
}

InternalSignals::~InternalSignals()
{
    if (internalSignals == this)
        internalSignals = nullptr;
}

} // namespace SoftModel
