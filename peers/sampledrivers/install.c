/* Installs sample driver packages into the Windows it runs on (a Wine
 * prefix here) the way Windows installs a third-party driver:
 *
 *   zvdriverinstall.exe <package.inf>...
 *
 * Each INF names its catalog and files, which stand beside it. For each one:
 *   1. the package is staged in the driver store
 *      (system32\DriverStore\FileRepository\<inf>_<arch>_<hash>);
 *   2. its device class is installed from [ClassInstall32] (SetupAPI);
 *   3. the INF is copied into the INF folder (SetupCopyOEMInf) and named
 *      oemN.inf, its catalog oemN.cat in catroot;
 *   4. a root-enumerated device with the model's hardware id is created and
 *      registered (SetupDiCreateDeviceInfo, SPDRP_HARDWAREID,
 *      DIF_REGISTERDEVICE);
 *   5. its driver is installed from oemN.inf (UpdateDriverForPlugAndPlayDevices,
 *      else DIF_SELECTBESTCOMPATDRV and DIF_INSTALLDEVICE): files into their
 *      DestinationDirs, the driver key written by SetupAPI;
 *   6. the driver key values Windows writes and SetupAPI left out are
 *      written through the registry API.
 * Every step prints one line "<inf>: <step>: <how>", so that a run shows
 * what the system did itself and what this program had to do. A package
 * whose device already has a driver is left as it is. Exit code 0 when
 * every package is installed, 1 otherwise.
 *
 * Paths may be Unix paths when run through Wine; they are turned into
 * Windows paths first.
 */
#include <windows.h>
#include <setupapi.h>
#include <newdev.h>
#include <stdio.h>
#include <wchar.h>
#include <wctype.h>

#include "winsetup.h"

#ifdef _WIN64
#define ZV_ARCH L"amd64"
#else
#define ZV_ARCH L"x86"
#endif

#define ZV_ID_LEN 200
#define ZV_CLASS_LEN 64
#define CATALOG_STORE L"\\catroot\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}"

static const wchar_t* g_name = L"";

static void report(const wchar_t* step, const wchar_t* format, ...)
{
    wchar_t text[1800];
    va_list args;
    va_start(args, format);
    _vsnwprintf(text, 1799, format, args);
    va_end(args);
    text[1799] = 0;
    zvPrint(L"%ls: %ls: %ls", g_name, step, text);
}

/* 64-bit FNV-1a of the INF's bytes: the driver store folder's suffix, so
 * that another version of a package gets a folder of its own. */
static BOOL packageHash(const wchar_t* path, unsigned long long* hash)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    unsigned long long h = 1469598103934665603ULL;
    unsigned char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, NULL) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            h ^= buffer[i];
            h *= 1099511628211ULL;
        }
    }
    CloseHandle(file);
    *hash = h;
    return TRUE;
}

