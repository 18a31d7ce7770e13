#pragma once

#include <QObject>

namespace ZVModel {

// Base of the catalogue's data objects; clone() gives an independent copy.
class Base : public QObject
{
    Q_OBJECT
public:
    explicit Base(QObject* parent = nullptr);
    ~Base() override;

    virtual Base* clone(QObject* parent = nullptr) const = 0;
};

} // namespace ZVModel
