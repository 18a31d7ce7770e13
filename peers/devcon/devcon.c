/* Stand-in for the Device Console tool: a Windows program (MinGW-w64, one
 * build per architecture) that reads and installs drivers of the Windows it
 * runs on, a Wine prefix here.
 *
 *   devcon driverfiles <hardware id>
 *       For each device with that hardware (or compatible) id in
 *       SYSTEM\CurrentControlSet\Enum: a line with its instance id, its
 *       name, "Driver installed from <INF> [<section>]. N file(s) used by
 *       driver:" and one line per file that the install section copies,
 *       with its full path from DestinationDirs; then "N matching
 *       device(s) found.". Exit code 0.
 *   devcon [/r] update <inf> <hardware id>
 *       Installs the driver from that INF for the devices with the id
 *       (UpdateDriverForPlugAndPlayDevices): its files copied to their
 *       destinations and its driver key written; the INF is put into the
 *       INF folder when it is not there. Exit code 0; 1 when a restart is
 *       needed (the system says so, or the install section asks for one
 *       with Reboot or Restart); 2 when the INF does not exist; 7 when the
 *       install fails.
 *   Anything else: exit code 3.
 *
 * Output is UTF-8 with CR LF line ends. A Unix path given for the INF is
 * taken as Wine names it.
 */
#include <windows.h>
#include <setupapi.h>
#include <newdev.h>
#include <wchar.h>

#include "winsetup.h"

#define ENUM_ROOT L"SYSTEM\\CurrentControlSet\\Enum"
#define CLASS_ROOT L"SYSTEM\\CurrentControlSet\\Control\\Class"

enum { ExitOk = 0, ExitReboot = 1, ExitNoInf = 2, ExitUsage = 3, ExitFailed = 7 };

/* True when the REG_MULTI_SZ value name of key holds id (any case). */
static BOOL listHolds(HKEY key, const wchar_t* name, const wchar_t* id)
{
    wchar_t ids[2048];
    DWORD type = 0, bytes = sizeof(ids) - 2 * sizeof(wchar_t);
    if (RegQueryValueExW(key, name, NULL, &type, (BYTE*)ids, &bytes) != ERROR_SUCCESS
        || (type != REG_MULTI_SZ && type != REG_SZ))
        return FALSE;
    ids[bytes / sizeof(wchar_t)] = 0;
    ids[bytes / sizeof(wchar_t) + 1] = 0;
    for (const wchar_t* p = ids; *p; p += wcslen(p) + 1) {
        if (!lstrcmpiW(p, id))
            return TRUE;
    }
    return FALSE;
}

/* Full paths of the files one file-list section copies. */
static int listSectionFiles(HINF inf, const wchar_t* section, wchar_t files[][MAX_PATH], int count, int max)
{
    wchar_t folder[MAX_PATH];
    if (!SetupGetTargetPathW(inf, NULL, section, folder, MAX_PATH, NULL))
        return count;
    INFCONTEXT line;
    BOOL more = SetupFindFirstLineW(inf, section, NULL, &line);
    while (more && count < max) {
        wchar_t name[MAX_PATH];
        if (SetupGetStringFieldW(&line, 1, name, MAX_PATH, NULL) && name[0]) {
            _snwprintf(files[count], MAX_PATH, L"%ls\\%ls", folder, name);
            files[count][MAX_PATH - 1] = 0;
            ++count;
        }
        more = SetupFindNextLine(&line, &line);
    }
    return count;
}

/* Every file that the CopyFiles entries of section copy: file-list
 * sections, and "@file" for one file into DefaultDestDir. */
static int installFiles(HINF inf, const wchar_t* section, wchar_t files[][MAX_PATH], int max)
{
    int count = 0;
    INFCONTEXT line;
    BOOL more = SetupFindFirstLineW(inf, section, L"CopyFiles", &line);
    while (more) {
        wchar_t entry[MAX_PATH];
        for (DWORD i = 1; count < max && SetupGetStringFieldW(&line, i, entry, MAX_PATH, NULL); ++i) {
            if (entry[0] == L'@') {
                wchar_t folder[MAX_PATH];
                if (SetupGetTargetPathW(inf, NULL, NULL, folder, MAX_PATH, NULL)) {
                    _snwprintf(files[count], MAX_PATH, L"%ls\\%ls", folder, entry + 1);
                    files[count][MAX_PATH - 1] = 0;
                    ++count;
                }
            } else if (entry[0]) {
                count = listSectionFiles(inf, entry, files, count, max);
            }
        }
        more = SetupFindNextMatchLineW(&line, L"CopyFiles", &line);
    }
    return count;
}