static BOOL makeFolders(const wchar_t* path)
{
    wchar_t partial[MAX_PATH];
    for (size_t i = 0; path[i] && i < MAX_PATH - 1; ++i) {
        if (path[i] == L'\\' && i > 2) {
            lstrcpynW(partial, path, (int)i + 1);
            CreateDirectoryW(partial, NULL);
        }
    }
    return CreateDirectoryW(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
}

static BOOL copyInto(const wchar_t* sourceFolder, const wchar_t* name, const wchar_t* targetFolder)
{
    wchar_t from[MAX_PATH], to[MAX_PATH];
    _snwprintf(from, MAX_PATH, L"%ls\\%ls", sourceFolder, name);
    _snwprintf(to, MAX_PATH, L"%ls\\%ls", targetFolder, name);
    from[MAX_PATH - 1] = to[MAX_PATH - 1] = 0;
    return CopyFileW(from, to, FALSE);
}

/* 1. The driver store: the INF, its catalog and every file it ships. */
static BOOL stagePackage(HINF inf, const wchar_t* infPath, const wchar_t* catalog, wchar_t* storedInf)
{
    unsigned long long hash = 0;
    if (!packageHash(infPath, &hash))
        return FALSE;
    wchar_t system[MAX_PATH], store[MAX_PATH], source[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    _snwprintf(store, MAX_PATH, L"%ls\\DriverStore\\FileRepository\\%ls_%ls_%016llx", system, zvBaseName(infPath),
               ZV_ARCH, hash);
    store[MAX_PATH - 1] = 0;
    zvFolderOf(infPath, source, MAX_PATH);
    if (!makeFolders(store) || !copyInto(source, zvBaseName(infPath), store))
        return FALSE;
    if (catalog[0] && !copyInto(source, catalog, store))
        return FALSE;
    INFCONTEXT line;
    BOOL more = SetupFindFirstLineW(inf, L"SourceDisksFiles", NULL, &line);
    while (more) {
        wchar_t file[MAX_PATH];
        if (SetupGetStringFieldW(&line, 0, file, MAX_PATH, NULL) && !copyInto(source, file, store))
            return FALSE;
        more = SetupFindNextLine(&line, &line);
    }
    _snwprintf(storedInf, MAX_PATH, L"%ls\\%ls", store, zvBaseName(infPath));
    storedInf[MAX_PATH - 1] = 0;
    report(L"driver store", L"%ls (copied by this program: Wine keeps no driver store)", store);
    return TRUE;
}

/* The first model's hardware id for this architecture. */
static BOOL firstHardwareId(HINF inf, wchar_t* id, DWORD size)
{
    INFCONTEXT line;
    return zvFirstModel(inf, &line) && SetupGetStringFieldW(&line, 2, id, size, NULL);
}

/* True for "oem<digits>.inf". */
static BOOL oemName(const wchar_t* path)
{
    const wchar_t* name = zvBaseName(path);
    if (_wcsnicmp(name, L"oem", 3))
        return FALSE;
    const wchar_t* p = name + 3;
    if (!iswdigit(*p))
        return FALSE;
    while (iswdigit(*p))
        ++p;
    return !lstrcmpiW(p, L".inf");
}

static void withExtension(const wchar_t* path, const wchar_t* extension, wchar_t* out)
{
    lstrcpynW(out, path, MAX_PATH - 8);
    wchar_t* dot = wcsrchr(out, L'.');
    if (dot && dot > wcsrchr(out, L'\\'))
        *dot = 0;
    lstrcatW(out, extension);
}

/* Wine's SetupCopyOEMInf keeps the package's name; Windows names the copy
 * oemN.inf with the first free N, and its catalog oemN.cat. The copy, its
 * .pnf (where Wine records the source folder) and the catalog are moved to
 * those names. */
static BOOL renameToOem(wchar_t* copied, const wchar_t* catalog)
{
    wchar_t folder[MAX_PATH], target[MAX_PATH], pnf[MAX_PATH], targetPnf[MAX_PATH];
    zvFolderOf(copied, folder, MAX_PATH);
    for (int n = 0; n < 10000; ++n) {
        _snwprintf(target, MAX_PATH, L"%ls\\oem%d.inf", folder, n);
        target[MAX_PATH - 1] = 0;
        withExtension(target, L".pnf", targetPnf);
        if (GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES || GetFileAttributesW(targetPnf) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (!MoveFileW(copied, target))
            return FALSE;
        withExtension(copied, L".pnf", pnf);
        MoveFileW(pnf, targetPnf);
        if (catalog[0]) {
            wchar_t system[MAX_PATH], from[MAX_PATH], to[MAX_PATH], oemCatalog[MAX_PATH];
            GetSystemDirectoryW(system, MAX_PATH);
            withExtension(zvBaseName(target), L".cat", oemCatalog);
            _snwprintf(to, MAX_PATH, L"%ls" CATALOG_STORE L"\\%ls", system, oemCatalog);
            to[MAX_PATH - 1] = 0;
            _snwprintf(from, MAX_PATH, L"%ls" CATALOG_STORE L"\\%ls", system, catalog);
            from[MAX_PATH - 1] = 0;
            if (MoveFileW(from, to))
                report(L"catalog", L"%ls moved to %ls", from, to);
        }
        lstrcpynW(copied, target, MAX_PATH);
        return TRUE;
    }
    return FALSE;
}

/* 3. The catalog in the system's catalog store under the oemN name. */
static void storeCatalog(const wchar_t* storedInf, const wchar_t* catalog, const wchar_t* oemInf)
{
    wchar_t system[MAX_PATH], target[MAX_PATH], source[MAX_PATH], folder[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    wchar_t oemCatalog[MAX_PATH];
    lstrcpynW(oemCatalog, zvBaseName(oemInf), MAX_PATH);
    wchar_t* dot = wcsrchr(oemCatalog, L'.');
    if (dot)
        lstrcpyW(dot, L".cat");
    _snwprintf(target, MAX_PATH, L"%ls" CATALOG_STORE L"\\%ls", system, oemCatalog);
    target[MAX_PATH - 1] = 0;
    if (zvFileExists(target)) {
        report(L"catalog", L"%ls present (SetupCopyOEMInf copied it)", target);
        return;
    }
    zvFolderOf(storedInf, folder, MAX_PATH);
    _snwprintf(source, MAX_PATH, L"%ls\\%ls", folder, catalog);
    source[MAX_PATH - 1] = 0;
    _snwprintf(folder, MAX_PATH, L"%ls" CATALOG_STORE, system);
    folder[MAX_PATH - 1] = 0;
    if (makeFolders(folder) && CopyFileW(source, target, FALSE))
        report(L"catalog", L"%ls (copied by this program: SetupCopyOEMInf did not)", target);
    else
        report(L"catalog", L"%ls could not be written (error %lu)", target, GetLastError());
}

static BOOL hasHardwareId(HDEVINFO set, SP_DEVINFO_DATA* device, const wchar_t* id)
{
    wchar_t ids[1024];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, &type, (BYTE*)ids, sizeof(ids) - 4, NULL))
        return FALSE;
    ids[1023] = ids[1022] = 0;
    for (const wchar_t* p = ids; *p; p += wcslen(p) + 1) {
        if (!lstrcmpiW(p, id))
            return TRUE;
    }
    return FALSE;
}

/* 4. The device: an existing one with the id, or a new root-enumerated one. */
static HDEVINFO deviceFor(const GUID* classGuid, const wchar_t* className, const wchar_t* id, SP_DEVINFO_DATA* device,
                          BOOL* existed)
{
    HDEVINFO set = SetupDiGetClassDevsW(classGuid, NULL, NULL, 0);
    if (set != INVALID_HANDLE_VALUE) {
        device->cbSize = sizeof(*device);
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, device); ++i) {
            if (hasHardwareId(set, device, id)) {
                *existed = TRUE;
                return set;
            }
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    *existed = FALSE;
    set = SetupDiCreateDeviceInfoList(classGuid, NULL);
    if (set == INVALID_HANDLE_VALUE)
        return set;
    device->cbSize = sizeof(*device);
    wchar_t ids[512] = {0};
    lstrcpynW(ids, id, 510);
    const DWORD bytes = (DWORD)((wcslen(ids) + 2) * sizeof(wchar_t));
    if (!SetupDiCreateDeviceInfoW(set, className, classGuid, NULL, NULL, DICD_GENERATE_ID, device)
        || !SetupDiSetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, (const BYTE*)ids, bytes)
        || !SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, device)) {
        report(L"device", L"SetupAPI could not create it (error 0x%lx)", GetLastError());
        SetupDiDestroyDeviceInfoList(set);
        return INVALID_HANDLE_VALUE;
    }
    wchar_t instance[ZV_ID_LEN];
    if (SetupDiGetDeviceInstanceIdW(set, device, instance, ZV_ID_LEN, NULL))
        report(L"device", L"%ls with hardware id %ls (SetupDiCreateDeviceInfo, DIF_REGISTERDEVICE)", instance, id);
    return set;
}

