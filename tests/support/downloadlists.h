#pragma once

// Two finished-download lists of different lengths, for tests that save
// one over the other.

#include "downloadedsoftware.h"

#include <QList>
#include <QString>

namespace TestLists {

inline SoftModel::DownloadedSoftware* record(int id, const QString& name, qint64 size, const QString& path)
{
    auto* r = new SoftModel::DownloadedSoftware;
    r->softID = id;
    r->setName(name);
    r->setCompletedDate(QStringLiteral("2014-03-05"));
    r->fileSize = size;
    r->setFilePath(path);
    return r;
}

inline QList<SoftModel::DownloadedSoftware*> listA()
{
    QList<SoftModel::DownloadedSoftware*> list;
    for (int i = 1; i <= 3; ++i)
        list << record(i, QStringLiteral("alpha %1").arg(i), i * 1000, QStringLiteral("/a/alpha-%1.exe").arg(i));
    return list;
}

inline QList<SoftModel::DownloadedSoftware*> listB()
{
    QList<SoftModel::DownloadedSoftware*> list;
    for (int i = 100; i < 140; ++i)
        list << record(i, QStringLiteral("beta, %1; 下载").arg(i), Q_INT64_C(3221225472) + i,
                       QStringLiteral("/b/%1/").arg(QString(200, QLatin1Char('b'))) + QString::number(i) + ".msi");
    return list;
}

} // namespace TestLists
