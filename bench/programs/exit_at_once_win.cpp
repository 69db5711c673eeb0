// exit_at_once.exe: the packaged program of the benchmark payloads. It ends at once with
// status 0, so a measured run includes its start but no work of its own.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
