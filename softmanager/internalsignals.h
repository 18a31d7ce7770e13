#pragma once

#include "softitem.h"

#include <QObject>

namespace SoftModel {

// The one relay through which a page announces an entry's new state or
// download progress; every page that shows the entry follows.
class InternalSignals : public QObject
{
    Q_OBJECT
public:
    explicit InternalSignals(QObject* parent = nullptr);
    ~InternalSignals() override;

signals:
    void softwareStateChanged(Software* software, SoftItem::State state);
    void softwareProgcessChanged(int softID, int progress);
};

} // namespace SoftModel

// Created by the page host before the pages; null before and after it lives.
extern SoftModel::InternalSignals* internalSignals;
