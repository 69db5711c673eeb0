// Where the launcher loads DLLs from. It often runs from a Downloads folder, where others
// can drop files: a DLL planted beside it must never be loaded.
#pragma once

#include <windows.h>

namespace korvalin {

// Limits the DLL search of this process to System32. Called first thing in the entry point.
// Uses SetDefaultDllDirectories when the system has it (Windows 8, or 7 with KB2533623),
// looked up at run time; otherwise removes the current folder from the search.
void restrict_dll_search();

// The Windows 7 way of restrict_dll_search on its own, whatever the system has: the DLL
// directory set to `directory` (restrict_dll_search sets "", which takes the current folder
// out of the search). restrict_dll_search takes this way only where
// SetDefaultDllDirectories is missing or fails; tests call it here, with a folder that
// GetDllDirectoryW then shows.
void restrict_dll_search_to_dll_directory(const wchar_t* directory = L"");

// True when the DLL directory was set the Windows 7 way: a process that this one creates
// would inherit it.
bool dll_directory_restricted();

// While alive, the DLL search this process set for itself is undone, so that a program it
// starts gets the default search: the DLL directory restrict_dll_search set goes back to
// the default (SetDllDirectoryW(nullptr)) and is set again when the scope ends. Does
// nothing when the search flags restricted the search, as a child does not inherit those.
class DefaultDllSearchForChild {
 public:
  DefaultDllSearchForChild();
  ~DefaultDllSearchForChild();
  DefaultDllSearchForChild(const DefaultDllSearchForChild&) = delete;
  DefaultDllSearchForChild& operator=(const DefaultDllSearchForChild&) = delete;

 private:
  bool undone_ = false;
};

// Loads a system DLL from System32 only; null when it cannot be loaded.
HMODULE load_system_library(const wchar_t* file_name);

// The address of `name` in the system DLL `dll`: the module already loaded, else loaded
// from System32 and kept for the process. Null when either cannot be had; GetLastError then
// tells why.
FARPROC system_function_address(const wchar_t* dll, const char* name);

// The same as a function pointer of type Fn, for functions looked up at run time because
// older systems or mingw's import libraries lack them.
template <class Fn>
Fn system_function(const wchar_t* dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(system_function_address(dll, name)));
}

}  // namespace korvalin
