/*
 * Defines the abstract base's constructor and destructor; subclasses supply clone().
 */
#include "zvcore/model/base.h"

namespace ZVModel {

Base::Base(QObject* parent)
    : QObject(parent)
{
}

Base::~Base() = default;

} // namespace ZVModel
