/*
 * Builds and copies single catalogue categories.
 */
#include "zvcore/model/softwarecategory.h"

namespace ZVModel {

SoftwareCategory::SoftwareCategory(QObject* parent)
    : Base(parent)
{
}

SoftwareCategory::~SoftwareCategory() = default;

// The copy takes id, count and name; its parent is the one passed, not this category's.
SoftwareCategory* SoftwareCategory::clone(QObject* parent) const
{
    auto* copy = new SoftwareCategory(parent);
    copy->id = id;
    copy->count = count;
    copy->m_name = m_name;
    return copy;
}

} // namespace ZVModel
