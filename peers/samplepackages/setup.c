/* Sample installer and uninstaller for the stand-in content site.
 *
 * One build per catalogue entry: entry.h (generated) names the program, its
 * version, product code, publisher, installed size and registry view. The
 * installed program itself is carried as resource ZV_RES_APP.
 *
 *   setup.exe [/S]              installs into "<Program Files>\<name>" and
 *                               writes the uninstall key
 *   uninstall.exe [/S]          (the installer's own copy in that folder)
 *                               hands over to a copy of itself in %TEMP%,
 *                               which removes the folder and the key
 *
 * Without /S a small window shows what happens and closes by itself, so an
 * unattended run never waits for a click.
 */
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <wchar.h>

#include "entry.h"
#include "resources.h"

#define UNINSTALL_ROOT L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"

static HKEY uninstallHive(void)
{
    return ZV_VIEW == 1 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

/* View 2 writes the 32-bit view, as a 32-bit installer would. */
static REGSAM viewFlags(void)
{
    return ZV_VIEW == 2 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

static void installFolder(wchar_t* out, size_t size)
{
    wchar_t base[MAX_PATH] = L"C:\\Program Files";
    HRESULT hr = SHGetFolderPathW(NULL, ZV_VIEW == 2 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES,
                                  NULL, SHGFP_TYPE_CURRENT, base);
    if (FAILED(hr))
        wcscpy(base, ZV_VIEW == 2 ? L"C:\\Program Files (x86)" : L"C:\\Program Files");
    _snwprintf(out, size, L"%ls\\%ls", base, ZV_NAME);
    out[size - 1] = 0;
}

static int g_silent = 0;
static HWND g_window = NULL;

static void say(const wchar_t* text)
{
    if (g_window)
        SetWindowTextW(GetDlgItem(g_window, 1), text);
    fwprintf(stderr, L"%ls\n", text);
}

static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_CLOSE) {
        DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

/* The visible mode's window; failing to make one (no display) is no error. */
static void openWindow(const wchar_t* title)
{
    if (g_silent)
        return;
    WNDCLASSW wc = {0};
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"ZvSampleSetup";
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    RegisterClassW(&wc);
    g_window = CreateWindowW(L"ZvSampleSetup", title, WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, 360, 120, NULL, NULL, wc.hInstance, NULL);
    if (g_window)
        CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 16, 24, 320, 40, g_window, (HMENU)1,
                      wc.hInstance, NULL);
}

/* Lets the window be seen for a moment, then closes it. */
static void closeWindow(void)
{
    if (!g_window)
        return;
    DWORD until = GetTickCount() + 800;
    MSG msg;
    while (GetTickCount() < until) {
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(20);
    }
    DestroyWindow(g_window);
    g_window = NULL;
}

static BOOL writeResourceToFile(int id, const wchar_t* path)
{
    HRSRC res = FindResourceW(NULL, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!res)
        return FALSE;
    HGLOBAL data = LoadResource(NULL, res);
    DWORD size = SizeofResource(NULL, res);
    const void* bytes = data ? LockResource(data) : NULL;
    if (!bytes)
        return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes, size, &written, NULL) && written == size;
    CloseHandle(file);
    return ok;
}

