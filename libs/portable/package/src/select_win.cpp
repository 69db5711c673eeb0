// select_package: the "KVPKG" resource of the running executable, merged over the
// built-in package. The resource stays loaded for the life of the process.
#include "package/select_win.h"

#include <windows.h>

#include "package/markers.h"
#include "package/select.h"

namespace korvalin {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The resource's bytes, or nothing when it is absent: not found, of size 0, not loadable
// or not lockable all count as absent. Resources of the main module are never unloaded,
// so nothing here is freed.
std::optional<ByteView> find_overlay_resource() {
  HRSRC info = ::FindResourceW(nullptr, reinterpret_cast<const wchar_t*>(PACKAGE_RESOURCE_NAME.data()), RT_RCDATA);
  if (!info) return std::nullopt;
  const DWORD size = ::SizeofResource(nullptr, info);
  if (size == 0) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(nullptr, info);
  if (!loaded) return std::nullopt;
  const void* data = ::LockResource(loaded);
  if (!data) return std::nullopt;
  return ByteView(static_cast<const std::uint8_t*>(data), size);
}

}  // namespace

Result<Package> select_package(ByteView builtin_package) {
  return merge_packages(find_overlay_resource(), builtin_package);
}

}  // namespace korvalin
