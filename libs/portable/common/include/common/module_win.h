// The running executable's own path.
#pragma once

#include <optional>
#include <string>

namespace korvalin {

// GetModuleFileNameW of the main module, grown until the whole path fits (the call
// truncates silently: only a result shorter than the buffer is complete). Nothing on
// failure; GetLastError then tells why.
std::optional<std::wstring> own_module_path();

// The last component of a Windows path (after the last '\' or '/'); empty when none.
std::wstring last_path_component(const std::wstring& path);

}  // namespace korvalin