static BOOL setString(HKEY key, const wchar_t* name, const wchar_t* value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value,
                          (DWORD)((wcslen(value) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

static int install(void)
{
    wchar_t folder[MAX_PATH], program[MAX_PATH], uninstaller[MAX_PATH], self[MAX_PATH];
    wchar_t text[2 * MAX_PATH];

    openWindow(L"安装 " ZV_NAME);
    installFolder(folder, MAX_PATH);
    _snwprintf(text, 2 * MAX_PATH, L"正在安装 %ls %ls ...", ZV_NAME, ZV_VERSION);
    say(text);

    SHCreateDirectoryExW(NULL, folder, NULL);
    _snwprintf(program, MAX_PATH, L"%ls\\%ls", folder, ZV_PROGRAM_FILE);
    _snwprintf(uninstaller, MAX_PATH, L"%ls\\uninstall.exe", folder);
    if (!writeResourceToFile(ZV_RES_APP, program)) {
        say(L"安装失败: 无法写入程序文件");
        closeWindow();
        return 2;
    }
    GetModuleFileNameW(NULL, self, MAX_PATH);
    if (!CopyFileW(self, uninstaller, FALSE)) {
        say(L"安装失败: 无法写入卸载程序");
        closeWindow();
        return 2;
    }

    HKEY key;
    if (RegCreateKeyExW(uninstallHive(), UNINSTALL_ROOT ZV_PRODUCT_CODE, 0, NULL, 0,
                        KEY_WRITE | viewFlags(), NULL, &key, NULL) != ERROR_SUCCESS) {
        say(L"安装失败: 无法写入注册表");
        closeWindow();
        return 3;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t date[16], icon[MAX_PATH + 8], uninstall[MAX_PATH + 4];
    _snwprintf(date, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    _snwprintf(icon, MAX_PATH + 8, L"\"%ls\",0", program);
    _snwprintf(uninstall, MAX_PATH + 4, L"\"%ls\"", uninstaller);
    DWORD estimated = ZV_ESTIMATED_KB;
    BOOL ok = setString(key, L"DisplayName", ZV_NAME) && setString(key, L"DisplayVersion", ZV_VERSION)
              && setString(key, L"Publisher", ZV_PUBLISHER) && setString(key, L"InstallDate", date)
              && setString(key, L"DisplayIcon", icon) && setString(key, L"UninstallString", uninstall)
              && setString(key, L"InstallLocation", folder)
              && RegSetValueExW(key, L"EstimatedSize", 0, REG_DWORD, (const BYTE*)&estimated,
                                sizeof estimated) == ERROR_SUCCESS;
    RegCloseKey(key);
    say(ok ? L"安装完成" : L"安装失败: 无法写入注册表");
    closeWindow();
    return ok ? 0 : 3;
}

/* Removes the folder's files, retrying while the uninstaller that started
 * this copy is still running from there. */
static BOOL removeFolder(const wchar_t* folder)
{
    wchar_t pattern[MAX_PATH], path[MAX_PATH];
    _snwprintf(pattern, MAX_PATH, L"%ls\\*", folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(pattern, &found);
        BOOL left = FALSE;
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L".."))
                    continue;
                _snwprintf(path, MAX_PATH, L"%ls\\%ls", folder, found.cFileName);
                if (!DeleteFileW(path))
                    left = TRUE;
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
        if (!left && (RemoveDirectoryW(folder) || GetLastError() == ERROR_FILE_NOT_FOUND))
            return TRUE;
        Sleep(100);
    }
    return FALSE;
}

static int uninstallFromTemp(void)
{
    wchar_t folder[MAX_PATH], self[MAX_PATH];
    openWindow(L"卸载 " ZV_NAME);
    say(L"正在卸载 " ZV_NAME L" ...");
    installFolder(folder, MAX_PATH);
    BOOL filesGone = removeFolder(folder);
    LONG rc = RegDeleteKeyExW(uninstallHive(), UNINSTALL_ROOT ZV_PRODUCT_CODE, viewFlags(), 0);
    BOOL keyGone = rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
    say(keyGone && filesGone ? L"卸载完成" : L"卸载未能完成");
    closeWindow();
    GetModuleFileNameW(NULL, self, MAX_PATH);
    MoveFileExW(self, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    return keyGone && filesGone ? 0 : 4;
}

/* The copy in the install folder cannot remove itself: it starts a copy in
 * the temporary folder and ends, as installers' uninstallers do. */
static int uninstall(void)
{
    wchar_t self[MAX_PATH], temp[MAX_PATH], copy[MAX_PATH], command[3 * MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    _snwprintf(copy, MAX_PATH, L"%lszv-uninstall-%lu.exe", temp, GetCurrentProcessId());
    if (!CopyFileW(self, copy, FALSE))
        return uninstallFromTemp();
    _snwprintf(command, 3 * MAX_PATH, L"\"%ls\" /zv-from-temp%ls", copy, g_silent ? L" /S" : L"");
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(copy, command, NULL, NULL, FALSE, 0, NULL, temp, &si, &pi))
        return uninstallFromTemp();
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
}

int wmain(int argc, wchar_t** argv)
{
    BOOL fromTemp = FALSE, uninstalling = FALSE;
    for (int i = 1; i < argc; ++i) {
        if (!_wcsicmp(argv[i], L"/S"))
            g_silent = 1;
        else if (!_wcsicmp(argv[i], L"/zv-from-temp"))
            fromTemp = TRUE;
        else if (!_wcsicmp(argv[i], L"/uninstall"))
            uninstalling = TRUE;
    }
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    const wchar_t* base = wcsrchr(self, L'\\');
    base = base ? base + 1 : self;
    if (!_wcsicmp(base, L"uninstall.exe"))
        uninstalling = TRUE;

    if (fromTemp)
        return uninstallFromTemp();
    if (uninstalling)
        return uninstall();
    return install();
}
