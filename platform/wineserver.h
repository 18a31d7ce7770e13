#pragma once

// Where the Wine server of a prefix keeps its socket while it runs, found
// as Wine finds it, and whether it runs.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Platform {

// What Wine reads to place the server's folder. current() gives this
// process's; tests give folders of their own.
struct WineServerPlaces
{
    uint userId = 0;
    // Holds "<user id>" folders where the login made one (Debian's Wine
    // then keeps its servers in "<user id>/wine").
    QString userRuntimeRoot;
    // The temporary folder when TMPDIR is not set.
    QString systemTemp;
    bool tmpdirSet = false;
    QByteArray tmpdir;

    static WineServerPlaces current();
};

// The sockets the server of the prefix at prefix would have, each
// "<folder>/server-<device>-<inode of the prefix>/socket", in hex:
//  - <systemTemp>/.wine-<uid>, where Wine is built as its makers ship it;
//  - Debian's build: <userRuntimeRoot>/<uid>/wine when that folder is there,
//    otherwise the folder that the prefix's file "wineserver" names, under
//    $TMPDIR (a relative one from the prefix) or <systemTemp>.
// Empty when the prefix is not there.
QStringList wineServerSockets(const QString& prefix, const WineServerPlaces& places);

// One of those sockets is there: a socket of this user's.
bool wineServerRunning(const QString& prefix, const WineServerPlaces& places);

// The same for the current WINEPREFIX as this process's Wine would see it.
QStringList wineServerSockets();
bool wineServerRunning();

} // namespace Platform
