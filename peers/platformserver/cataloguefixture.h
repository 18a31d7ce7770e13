#pragma once

#include "zvcore/model/software.h"
#include "zvcore/model/softwarecategory.h"

#include <QList>
#include <QString>

// The catalogue the stand-in serves, read from a JSON file (README.md).
class CatalogueFixture
{
public:
    ~CatalogueFixture();

    // "${content}" in any text is replaced by contentUrl. False with
    // *error set when the file is missing or does not follow the format.
    bool load(const QString& path, const QString& contentUrl, QString* error);

    const QList<ZVModel::SoftwareCategory*>& categories() const { return m_categories; }
    const QList<ZVModel::Software*>& softwares() const { return m_softwares; }

private:
    void clear();

    QList<ZVModel::SoftwareCategory*> m_categories;
    QList<ZVModel::Software*> m_softwares;
};
