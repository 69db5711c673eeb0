/*
 * Gives a view of the raw KVSETTINGS resource in the running executable.
 */
#include "package/launcher_settings_win.h"

#include <windows.h>

namespace korvalin {

std::optional<std::string_view> find_settings_resource() {
  HRSRC info = ::FindResourceW(nullptr, L"KVSETTINGS", RT_RCDATA);
  if (!info) return std::nullopt;
  const DWORD size = ::SizeofResource(nullptr, info);
  HGLOBAL loaded = size == 0 ? nullptr : ::LoadResource(nullptr, info);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  // Present but empty or not loadable: an empty view, unlike the nullopt of an absent resource.
  if (!data) return std::string_view();
  return std::string_view(static_cast<const char*>(data), size);
}

}  // namespace korvalin
