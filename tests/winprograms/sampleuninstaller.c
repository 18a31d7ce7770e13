/* A small Windows program for the tests: it carries a version resource and
 * two icons, and acts as an uninstaller. It writes its command line (UTF-8)
 * to the file named by ZV_RECORD, deletes the HKLM key named by
 * ZV_DELETE_KEY, and, when ZV_SPAWN_CHILD is set, starts itself again as
 * its child (which sleeps ZV_SPAWN_CHILD milliseconds and writes
 * ZV_CHILD_DONE) without waiting for it. */
#include <windows.h>
#include <stdlib.h>

static void writeUtf8(const wchar_t* path, const wchar_t* text)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char* bytes = (char*)malloc(size > 0 ? size : 1);
    if (bytes && size > 0) {
        DWORD written = 0;
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
        WriteFile(file, bytes, (DWORD)(size - 1), &written, NULL);
    }
    free(bytes);
    CloseHandle(file);
}

int wmain(void)
{
    wchar_t value[4096];
    if (GetEnvironmentVariableW(L"ZV_CHILD_OF", value, 4096)) {
        DWORD ms = 0;
        wchar_t done[4096];
        if (GetEnvironmentVariableW(L"ZV_SPAWN_CHILD", done, 4096))
            ms = (DWORD)_wtoi(done);
        Sleep(ms);
        if (GetEnvironmentVariableW(L"ZV_CHILD_DONE", done, 4096))
            writeUtf8(done, L"done");
        return 0;
    }
    if (GetEnvironmentVariableW(L"ZV_RECORD", value, 4096))
        writeUtf8(value, GetCommandLineW());
    if (GetEnvironmentVariableW(L"ZV_DELETE_KEY", value, 4096))
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, value);
    if (GetEnvironmentVariableW(L"ZV_SPAWN_CHILD", value, 4096)) {
        wchar_t self[MAX_PATH];
        STARTUPINFOW startup;
        PROCESS_INFORMATION process;
        GetModuleFileNameW(NULL, self, MAX_PATH);
        SetEnvironmentVariableW(L"ZV_CHILD_OF", L"1");
        ZeroMemory(&startup, sizeof(startup));
        startup.cb = sizeof(startup);
        if (CreateProcessW(self, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    return 0;
}
