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
    copy->assign(*this);
    return copy;
}

void Software::assign(const Software& other)
{
    if (&other == this)
        return;
    id = other.id;
    categoryId = other.categoryId;
    size = other.size;
    estimatedSize = other.estimatedSize;
    m_name = other.m_name;
    m_version = other.m_version;
    m_oldVersion = other.m_oldVersion;
    m_productCode = other.m_productCode;
    m_publisher = other.m_publisher;
    m_uninstallString = other.m_uninstallString;
    m_installDate = other.m_installDate;
    m_icon = other.m_icon;
    m_fileUrl = other.m_fileUrl;
    m_description = other.m_description;
    m_website = other.m_website;
    m_feature = other.m_feature;
    m_updateDate = other.m_updateDate;
}

} // namespace ZVModel
