#include "data.h"

#include "zvcore/core/logger.h"

#include <QDateTime>

namespace {
QString productIconKey(int productId)
{
    return QStringLiteral("product_icon_") + QString::number(productId);
}

// True when more than span ms lie between from and to; a clock that went
// back counts as passed, so that a commit is never put off for ever.
bool passed(qint64 from, qint64 to, qint64 span)
{
    const qint64 d = to - from;
    return d < 0 || d > span;
}
} // namespace

Data::Data(const QString& path, QObject* parent) : QObject(parent)
{
    if (!lite.open(path, QUnQLite::Create))
        loggerInstance()->write(Logger::Warning, __FILE__, __LINE__, Q_FUNC_INFO)
            << "cannot open product icon store" << path << lite.lastError();
    commitTimer.setInterval(CommitTimerMs);
    QObject::connect(&commitTimer, &QTimer::timeout, this, &Data::on_commitTimer_timeout);
    commitTimer.start();
}

Data::~Data()
{
    if (hasUncommittedWrites())
        commit(now());
}

qint64 Data::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

void Data::setProudctIcon(int productId, const QByteArray& icon)
{
    writeValue(productIconKey(productId), icon);
}

QByteArray Data::getProductIcon(int productId)
{
    return readValue(productIconKey(productId)).toByteArray();
}

QVariant Data::readValue(const QString& key)
{
    return QVariant(QByteArray::fromBase64(lite.fetch(key)));
}

void Data::writeValue(const QString& key, const QVariant& value)
{
    lite.store(key, QString::fromLatin1(value.toByteArray().toBase64()));
    lastWriteTime = now();
    if (firstUncommittedTime == 0)
        firstUncommittedTime = lastWriteTime ? lastWriteTime : 1;
}

void Data::on_commitTimer_timeout()
{
    if (!hasUncommittedWrites())
        return;
    const qint64 t = now();
    if (lastCommitTime != 0 && !passed(lastCommitTime, t, QuietMs - 1))
        return;
    if (passed(lastWriteTime, t, QuietMs) || passed(firstUncommittedTime, t, MaxDelayMs - 1))
        commit(t);
}

void Data::commit(qint64 at)
{
    lastCommitTime = at ? at : 1;
    firstUncommittedTime = 0;
    lite.commit();
}