/* 5. The driver from oemN.inf: UpdateDriverForPlugAndPlayDevices, as a
 * driver update installs it; where that fails, the class installer's own
 * steps. */
static BOOL installDriver(HDEVINFO set, SP_DEVINFO_DATA* device, const wchar_t* id, const wchar_t* oemInf)
{
    BOOL reboot = FALSE;
    if (UpdateDriverForPlugAndPlayDevicesW(NULL, id, oemInf, INSTALLFLAG_FORCE, &reboot)) {
        report(L"driver", L"installed by UpdateDriverForPlugAndPlayDevices");
        return TRUE;
    }
    report(L"driver", L"UpdateDriverForPlugAndPlayDevices failed (error 0x%lx)", GetLastError());

    SP_DEVINSTALL_PARAMS_W params;
    params.cbSize = sizeof(params);
    if (!SetupDiGetDeviceInstallParamsW(set, device, &params))
        return FALSE;
    lstrcpynW(params.DriverPath, oemInf, MAX_PATH);
    params.Flags |= DI_ENUMSINGLEINF;
    params.Flags |= DI_QUIETINSTALL;
    if (!SetupDiSetDeviceInstallParamsW(set, device, &params)
        || !SetupDiBuildDriverInfoList(set, device, SPDIT_COMPATDRIVER)) {
        report(L"driver", L"no driver list (error 0x%lx)", GetLastError());
        return FALSE;
    }
    if (!SetupDiCallClassInstaller(DIF_SELECTBESTCOMPATDRV, set, device)) {
        report(L"driver", L"no matching driver (error 0x%lx)", GetLastError());
        return FALSE;
    }
    if (!SetupDiCallClassInstaller(DIF_INSTALLDEVICE, set, device)) {
        report(L"driver", L"DIF_INSTALLDEVICE failed (error 0x%lx)", GetLastError());
        return FALSE;
    }
    report(L"driver", L"installed by SetupAPI (DIF_SELECTBESTCOMPATDRV, DIF_INSTALLDEVICE)");
    return TRUE;
}

