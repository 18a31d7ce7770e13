/* Driver set-up steps shared by the Device Console stand-in and the sample
 * driver installer (Windows programs, built with MinGW-w64). */
#pragma once

#include <windows.h>
#include <setupapi.h>

#ifdef _WIN64
#define ZV_DECORATION L"NTamd64"
#else
#define ZV_DECORATION L"NTx86"
#endif

/* Prints one line (UTF-8, CR LF) to standard output. */
void zvPrint(const wchar_t* format, ...);

/* An argument as a Windows path: a Unix path ("/home/...") as Wine names
 * it, anything else made absolute. */
void zvWindowsPath(const wchar_t* argument, wchar_t* out, DWORD size);

const wchar_t* zvBaseName(const wchar_t* path);
void zvFolderOf(const wchar_t* path, wchar_t* out, size_t size);
BOOL zvFileExists(const wchar_t* path);

/* A REG_SZ value; FALSE when absent or of another type. */
BOOL zvReadValue(HKEY key, const wchar_t* name, wchar_t* out, DWORD size);

/* The models section for this architecture ("Models.NTamd64", else
 * "Models") and its first line; FALSE when the INF has none. */
BOOL zvFirstModel(HINF inf, INFCONTEXT* line);

/* The model line of that section whose hardware id (or compatible id) is
 * id, compared without regard to case; FALSE when there is none. */
BOOL zvModelFor(HINF inf, const wchar_t* id, INFCONTEXT* line);

/* Writes the driver key values Windows writes on a driver install and
 * Wine's SetupAPI leaves out: "DriverDesc" (the model's description for
 * id), "ProviderName", "DriverDate" (M-D-YYYY), "DriverVersion",
 * "MatchingDeviceId" (id in lower case), and "InfPath" (infName). A value
 * already right stays. report (may be NULL) hears each value's name, its
 * text and how it came there: 0 already there, 1 written where there was
 * none, 2 written over another value, -1 could not be written. */
typedef void (*ZvValueReport)(const wchar_t* name, const wchar_t* value, int how, const wchar_t* before);
BOOL zvCompleteDriverKey(HKEY key, HINF inf, const wchar_t* id, const wchar_t* infName, ZvValueReport report);
