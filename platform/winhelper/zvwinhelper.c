/* What only a program inside the Wine prefix can see, for the software
 * manager:
 *
 *   zvwinhelper run <ms> <program> [<arguments text>]
 *     starts the program with the arguments text as it stands after the
 *     (quoted) program on its command line, as the uninstall key holds it,
 *     waits up to <ms> milliseconds for it, then for the
 *     first process whose Windows parent it is (an uninstaller that starts a
 *     copy of itself and exits). Prints "started <pid>" and "child <pid>
 *     <exe>"; exit code 0 once started, 2 when it cannot start.
 *
 *   zvwinhelper save <machine file> <user file>
 *     writes HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER as the running server
 *     holds them, in the layout of the prefix's registry files, which the
 *     server itself writes only some time after a change. */
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* One argument quoted so that the program's own split gives it back. */
static void appendArgument(wchar_t* out, size_t size, const wchar_t* arg)
{
    size_t n = wcslen(out);
    int quote = !*arg || wcspbrk(arg, L" \t\"") != NULL;
    if (n && n + 1 < size)
        out[n++] = L' ';
    if (quote && n + 1 < size)
        out[n++] = L'"';
    for (const wchar_t* p = arg;; ++p) {
        size_t slashes = 0;
        while (*p == L'\\') {
            ++slashes;
            ++p;
        }
        /* Backslashes count only before a quote or the closing quote. */
        size_t times = (*p == L'"' || (!*p && quote)) ? slashes * 2 : slashes;
        for (size_t i = 0; i < times && n + 1 < size; ++i)
            out[n++] = L'\\';
        if (!*p)
            break;
        if (*p == L'"' && n + 1 < size)
            out[n++] = L'\\';
        if (n + 1 < size)
            out[n++] = *p;
    }
    if (quote && n + 1 < size)
        out[n++] = L'"';
    out[n] = 0;
}

static int run(int argc, wchar_t** argv)
{
    const DWORD timeout = (DWORD)wcstoul(argv[2], NULL, 10);
    const wchar_t* text = argc > 4 ? argv[4] : L"";
    size_t size = wcslen(argv[3]) * 2 + wcslen(text) + 4;
    wchar_t* line = calloc(size, sizeof(wchar_t));
    if (!line)
        return 2;
    appendArgument(line, size, argv[3]);
    /* Not split and quoted again: the program reads it as written
     * (NSIS takes all after "_?=", blanks included). */
    if (*text) {
        wcscat(line, L" ");
        wcscat(line, text);
    }

    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        printf("error %lu\n", (unsigned long)GetLastError());
        fflush(stdout);
        free(line);
        return 2;
    }
    free(line);
    CloseHandle(process.hThread);
    printf("started %lu\n", (unsigned long)process.dwProcessId);
    fflush(stdout);
    WaitForSingleObject(process.hProcess, timeout);

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry;
        entry.dwSize = sizeof(entry);
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID != process.dwProcessId)
                continue;
            char exe[MAX_PATH * 3];
            if (!WideCharToMultiByte(CP_UTF8, 0, entry.szExeFile, -1, exe, sizeof(exe), NULL, NULL))
                exe[0] = 0;
            printf("child %lu %s\n", (unsigned long)entry.th32ProcessID, exe);
            fflush(stdout);
            HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
            if (child) {
                WaitForSingleObject(child, INFINITE);
                CloseHandle(child);
            }
            break;
        }
        CloseHandle(snapshot);
    }
    CloseHandle(process.hProcess);
    return 0;
}

static BOOL enableBackupPrivilege(void)
{
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return FALSE;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    BOOL ok = LookupPrivilegeValueW(NULL, SE_BACKUP_NAME, &privileges.Privileges[0].Luid)
        && AdjustTokenPrivileges(token, FALSE, &privileges, 0, NULL, NULL) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

/* Written beside and moved into place: a reader never sees half a file. */
static BOOL saveHive(HKEY hive, const wchar_t* path)
{
    size_t n = wcslen(path) + 32;
    wchar_t* partial = calloc(n, sizeof(wchar_t));
    if (!partial)
        return FALSE;
    /* Of this run only: two helpers may save at once. */
    swprintf(partial, n, L"%ls.%lu.part", path, (unsigned long)GetCurrentProcessId());
    DeleteFileW(partial);
    LONG error = RegSaveKeyW(hive, partial, NULL);
    BOOL ok = error == ERROR_SUCCESS && MoveFileExW(partial, path, MOVEFILE_REPLACE_EXISTING);
    if (!ok) {
        fprintf(stderr, "cannot save the registry: %ld\n", (long)(error ? error : (LONG)GetLastError()));
        DeleteFileW(partial);
    }
    free(partial);
    return ok;
}

int wmain(int argc, wchar_t** argv)
{
    if ((argc == 4 || argc == 5) && !wcscmp(argv[1], L"run"))
        return run(argc, argv);
    if (argc == 4 && !wcscmp(argv[1], L"save")) {
        if (!enableBackupPrivilege()) {
            fprintf(stderr, "cannot enable the backup privilege\n");
            return 1;
        }
        return saveHive(HKEY_LOCAL_MACHINE, argv[2]) && saveHive(HKEY_CURRENT_USER, argv[3]) ? 0 : 1;
    }
    fprintf(stderr, "usage: zvwinhelper run <ms> <program> [<arguments text>] | save <machine file> <user file>\n");
    return 1;
}