static void printDriverFiles(HKEY device, const wchar_t* instance)
{
    wchar_t name[MAX_PATH] = L"", driver[MAX_PATH];
    if (!zvReadValue(device, L"FriendlyName", name, MAX_PATH))
        zvReadValue(device, L"DeviceDesc", name, MAX_PATH);
    zvPrint(L"%ls", instance);
    zvPrint(L"    Name: %ls", name);

    HKEY driverKey = NULL;
    wchar_t keyPath[2 * MAX_PATH], infName[MAX_PATH], section[MAX_PATH] = L"", extension[MAX_PATH] = L"";
    if (!zvReadValue(device, L"Driver", driver, MAX_PATH)) {
        zvPrint(L"    No driver information available for the device.");
        return;
    }
    _snwprintf(keyPath, 2 * MAX_PATH, CLASS_ROOT L"\\%ls", driver);
    keyPath[2 * MAX_PATH - 1] = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &driverKey) != ERROR_SUCCESS
        || !zvReadValue(driverKey, L"InfPath", infName, MAX_PATH)) {
        if (driverKey)
            RegCloseKey(driverKey);
        zvPrint(L"    No driver information available for the device.");
        return;
    }
    zvReadValue(driverKey, L"InfSection", section, MAX_PATH);
    zvReadValue(driverKey, L"InfSectionExt", extension, MAX_PATH);
    RegCloseKey(driverKey);

    wchar_t infPath[MAX_PATH];
    GetWindowsDirectoryW(infPath, MAX_PATH);
    wcsncat(infPath, L"\\inf\\", MAX_PATH - wcslen(infPath) - 1);
    wcsncat(infPath, infName, MAX_PATH - wcslen(infPath) - 1);
    HINF inf = SetupOpenInfFileW(infPath, NULL, INF_STYLE_WIN4, NULL);
    if (inf == INVALID_HANDLE_VALUE) {
        zvPrint(L"    Driver installed from %ls [%ls]. The file cannot be read.", infPath, section);
        return;
    }
    wchar_t installSection[2 * MAX_PATH];
    _snwprintf(installSection, 2 * MAX_PATH, L"%ls%ls", section, extension);
    installSection[2 * MAX_PATH - 1] = 0;
    static wchar_t files[256][MAX_PATH];
    const int count = installFiles(inf, installSection, files, 256);
    SetupCloseInfFile(inf);
    zvPrint(L"    Driver installed from %ls [%ls]. %d file(s) used by driver:", infPath, section, count);
    for (int i = 0; i < count; ++i)
        zvPrint(L"        %ls", files[i]);
}

