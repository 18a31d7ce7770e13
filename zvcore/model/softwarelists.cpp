/*
 * Owns a reply's lists: categories through QObject parenting, entries through the list itself,
 * which deletes them or hands them off.
 */
#include "zvcore/model/softwarelists.h"

namespace ZVModel {

SoftwareCategories::SoftwareCategories(QObject* parent)
    : Base(parent)
{
}

SoftwareCategories::~SoftwareCategories() = default;

SoftwareCategories* SoftwareCategories::clone(QObject* parent) const
{
    auto* copy = new SoftwareCategories(parent);
    copy->m_items.reserve(m_items.size());
    for (const SoftwareCategory* item : m_items)
        copy->append(item->clone());
    return copy;
}

void SoftwareCategories::append(SoftwareCategory* category)
{
    if (!category)
        return;
    category->setParent(this);
    m_items.append(category);
}

Softwares::Softwares(QObject* parent)
    : Base(parent)
{
}

Softwares::~Softwares()
{
    // Entries are not children, so they are deleted here; after takeAll the list is empty and none
    // go.
    qDeleteAll(m_items);
}

Softwares* Softwares::clone(QObject* parent) const
{
    auto* copy = new Softwares(parent);
    copy->m_items.reserve(m_items.size());
    for (const Software* item : m_items)
        copy->append(item->clone());
    return copy;
}

void Softwares::append(Software* software)
{
    if (!software)
        return;
    // An entry that kept a parent would be deleted twice, by that parent and by this destructor.
    if (software->parent())
        software->setParent(nullptr);
    m_items.append(software);
}

QList<Software*> Softwares::takeAll()
{
    QList<Software*> items;
    items.swap(m_items);
    return items;
}

} // namespace ZVModel
