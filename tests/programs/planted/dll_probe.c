/* Loads the DLL named by its command line's second token the ordinary way (the search
   includes the program's own folder), so a test can show that a planted DLL would be picked
   up. Imports kernel32 only, so no system DLL of its own pulls the planted copies in. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE a, HINSTANCE b, PWSTR args, int d) {
  (void)a; (void)b; (void)d;
  return LoadLibraryW(args) != NULL ? 0 : 1;
}
