#include "winsetup.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

void zvPrint(const wchar_t* format, ...)
{
    wchar_t text[2048];
    va_list args;
    va_start(args, format);
    _vsnwprintf(text, 2045, format, args);
    va_end(args);
    text[2045] = 0;
    wcscat(text, L"\r\n");
    char bytes[8192];
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof(bytes), NULL, NULL);
    DWORD written = 0;
    if (size > 1)
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, (DWORD)(size - 1), &written, NULL);
}

void zvWindowsPath(const wchar_t* argument, wchar_t* out, DWORD size)
{
    typedef WCHAR* (CDECL * DosName)(const char*);
    DosName dosName = (DosName)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
    if (argument[0] == L'/' && dosName) {
        char unixPath[4 * MAX_PATH];
        if (WideCharToMultiByte(CP_UTF8, 0, argument, -1, unixPath, sizeof(unixPath), NULL, NULL) > 0) {
            WCHAR* converted = dosName(unixPath);
            if (converted) {
                lstrcpynW(out, converted, (int)size);
                HeapFree(GetProcessHeap(), 0, converted);
                return;
            }
        }
    }
    if (!GetFullPathNameW(argument, size, out, NULL))
        lstrcpynW(out, argument, (int)size);
}

const wchar_t* zvBaseName(const wchar_t* path)
{
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

void zvFolderOf(const wchar_t* path, wchar_t* out, size_t size)
{
    lstrcpynW(out, path, (int)size);
    wchar_t* slash = wcsrchr(out, L'\\');
    if (slash)
        *slash = 0;
}

BOOL zvFileExists(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL zvReadValue(HKEY key, const wchar_t* name, wchar_t* out, DWORD size)
{
    DWORD type = 0, bytes = (size - 1) * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, NULL, &type, (BYTE*)out, &bytes) != ERROR_SUCCESS || type != REG_SZ)
        return FALSE;
    out[bytes / sizeof(wchar_t)] = 0;
    return TRUE;
}

BOOL zvFirstModel(HINF inf, INFCONTEXT* line)
{
    wchar_t models[256], section[300];
    if (!SetupFindFirstLineW(inf, L"Manufacturer", NULL, line) || !SetupGetStringFieldW(line, 1, models, 256, NULL))
        return FALSE;
    _snwprintf(section, 300, L"%ls.%ls", models, ZV_DECORATION);
    section[299] = 0;
    return SetupFindFirstLineW(inf, section, NULL, line) || SetupFindFirstLineW(inf, models, NULL, line);
}

BOOL zvModelFor(HINF inf, const wchar_t* id, INFCONTEXT* line)
{
    if (!zvFirstModel(inf, line))
        return FALSE;
    do {
        wchar_t field[MAX_PATH];
        for (DWORD i = 2; SetupGetStringFieldW(line, i, field, MAX_PATH, NULL); ++i) {
            if (!lstrcmpiW(field, id))
                return TRUE;
        }
    } while (SetupFindNextLine(line, line));
    return FALSE;
}

/* The description of the model line for id. */
static void modelDescription(HINF inf, const wchar_t* id, wchar_t* out, DWORD size)
{
    INFCONTEXT line;
    out[0] = 0;
    if (zvModelFor(inf, id, &line))
        SetupGetStringFieldW(&line, 0, out, size, NULL);
}

BOOL zvCompleteDriverKey(HKEY key, HINF inf, const wchar_t* id, const wchar_t* infName, ZvValueReport report)
{
    enum { Count = 6 };
    static const wchar_t* names[Count] = {L"DriverDesc", L"ProviderName", L"DriverDate", L"DriverVersion", L"InfPath",
                                          L"MatchingDeviceId"};
    wchar_t wanted[Count][MAX_PATH];
    wchar_t driverVer[MAX_PATH] = L"";
    SetupGetLineTextW(NULL, inf, L"Version", L"DriverVer", driverVer, MAX_PATH, NULL);
    wchar_t* comma = wcschr(driverVer, L',');

    modelDescription(inf, id, wanted[0], MAX_PATH);
    wanted[1][0] = 0;
    SetupGetLineTextW(NULL, inf, L"Version", L"Provider", wanted[1], MAX_PATH, NULL);
    lstrcpynW(wanted[2], driverVer, comma ? (int)(comma - driverVer) + 1 : MAX_PATH);
    for (wchar_t* p = wanted[2]; *p; ++p) {
        if (*p == L'/')
            *p = L'-';
    }
    lstrcpynW(wanted[3], comma ? comma + 1 : L"", MAX_PATH);
    lstrcpynW(wanted[4], infName, MAX_PATH);
    lstrcpynW(wanted[5], id, MAX_PATH);
    CharLowerW(wanted[5]);

    BOOL ok = TRUE;
    for (int i = 0; i < Count; ++i) {
        wchar_t current[MAX_PATH] = L"";
        const BOOL present = zvReadValue(key, names[i], current, MAX_PATH);
        if (present && !lstrcmpW(current, wanted[i])) {
            if (report)
                report(names[i], current, 0, NULL);
            continue;
        }
        const DWORD bytes = (DWORD)((wcslen(wanted[i]) + 1) * sizeof(wchar_t));
        const BOOL written = RegSetValueExW(key, names[i], 0, REG_SZ, (const BYTE*)wanted[i], bytes) == ERROR_SUCCESS;
        if (!written)
            ok = FALSE;
        if (report)
            report(names[i], wanted[i], !written ? -1 : present ? 2 : 1, current);
    }
    return ok;
}
