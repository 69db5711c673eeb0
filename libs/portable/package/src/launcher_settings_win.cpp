/*
 * Views the settings resource of the running module in place, without copying it.
 */
#include "package/launcher_settings_win.h"

#include <windows.h>

#include "package/markers.h"

namespace korvalin {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::optional<std::string_view> find_settings_resource() {
  HRSRC info = ::FindResourceW(nullptr, reinterpret_cast<const wchar_t*>(SETTINGS_RESOURCE_NAME.data()), RT_RCDATA);
  if (!info) return std::nullopt;
  const DWORD size = ::SizeofResource(nullptr, info);
  HGLOBAL loaded = size == 0 ? nullptr : ::LoadResource(nullptr, info);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  // A resource that is found but empty or unloadable gives an empty view, while nullopt means none
  // was found.
  if (!data) return std::string_view();
  return std::string_view(static_cast<const char*>(data), size);
}

}  // namespace korvalin
