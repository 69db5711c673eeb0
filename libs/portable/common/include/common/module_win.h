// The running executable's own path.
#pragma once

#include <string>

#include "common/result.h"

namespace korvalin {

// GetModuleFileNameW of the main module, grown until the whole path fits (the call
// truncates silently: only a result shorter than the buffer is complete). Fails with kind
// system, the system's error code and its text (os_error_text) when there is no such path.
Result<std::wstring> own_module_path();

// The last component of a Windows path (after the last '\' or '/'); empty when none.
std::wstring last_path_component(const std::wstring& path);

}  // namespace korvalin
