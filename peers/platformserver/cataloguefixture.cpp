#include "cataloguefixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>
#include <memory>

namespace {

struct TextField
{
    const char* name;
    void (ZVModel::Software::*set)(const QString&);
};

const TextField kTextFields[] = {
    {"name", &ZVModel::Software::setName},
    {"version", &ZVModel::Software::setVersion},
    {"oldVersion", &ZVModel::Software::setOldVersion},
    {"productCode", &ZVModel::Software::setProductCode},
    {"publisher", &ZVModel::Software::setPublisher},
    {"uninstallString", &ZVModel::Software::setUninstallString},
    {"installDate", &ZVModel::Software::setInstallDate},
    {"icon", &ZVModel::Software::setIcon},
    {"fileUrl", &ZVModel::Software::setFileUrl},
    {"description", &ZVModel::Software::setDescription},
    {"website", &ZVModel::Software::setWebsite},
    {"feature", &ZVModel::Software::setFeature},
    {"updateDate", &ZVModel::Software::setUpdateDate},
};

bool readInteger(const QJsonObject& object, const char* name, bool required, qint64 min, qint64 max,
                 qint64* out, QString* error, const QString& where)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined()) {
        if (required)
            *error = QStringLiteral("%1: \"%2\" is missing").arg(where, QLatin1String(name));
        return !required;
    }
    const double d = value.toDouble(std::numeric_limits<double>::quiet_NaN());
    if (!value.isDouble() || d != double(qint64(d)) || d < double(min) || d > double(max)) {
        *error = QStringLiteral("%1: \"%2\" must be a whole number").arg(where, QLatin1String(name));
        return false;
    }
    *out = qint64(d);
    return true;
}

bool readText(const QJsonObject& object, const char* name, const QString& contentUrl, QString* out,
              QString* error, const QString& where)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined())
        return true;
    if (!value.isString()) {
        *error = QStringLiteral("%1: \"%2\" must be text").arg(where, QLatin1String(name));
        return false;
    }
    *out = value.toString().replace(QLatin1String("${content}"), contentUrl);
    return true;
}

} // namespace

CatalogueFixture::~CatalogueFixture()
{
    clear();
}

void CatalogueFixture::clear()
{
    qDeleteAll(m_categories);
    qDeleteAll(m_softwares);
    m_categories.clear();
    m_softwares.clear();
}

bool CatalogueFixture::load(const QString& path, const QString& contentUrl, QString* error)
{
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *error = QStringLiteral("%1: not a JSON object (%2)").arg(path, parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    const qint64 intMin = std::numeric_limits<int>::min();
    const qint64 intMax = std::numeric_limits<int>::max();

    const QJsonArray categories = root.value(QLatin1String("categories")).toArray();
    for (int i = 0; i < categories.size(); ++i) {
        const QString where = QStringLiteral("categories[%1]").arg(i);
        const QJsonObject object = categories.at(i).toObject();
        qint64 id = 0, count = 0;
        QString name;
        if (!readInteger(object, "id", true, intMin, intMax, &id, error, where)
            || !readInteger(object, "count", false, intMin, intMax, &count, error, where)
            || !readText(object, "name", contentUrl, &name, error, where)) {
            clear();
            return false;
        }
        auto* category = new ZVModel::SoftwareCategory();
        category->id = int(id);
        category->count = int(count);
        category->setName(name);
        m_categories.append(category);
    }

    const QJsonArray softwares = root.value(QLatin1String("softwares")).toArray();
    for (int i = 0; i < softwares.size(); ++i) {
        const QString where = QStringLiteral("softwares[%1]").arg(i);
        const QJsonObject object = softwares.at(i).toObject();
        std::unique_ptr<ZVModel::Software> software(new ZVModel::Software());
        qint64 id = 0, categoryId = 0, size = 0, estimatedSize = 0;
        bool ok = readInteger(object, "id", true, intMin, intMax, &id, error, where)
                  && readInteger(object, "categoryId", true, intMin, intMax, &categoryId, error, where)
                  && readInteger(object, "size", false, 0, std::numeric_limits<qint64>::max(), &size, error, where)
                  && readInteger(object, "estimatedSize", false, intMin, intMax, &estimatedSize, error, where);
        for (const TextField& field : kTextFields) {
            QString text;
            ok = ok && readText(object, field.name, contentUrl, &text, error, where);
            if (ok)
                (software.get()->*(field.set))(text);
        }
        if (!ok) {
            clear();
            return false;
        }
        software->id = int(id);
        software->categoryId = int(categoryId);
        software->size = size;
        software->estimatedSize = int(estimatedSize);
        m_softwares.append(software.release());
    }
    return true;
}
