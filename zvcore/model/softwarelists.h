#pragma once

#include "zvcore/model/software.h"
#include "zvcore/model/softwarecategory.h"

#include <QList>

namespace ZVModel {

// The category list of a reply. Owns its categories (they are its children).
class SoftwareCategories : public Base
{
    Q_OBJECT
public:
    explicit SoftwareCategories(QObject* parent = nullptr);
    ~SoftwareCategories() override;

    SoftwareCategories* clone(QObject* parent = nullptr) const override;

    // In the server's order; valid while this object lives.
    QList<SoftwareCategory*> value() const { return m_items; }
    // Takes ownership.
    void append(SoftwareCategory* category);

private:
    QList<SoftwareCategory*> m_items;
};

// The entry list of a reply. Owns its entries; they are not its QObject
// children, since a catalogue holds tens of thousands of them and the child
// bookkeeping (events, lookups when one is taken out) would cost more than
// the entries themselves.
class Softwares : public Base
{
    Q_OBJECT
public:
    explicit Softwares(QObject* parent = nullptr);
    ~Softwares() override;

    Softwares* clone(QObject* parent = nullptr) const override;

    // In the server's order; valid while this object lives.
    QList<Software*> value() const { return m_items; }
    // Takes ownership (from a parent too).
    void append(Software* software);
    void reserve(int size) { m_items.reserve(size); }
    // Gives up every entry, in order; the caller owns them.
    QList<Software*> takeAll();

private:
    QList<Software*> m_items;
};

} // namespace ZVModel

using ZVModel::SoftwareCategories;
using ZVModel::Softwares;
