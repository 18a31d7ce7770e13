#include "zvcore/net/catalogueformat.h"

#include "zvcore/net/protocol.h"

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

// Values skipped over (unknown keys) may nest this deep.
constexpr int kSkipDepth = 64;

bool readInteger(QCborStreamReader& r, qint64* out)
{
    if (r.isUnsignedInteger()) {
        const quint64 u = r.toUnsignedInteger();
        if (u > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = qint64(u);
    } else if (r.isNegativeInteger()) {
        // The magnitude; 0 stands for 2^64.
        const quint64 n = quint64(r.toNegativeInteger());
        if (n == 0 || n - 1 > quint64(std::numeric_limits<qint64>::max()))
            return false;
        *out = -qint64(n - 1) - 1;
    } else {
        return false;
    }
    return r.next();
}

bool readInt(QCborStreamReader& r, int* out)
{
    qint64 v = 0;
    if (!readInteger(r, &v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *out = int(v);
    return true;
}

bool readText(QCborStreamReader& r, QString* out)
{
    if (!r.isString())
        return false;
    QString text;
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        text += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status != QCborStreamReader::EndOfString)
        return false;
    *out = text;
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

bool ok(QCborStreamReader& r)
{
    return r.lastError() == QCborError::NoError;
}

// Hands each integer key to field(key, reader), which reads the value;
// values of other keys are skipped.
template <typename Field>
bool readMap(QCborStreamReader& r, Field&& field)
{
    if (!r.isMap() || (r.isLengthKnown() && r.length() > MaxMapKeys) || !r.enterContainer())
        return false;
    quint64 keys = 0;
    while (ok(r) && r.hasNext()) {
        if (++keys > MaxMapKeys)
            return false;
        qint64 key = 0;
        const bool known = r.isInteger();
        if (known ? !readInteger(r, &key) : !r.next(kSkipDepth))
            return false;
        if (!ok(r) || !r.hasNext())
            return false;
        if (known ? !field(key, r) : !r.next(kSkipDepth))
            return false;
    }
    return ok(r) && r.leaveContainer();
}

template <typename List, typename Item>
List* readList(QCborStreamReader& r, Item* (*readItem)(QCborStreamReader&))
{
    if (!r.isArray() || (r.isLengthKnown() && r.length() > MaxListItems) || !r.enterContainer())
        return nullptr;
    std::unique_ptr<List> list(new List());
    quint64 count = 0;
    while (ok(r) && r.hasNext()) {
        if (++count > MaxListItems)
            return nullptr;
        Item* item = readItem(r);
        if (!item)
            return nullptr;
        list->append(item);
    }
    if (!ok(r) || !r.leaveContainer())
        return nullptr;
    return list.release();
}

ZVModel::SoftwareCategory* readCategory(QCborStreamReader& r)
{
    std::unique_ptr<ZVModel::SoftwareCategory> category(new ZVModel::SoftwareCategory());
    bool hasId = false;
    const bool read = readMap(r, [&](qint64 key, QCborStreamReader& value) {
        switch (key) {
        case CategoryId:
            hasId = true;
            return readInt(value, &category->id);
        case CategoryName: {
            QString name;
            if (!readText(value, &name))
                return false;
            category->setName(name);
            return true;
        }
        case CategoryCount:
            return readInt(value, &category->count);
        default:
            return value.next(kSkipDepth);
        }
    });
    return read && hasId ? category.release() : nullptr;
}

ZVModel::Software* readSoftware(QCborStreamReader& r)
{
    std::unique_ptr<ZVModel::Software> software(new ZVModel::Software());
    bool hasId = false;
    bool hasCategory = false;
    const bool read = readMap(r, [&](qint64 key, QCborStreamReader& value) {
        switch (key) {
        case SoftwareId:
            hasId = true;
            return readInt(value, &software->id);
        case SoftwareCategoryId:
            hasCategory = true;
            return readInt(value, &software->categoryId);
        case SoftwareSize:
            return readInteger(value, &software->size);
        case SoftwareEstimatedSize:
            return readInt(value, &software->estimatedSize);
        default:
            if (const TextField* field = textField(key)) {
                QString text;
                if (!readText(value, &text))
                    return false;
                (software.get()->*(field->set))(text);
                return true;
            }
            return value.next(kSkipDepth);
        }
    });
    return read && hasId && hasCategory ? software.release() : nullptr;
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

ZVModel::SoftwareCategories* readCategories(QCborStreamReader& reader)
{
    return readList<ZVModel::SoftwareCategories>(reader, &readCategory);
}

ZVModel::Softwares* readSoftwares(QCborStreamReader& reader)
{
    return readList<ZVModel::Softwares>(reader, &readSoftware);
}

} // namespace ZVNet
