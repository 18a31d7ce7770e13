#pragma once

// What a test puts under the name of a file the programs write for
// themselves, or under its folder's name, to show that the user's file it
// names keeps every byte.

#include "support/fifo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

// Puts occupant under path: "link" (a link to usersFile), "hard link"
// (usersFile's second name), "fifo" (watched by *watchdog), or "folder link"
// (path's folder, which must not exist yet, a link to usersFile's folder).
// The other kinds make path's folder when it is missing.
inline bool placeOccupant(const QString& occupant, const QString& path, const QString& usersFile,
                          std::unique_ptr<FifoWatchdog>* watchdog)
{
    const QString folder = QFileInfo(path).path();
    if (occupant == QLatin1String("folder link"))
        return QFile::link(QFileInfo(usersFile).path(), folder);
    if (!QDir().mkpath(folder))
        return false;
    if (occupant == QLatin1String("link"))
        return QFile::link(usersFile, path);
    if (occupant == QLatin1String("hard link"))
        return QProcess::execute(QStringLiteral("ln"), {usersFile, path}) == 0;
    if (occupant == QLatin1String("fifo") && makeFifo(path)) {
        watchdog->reset(new FifoWatchdog(path));
        return true;
    }
    return false;
}

// The rows of a test with a column "occupant".
inline void addOccupantRows()
{
    QTest::addColumn<QString>("occupant");
    QTest::newRow("a link to a user's file") << "link";
    QTest::newRow("a user's file's second name") << "hard link";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("the folder a link to a user's folder") << "folder link";
}
