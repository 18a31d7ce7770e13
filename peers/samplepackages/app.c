/* The program a sample installer puts into the install folder: it only
 * says which sample it is. */
#include <windows.h>

#include "entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command, int show)
{
    (void)instance;
    (void)previous;
    (void)command;
    (void)show;
    MessageBoxW(NULL, ZV_NAME L" " ZV_VERSION L"\n" ZV_PUBLISHER, ZV_NAME, MB_OK | MB_ICONINFORMATION);
    return 0;
}
