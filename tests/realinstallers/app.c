/* The program the test installers install and start when they finish: it
 * stays open, as a user's program would, until the file "stop" appears in
 * the folder named by ZV_APP_DIR (or ten minutes pass). It notes that it
 * runs with a file "running-<pid>" there. */
#include <windows.h>
#include <stdio.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR line, int show)
{
    (void)instance;
    (void)previous;
    (void)line;
    (void)show;
    wchar_t dir[MAX_PATH];
    if (!GetEnvironmentVariableW(L"ZV_APP_DIR", dir, MAX_PATH))
        return 0;
    wchar_t running[MAX_PATH + 32];
    wchar_t stop[MAX_PATH + 8];
    swprintf(running, MAX_PATH + 32, L"%ls\\running-%lu", dir, (unsigned long)GetCurrentProcessId());
    swprintf(stop, MAX_PATH + 8, L"%ls\\stop", dir);
    HANDLE file = CreateFileW(running, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    for (int i = 0; i < 3000 && GetFileAttributesW(stop) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(200);
    DeleteFileW(running);
    return 0;
}