static void reportValue(const wchar_t* name, const wchar_t* value, int how, const wchar_t* before)
{
    if (how == 0)
        report(name, L"\"%ls\" (written by SetupAPI)", value);
    else if (how == 1)
        report(name, L"\"%ls\" (registry API; SetupAPI wrote none)", value);
    else if (how == 2)
        report(name, L"\"%ls\" (registry API; SetupAPI wrote \"%ls\")", value, before);
    else
        report(name, L"could not be written");
}

/* 6. What SetupAPI left out of the driver key, with Windows' values. */
static BOOL completeDriverKey(HDEVINFO set, SP_DEVINFO_DATA* device, HINF inf, const wchar_t* id, const wchar_t* oemInf)
{
    HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ | KEY_WRITE);
    if (key == INVALID_HANDLE_VALUE) {
        report(L"driver key", L"missing (error 0x%lx)", GetLastError());
        return FALSE;
    }
    const BOOL ok = zvCompleteDriverKey(key, inf, id, zvBaseName(oemInf), reportValue);
    RegCloseKey(key);
    return ok;
}

/* 2. The device class. A class the system lacks is installed from the INF's
 * [ClassInstall32]; the key of a class it has gets that section's values it
 * lacks (Wine's class keys have no "ClassDesc"). */
static void installClass(HINF inf, const wchar_t* storedInf, const GUID* classGuid, const wchar_t* className)
{
    INFCONTEXT line;
    if (!SetupFindFirstLineW(inf, L"ClassInstall32", NULL, &line))
        return;
    HKEY key = SetupDiOpenClassRegKeyExW(classGuid, KEY_READ | KEY_WRITE, DIOCR_INSTALLER, NULL, NULL);
    if (key == INVALID_HANDLE_VALUE) {
        if (!SetupDiInstallClassW(NULL, storedInf, 0, NULL)) {
            report(L"class", L"SetupDiInstallClass failed (error 0x%lx)", GetLastError());
            return;
        }
        report(L"class", L"%ls installed by SetupDiInstallClass", className);
        key = SetupDiOpenClassRegKeyExW(classGuid, KEY_READ | KEY_WRITE, DIOCR_INSTALLER, NULL, NULL);
        if (key == INVALID_HANDLE_VALUE)
            return;
    } else {
        wchar_t description[MAX_PATH];
        const BOOL had = zvReadValue(key, L"ClassDesc", description, MAX_PATH);
        if (SetupInstallFromInfSectionW(NULL, inf, L"ClassInstall32", SPINST_REGISTRY, key, NULL, 0, NULL, NULL, NULL,
                                        NULL))
            report(L"class", L"%ls: the class key's values from [ClassInstall32] written by SetupInstallFromInfSection%ls",
                   className, had ? L"" : L" (it had no ClassDesc)");
        else
            report(L"class", L"%ls: SetupInstallFromInfSection failed (error 0x%lx)", className, GetLastError());
    }
    /* Windows keeps the class name in "Class"; Wine's SetupDiInstallClass
     * writes the GUID there. */
    wchar_t name[ZV_CLASS_LEN] = L"";
    if (!zvReadValue(key, L"Class", name, ZV_CLASS_LEN) || lstrcmpW(name, className)) {
        const DWORD bytes = (DWORD)((wcslen(className) + 1) * sizeof(wchar_t));
        if (RegSetValueExW(key, L"Class", 0, REG_SZ, (const BYTE*)className, bytes) == ERROR_SUCCESS)
            report(L"class", L"Class \"%ls\" (registry API; SetupAPI wrote \"%ls\")", className, name);
    }
    RegCloseKey(key);
}

