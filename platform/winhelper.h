#pragma once

// A small Windows program of ours that runs inside the Wine prefix, for
// what only Windows code sees there: Windows parent ids and the registry as
// the prefix's server holds it (Wine writes its registry files about 30 s
// after a change and when the server ends).

#include "platform/wineserver.h"

#include <QStringList>

namespace Platform {

class ProcessRunner;

// The helper program built for the prefix's architecture (32-bit in a
// "win32" prefix), written into this user's private runtime folder as a
// plain file of ours when missing or different (writeOwnProgram). Each call
// also removes what registry copies left there: part files of helpers that
// died and the copies of prefixes no longer used. Empty when this build
// carries no helper for that architecture or it cannot be written.
QString windowsHelperPath();

// A file of this machine as Wine's drive Z: names it ("/tmp/a" -> "Z:\tmp\a").
QString windowsPathOfHostFile(const QString& path);

// The copy of HKLM (machine) or HKCU that copyLiveRegistry writes for the
// current WINEPREFIX. The registry reads use it while it is newer than the
// prefix's own file.
QString liveRegistryCopyPath(bool machine);

// Makes the folder of the current prefix's copy ready for the helper and
// returns it: a real folder of ours, 0700. A link under its name goes (never
// what it points to); anything else there is moved aside and a new folder
// made. Empty when it cannot be had.
QString makeLiveRegistryCopyFolder();

// While the prefix's server runs, copies HKLM and HKCU as it holds them now,
// through the helper run by windowsRunner; waits through runner, whose
// abandon() ends the wait. Nothing to do (true) when no server runs: then
// the files are current. False when the copy could not be made.
bool copyLiveRegistry(const QString& windowsRunner, ProcessRunner* runner);

} // namespace Platform
