#pragma once

// Small catalogue objects for tests, and a text form of a message that
// compares every field.

#include "zvcore/model/softwarelists.h"
#include "zvcore/net/message.h"

#include <QStringList>

inline ZVModel::SoftwareCategory* makeCategory(int id, const QString& name, int count)
{
    auto* c = new ZVModel::SoftwareCategory();
    c->id = id;
    c->setName(name);
    c->count = count;
    return c;
}

inline ZVModel::Software* makeSoftware(int id, int categoryId, const QString& name = QString())
{
    auto* s = new ZVModel::Software();
    s->id = id;
    s->categoryId = categoryId;
    s->setName(name.isNull() ? QStringLiteral("soft %1").arg(id) : name);
    return s;
}

// Every field set, with text outside ASCII and a size above 32 bits.
inline ZVModel::Software* makeFullSoftware(int id, int categoryId)
{
    auto* s = makeSoftware(id, categoryId, QStringLiteral("青鸟聊天 %1").arg(id));
    s->size = Q_INT64_C(5000000000) + id;
    s->estimatedSize = 20480;
    s->setVersion(QStringLiteral("4.1.%1").arg(id));
    s->setOldVersion(QStringLiteral("3.0"));
    s->setProductCode(QStringLiteral("{PC-%1}").arg(id));
    s->setPublisher(QStringLiteral("Zevra Labs"));
    s->setUninstallString(QStringLiteral("\"C:\\Program Files\\x\\uninst.exe\" /S"));
    s->setInstallDate(QStringLiteral("20240102"));
    s->setIcon(QStringLiteral("C:\\x\\icon.ico"));
    s->setFileUrl(QStringLiteral("http://127.0.0.1:1/packages/%1.exe").arg(id));
    s->setDescription(QStringLiteral("说明\nline two"));
    s->setWebsite(QStringLiteral("https://example.org/%1").arg(id));
    s->setFeature(QStringLiteral("http://127.0.0.1:1/images/softicon/%1.png").arg(id));
    s->setUpdateDate(QStringLiteral("2024-06-02"));
    return s;
}

inline QString describe(const ZVModel::Software* s)
{
    return QStringList{QString::number(s->id), QString::number(s->categoryId), QString::number(s->size),
                       QString::number(s->estimatedSize), s->name(), s->version(), s->oldVersion(),
                       s->productCode(), s->publisher(), s->uninstallString(), s->installDate(), s->icon(),
                       s->fileUrl(), s->description(), s->website(), s->feature(), s->updateDate()}
        .join(QLatin1Char('|'));
}

inline QString describe(const ZVModel::SoftwareCategory* c)
{
    return QStringLiteral("%1|%2|%3").arg(QString::number(c->id), c->name(), QString::number(c->count));
}

inline QStringList describe(const QList<ZVModel::Software*>& list)
{
    QStringList out;
    for (const ZVModel::Software* s : list)
        out << describe(s);
    return out;
}

inline QStringList describe(const QList<ZVModel::SoftwareCategory*>& list)
{
    QStringList out;
    for (const ZVModel::SoftwareCategory* c : list)
        out << describe(c);
    return out;
}

// Type, then each parameter by key with its kind and content.
inline QStringList describe(const ZVModel::Message& message)
{
    QStringList out{QString::number(message.type)};
    const ZVModel::Parameters* p = message.parameters();
    for (int key : p->keys()) {
        const ZVModel::Base* v = p->value(key);
        if (auto* c = qobject_cast<const ZVModel::SoftwareCategories*>(v))
            out << QStringLiteral("%1 categories").arg(key) << describe(c->value());
        else if (auto* s = qobject_cast<const ZVModel::Softwares*>(v))
            out << QStringLiteral("%1 softwares").arg(key) << describe(s->value());
        else if (auto* r = qobject_cast<const ZVModel::RawParameter*>(v))
            out << QStringLiteral("%1 raw %2").arg(key).arg(QString::fromLatin1(r->value().toCbor().toHex()));
        else
            out << QStringLiteral("%1 ?").arg(key);
    }
    return out;
}

inline ZVModel::Message* categoryReply(const QList<ZVModel::SoftwareCategory*>& categories)
{
    auto* list = new ZVModel::SoftwareCategories();
    for (ZVModel::SoftwareCategory* c : categories)
        list->append(c);
    auto* m = new ZVModel::Message(6005);
    m->parameters()->insert(0, list);
    return m;
}

inline ZVModel::Message* softwareReply(const QList<ZVModel::Software*>& softwares)
{
    auto* list = new ZVModel::Softwares();
    for (ZVModel::Software* s : softwares)
        list->append(s);
    auto* m = new ZVModel::Message(6006);
    m->parameters()->insert(0, list);
    return m;
}