static BOOL installPackage(const wchar_t* infPath)
{
    g_name = zvBaseName(infPath);
    HINF inf = SetupOpenInfFileW(infPath, NULL, INF_STYLE_WIN4, NULL);
    if (inf == INVALID_HANDLE_VALUE) {
        report(L"INF", L"cannot be read (error 0x%lx)", GetLastError());
        return FALSE;
    }
    GUID classGuid;
    wchar_t className[ZV_CLASS_LEN], catalog[MAX_PATH] = L"", id[ZV_ID_LEN];
    if (!SetupDiGetINFClassW(infPath, &classGuid, className, ZV_CLASS_LEN, NULL)
        || !firstHardwareId(inf, id, ZV_ID_LEN)) {
        report(L"INF", L"names no class or no model");
        SetupCloseInfFile(inf);
        return FALSE;
    }
    SetupGetLineTextW(NULL, inf, L"Version", L"CatalogFile", catalog, MAX_PATH, NULL);

    SP_DEVINFO_DATA device;
    BOOL existed = FALSE;
    HDEVINFO set = SetupDiGetClassDevsW(&classGuid, NULL, NULL, 0);
    if (set != INVALID_HANDLE_VALUE) {
        device.cbSize = sizeof(device);
        for (DWORD i = 0; !existed && SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            HKEY key;
            if (hasHardwareId(set, &device, id)
                && (key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ))
                       != INVALID_HANDLE_VALUE) {
                wchar_t infName[MAX_PATH];
                existed = zvReadValue(key, L"InfPath", infName, MAX_PATH);
                RegCloseKey(key);
            }
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    if (existed) {
        report(L"device", L"%ls already has its driver; left as it is", id);
        SetupCloseInfFile(inf);
        return TRUE;
    }

    wchar_t storedInf[MAX_PATH];
    if (!stagePackage(inf, infPath, catalog, storedInf)) {
        report(L"driver store", L"the package could not be staged (error %lu)", GetLastError());
        SetupCloseInfFile(inf);
        return FALSE;
    }

    installClass(inf, storedInf, &classGuid, className);

    wchar_t oemInf[MAX_PATH];
    if (!SetupCopyOEMInfW(storedInf, NULL, SPOST_PATH, 0, oemInf, MAX_PATH, NULL, NULL)) {
        report(L"INF", L"SetupCopyOEMInf failed (error 0x%lx)", GetLastError());
        SetupCloseInfFile(inf);
        return FALSE;
    }
    if (!oemName(oemInf)) {
        report(L"INF", L"%ls (SetupCopyOEMInf, under the package's own name)", oemInf);
        if (!renameToOem(oemInf, catalog)) {
            report(L"INF", L"could not be renamed to oemN.inf (error %lu)", GetLastError());
            SetupCloseInfFile(inf);
            return FALSE;
        }
        report(L"INF", L"%ls (renamed by this program, with its .pnf, as Windows names it)", oemInf);
    } else {
        report(L"INF", L"%ls (SetupCopyOEMInf)", oemInf);
    }
    if (catalog[0])
        storeCatalog(storedInf, catalog, oemInf);

    set = deviceFor(&classGuid, className, id, &device, &existed);
    BOOL ok = set != INVALID_HANDLE_VALUE && installDriver(set, &device, id, oemInf)
              && completeDriverKey(set, &device, inf, id, oemInf);
    if (set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(set);
    SetupCloseInfFile(inf);
    return ok;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        zvPrint(L"usage: zvdriverinstall <package.inf>...");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        wchar_t path[MAX_PATH];
        zvWindowsPath(argv[i], path, MAX_PATH);
        if (!installPackage(path))
            ++failures;
    }
    return failures ? 1 : 0;
}
