#pragma once

#include "zvcore/model/base.h"

#include <QString>

namespace ZVModel {

// One category of the catalogue as the server lists it.
class SoftwareCategory : public Base
{
    Q_OBJECT
public:
    explicit SoftwareCategory(QObject* parent = nullptr);
    ~SoftwareCategory() override;

    SoftwareCategory* clone(QObject* parent = nullptr) const override;

    int id = 0;
    int count = 0; // the number of entries the server says the category has

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }

private:
    QString m_name;
};

} // namespace ZVModel

using ZVModel::SoftwareCategory;
