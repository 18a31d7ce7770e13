#include "zvcore/net/catalogueformat.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>

#include <limits>
#include <memory>

namespace ZVNet {

namespace {

enum CategoryKey { CategoryId = 0, CategoryName = 1, CategoryCount = 2 };

enum SoftwareKey {
    SoftwareId = 0,
    SoftwareCategoryId = 1,
    SoftwareSize = 5,
    SoftwareEstimatedSize = 6,
};

struct TextField
{
    int key;
    QString (ZVModel::Software::*get)() const;
    void (ZVModel::Software::*set)(const QString&);
};

// In key order, which is the order the writer uses.
const TextField kTextFields[] = {
    {2, &ZVModel::Software::name, &ZVModel::Software::setName},
    {3, &ZVModel::Software::version, &ZVModel::Software::setVersion},
    {4, &ZVModel::Software::oldVersion, &ZVModel::Software::setOldVersion},
    {7, &ZVModel::Software::productCode, &ZVModel::Software::setProductCode},
    {8, &ZVModel::Software::publisher, &ZVModel::Software::setPublisher},
    {9, &ZVModel::Software::uninstallString, &ZVModel::Software::setUninstallString},
    {10, &ZVModel::Software::installDate, &ZVModel::Software::setInstallDate},
    {11, &ZVModel::Software::icon, &ZVModel::Software::setIcon},
    {12, &ZVModel::Software::fileUrl, &ZVModel::Software::setFileUrl},
    {13, &ZVModel::Software::description, &ZVModel::Software::setDescription},
    {14, &ZVModel::Software::website, &ZVModel::Software::setWebsite},
    {15, &ZVModel::Software::feature, &ZVModel::Software::setFeature},
    {16, &ZVModel::Software::updateDate, &ZVModel::Software::setUpdateDate},
};
constexpr int kLastKey = 16;

bool readInt(const QCborValue& value, int* out)
{
    if (!value.isInteger())
        return false;
    const qint64 v = value.toInteger();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool readText(const QCborValue& value, QString* out)
{
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

const TextField* textField(qint64 key)
{
    for (const TextField& field : kTextFields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

ZVModel::SoftwareCategory* readCategory(const QCborValue& value)
{
    if (!value.isMap())
        return nullptr;
    const QCborMap map = value.toMap();
    bool hasId = false;
    int id = 0;
    int count = 0;
    QString name;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QCborValue key = it.key();
        if (!key.isInteger())
            continue;
        switch (key.toInteger()) {
        case CategoryId:
            if (!readInt(it.value(), &id))
                return nullptr;
            hasId = true;
            break;
        case CategoryName:
            if (!readText(it.value(), &name))
                return nullptr;
            break;
        case CategoryCount:
            if (!readInt(it.value(), &count))
                return nullptr;
            break;
        default:
            break;
        }
    }
    if (!hasId)
        return nullptr;
    auto* category = new ZVModel::SoftwareCategory();
    category->id = id;
    category->count = count;
    category->setName(name);
    return category;
}

ZVModel::Software* readSoftware(const QCborValue& value)
{
    if (!value.isMap())
        return nullptr;
    const QCborMap map = value.toMap();
    std::unique_ptr<ZVModel::Software> software(new ZVModel::Software());
    bool hasId = false;
    bool hasCategory = false;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QCborValue key = it.key();
        if (!key.isInteger())
            continue;
        const qint64 k = key.toInteger();
        switch (k) {
        case SoftwareId:
            if (!readInt(it.value(), &software->id))
                return nullptr;
            hasId = true;
            break;
        case SoftwareCategoryId:
            if (!readInt(it.value(), &software->categoryId))
                return nullptr;
            hasCategory = true;
            break;
        case SoftwareSize:
            if (!it.value().isInteger())
                return nullptr;
            software->size = it.value().toInteger();
            break;
        case SoftwareEstimatedSize:
            if (!readInt(it.value(), &software->estimatedSize))
                return nullptr;
            break;
        default:
            if (const TextField* field = textField(k)) {
                QString text;
                if (!readText(it.value(), &text))
                    return nullptr;
                (software.get()->*(field->set))(text);
            }
            break;
        }
    }
    if (!hasId || !hasCategory)
        return nullptr;
    return software.release();
}

} // namespace

void writeCategories(QCborStreamWriter& writer, const QList<ZVModel::SoftwareCategory*>& categories)
{
    writer.startArray(quint64(categories.size()));
    for (const ZVModel::SoftwareCategory* category : categories) {
        const QString name = category->name();
        writer.startMap(1 + (name.isEmpty() ? 0 : 1) + (category->count ? 1 : 0));
        writer.append(CategoryId);
        writer.append(category->id);
        if (!name.isEmpty()) {
            writer.append(CategoryName);
            writer.append(name);
        }
        if (category->count) {
            writer.append(CategoryCount);
            writer.append(category->count);
        }
        writer.endMap();
    }
    writer.endArray();
}

void writeSoftwares(QCborStreamWriter& writer, const QList<ZVModel::Software*>& softwares)
{
    writer.startArray(quint64(softwares.size()));
    QString texts[kLastKey + 1];
    for (const ZVModel::Software* software : softwares) {
        quint64 fields = 2;
        for (const TextField& field : kTextFields) {
            texts[field.key] = (software->*(field.get))();
            if (!texts[field.key].isEmpty())
                ++fields;
        }
        if (software->size)
            ++fields;
        if (software->estimatedSize)
            ++fields;

        writer.startMap(fields);
        writer.append(SoftwareId);
        writer.append(software->id);
        writer.append(SoftwareCategoryId);
        writer.append(software->categoryId);
        for (int key = SoftwareCategoryId + 1; key <= kLastKey; ++key) {
            if (key == SoftwareSize) {
                if (software->size) {
                    writer.append(SoftwareSize);
                    writer.append(software->size);
                }
            } else if (key == SoftwareEstimatedSize) {
                if (software->estimatedSize) {
                    writer.append(SoftwareEstimatedSize);
                    writer.append(software->estimatedSize);
                }
            } else if (!texts[key].isEmpty()) {
                writer.append(key);
                writer.append(texts[key]);
            }
        }
        writer.endMap();
    }
    writer.endArray();
}

ZVModel::SoftwareCategories* readCategories(const QCborValue& value)
{
    if (!value.isArray())
        return nullptr;
    const QCborArray array = value.toArray();
    auto* list = new ZVModel::SoftwareCategories();
    for (const QCborValue& item : array) {
        ZVModel::SoftwareCategory* category = readCategory(item);
        if (!category) {
            delete list;
            return nullptr;
        }
        list->append(category);
    }
    return list;
}

ZVModel::Softwares* readSoftwares(const QCborValue& value)
{
    if (!value.isArray())
        return nullptr;
    const QCborArray array = value.toArray();
    auto* list = new ZVModel::Softwares();
    list->reserve(int(array.size()));
    for (const QCborValue& item : array) {
        ZVModel::Software* software = readSoftware(item);
        if (!software) {
            delete list;
            return nullptr;
        }
        list->append(software);
    }
    return list;
}

bool readSequence(const QByteArray& data, int offset, QVector<QCborValue>* items)
{
    // One reader per item: a reader stops after one top-level item.
    while (offset < data.size()) {
        const QByteArray rest = QByteArray::fromRawData(data.constData() + offset, data.size() - offset);
        QCborStreamReader reader(rest);
        const QCborValue value = QCborValue::fromCbor(reader);
        const qint64 used = reader.currentOffset();
        if (reader.lastError() != QCborError::NoError || used <= 0 || used > rest.size())
            return false;
        items->append(value);
        offset += int(used);
    }
    return true;
}

} // namespace ZVNet
