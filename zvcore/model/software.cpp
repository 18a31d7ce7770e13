#include "zvcore/model/software.h"

namespace ZVModel {

Software::Software(QObject* parent)
    : Base(parent)
{
}

Software::~Software() = default;

Software* Software::clone(QObject* parent) const
{
    auto* copy = new Software(parent);
    copy->id = id;
    copy->categoryId = categoryId;
    copy->size = size;
    copy->estimatedSize = estimatedSize;
    copy->m_name = m_name;
    copy->m_version = m_version;
    copy->m_oldVersion = m_oldVersion;
    copy->m_productCode = m_productCode;
    copy->m_publisher = m_publisher;
    copy->m_uninstallString = m_uninstallString;
    copy->m_installDate = m_installDate;
    copy->m_icon = m_icon;
    copy->m_fileUrl = m_fileUrl;
    copy->m_description = m_description;
    copy->m_website = m_website;
    copy->m_feature = m_feature;
    copy->m_updateDate = m_updateDate;
    return copy;
}

} // namespace ZVModel