static int driverFiles(const wchar_t* id)
{
    HKEY root;
    int found = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ENUM_ROOT, 0, KEY_READ, &root) != ERROR_SUCCESS) {
        zvPrint(L"No matching devices found.");
        return ExitOk;
    }
    /* Enum\<enumerator>\<device>\<instance> */
    wchar_t enumerator[MAX_PATH], deviceName[MAX_PATH], instanceName[MAX_PATH];
    for (DWORD e = 0;; ++e) {
        DWORD size = MAX_PATH;
        if (RegEnumKeyExW(root, e, enumerator, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        HKEY enumKey;
        if (RegOpenKeyExW(root, enumerator, 0, KEY_READ, &enumKey) != ERROR_SUCCESS)
            continue;
        for (DWORD d = 0;; ++d) {
            size = MAX_PATH;
            if (RegEnumKeyExW(enumKey, d, deviceName, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                break;
            HKEY deviceKey;
            if (RegOpenKeyExW(enumKey, deviceName, 0, KEY_READ, &deviceKey) != ERROR_SUCCESS)
                continue;
            for (DWORD i = 0;; ++i) {
                size = MAX_PATH;
                if (RegEnumKeyExW(deviceKey, i, instanceName, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                    break;
                HKEY instanceKey;
                if (RegOpenKeyExW(deviceKey, instanceName, 0, KEY_READ, &instanceKey) != ERROR_SUCCESS)
                    continue;
                if (listHolds(instanceKey, L"HardwareID", id) || listHolds(instanceKey, L"CompatibleIDs", id)) {
                    wchar_t instance[3 * MAX_PATH];
                    _snwprintf(instance, 3 * MAX_PATH, L"%ls\\%ls\\%ls", enumerator, deviceName, instanceName);
                    instance[3 * MAX_PATH - 1] = 0;
                    CharUpperW(instance);
                    printDriverFiles(instanceKey, instance);
                    ++found;
                }
                RegCloseKey(instanceKey);
            }
            RegCloseKey(deviceKey);
        }
        RegCloseKey(enumKey);
    }
    RegCloseKey(root);
    if (found)
        zvPrint(L"%d matching device(s) found.", found);
    else
        zvPrint(L"No matching devices found.");
    return ExitOk;
}

/* Whether the install section of the model for id asks for a restart
 * (Reboot or Restart), decorated as SetupAPI picks it. */
static BOOL asksForRestart(HINF inf, const wchar_t* id)
{
    INFCONTEXT line, entry;
    wchar_t section[MAX_PATH], actual[MAX_PATH];
    if (!zvModelFor(inf, id, &line) || !SetupGetStringFieldW(&line, 1, section, MAX_PATH, NULL))
        return FALSE;
    if (!SetupDiGetActualSectionToInstallW(inf, section, actual, MAX_PATH, NULL, NULL))
        lstrcpynW(actual, section, MAX_PATH);
    return SetupFindFirstLineW(inf, actual, L"Reboot", &entry) || SetupFindFirstLineW(inf, actual, L"Restart", &entry);
}

/* The number of devices with hardware id id. With an INF, their driver
 * keys get the values Windows writes. */
static int matchingDevices(const wchar_t* id, HINF inf, const wchar_t* infName)
{
    HDEVINFO set = SetupDiGetClassDevsW(NULL, NULL, NULL, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return 0;
    int count = 0;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof(device);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        wchar_t ids[2048];
        DWORD type = 0;
        if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, (BYTE*)ids,
                                               sizeof(ids) - 4, NULL))
            continue;
        ids[2046] = ids[2047] = 0;
        BOOL match = FALSE;
        for (const wchar_t* p = ids; *p && !match; p += wcslen(p) + 1)
            match = !lstrcmpiW(p, id);
        if (!match)
            continue;
        ++count;
        if (!inf)
            continue;
        HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ | KEY_WRITE);
        if (key != INVALID_HANDLE_VALUE) {
            zvCompleteDriverKey(key, inf, id, infName, NULL);
            RegCloseKey(key);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return count;
}

/* The INF into the INF folder under its own name, unless a file of that
 * name is there (another package's INF is never replaced). */
static void keepInfInInfFolder(const wchar_t* infPath)
{
    wchar_t target[MAX_PATH];
    GetWindowsDirectoryW(target, MAX_PATH);
    wcsncat(target, L"\\inf\\", MAX_PATH - wcslen(target) - 1);
    wcsncat(target, zvBaseName(infPath), MAX_PATH - wcslen(target) - 1);
    if (lstrcmpiW(target, infPath) && !zvFileExists(target))
        CopyFileW(infPath, target, TRUE);
}

static int update(const wchar_t* infArgument, const wchar_t* id)
{
    wchar_t infPath[MAX_PATH];
    zvWindowsPath(infArgument, infPath, MAX_PATH);
    if (!zvFileExists(infPath)) {
        zvPrint(L"%ls: the INF file does not exist.", infPath);
        zvPrint(L"devcon failed.");
        return ExitNoInf;
    }
    zvPrint(L"Updating drivers for %ls from %ls.", id, infPath);
    HINF inf = SetupOpenInfFileW(infPath, NULL, INF_STYLE_WIN4, NULL);
    INFCONTEXT model;
    if (inf == INVALID_HANDLE_VALUE || !zvModelFor(inf, id, &model)) {
        if (inf != INVALID_HANDLE_VALUE)
            SetupCloseInfFile(inf);
        zvPrint(L"%ls has no driver for %ls.", infPath, id);
        zvPrint(L"devcon failed.");
        return ExitFailed;
    }
    if (!matchingDevices(id, NULL, NULL)) {
        SetupCloseInfFile(inf);
        zvPrint(L"No devices match %ls.", id);
        zvPrint(L"devcon failed.");
        return ExitFailed;
    }
    BOOL reboot = FALSE;
    if (!UpdateDriverForPlugAndPlayDevicesW(NULL, id, infPath, INSTALLFLAG_FORCE, &reboot)) {
        SetupCloseInfFile(inf);
        zvPrint(L"Updating drivers for %ls from %ls failed (error 0x%lx).", id, infPath, GetLastError());
        zvPrint(L"devcon failed.");
        return ExitFailed;
    }
    matchingDevices(id, inf, zvBaseName(infPath));
    if (asksForRestart(inf, id))
        reboot = TRUE;
    SetupCloseInfFile(inf);
    keepInfInInfFolder(infPath);
    if (reboot) {
        zvPrint(L"Drivers installed successfully. The system needs to be restarted.");
        return ExitReboot;
    }
    zvPrint(L"Drivers installed successfully.");
    return ExitOk;
}

int wmain(int argc, wchar_t** argv)
{
    int first = 1;
    BOOL restart = FALSE;
    if (argc > 1 && !lstrcmpiW(argv[1], L"/r")) {
        restart = TRUE;
        first = 2;
    }
    const int count = argc - first;
    if (!restart && count == 2 && !lstrcmpiW(argv[first], L"driverfiles"))
        return driverFiles(argv[first + 1]);
    if (count == 3 && !lstrcmpiW(argv[first], L"update"))
        return update(argv[first + 1], argv[first + 2]);
    zvPrint(L"devcon [/r] update <inf> <hardware id>");
    zvPrint(L"devcon driverfiles <hardware id>");
    return ExitUsage;
}
