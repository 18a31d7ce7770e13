#include "zvcore/core/json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace ZVCore {
namespace Json {

QVariant parse(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QVariant();
    return doc.toVariant();
}

} // namespace Json
} // namespace ZVCore
