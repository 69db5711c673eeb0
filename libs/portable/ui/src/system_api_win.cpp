#include "ui/system_api_win.h"

#include <commctrl.h>
#include <wincodec.h>

#include "common/dll_search_win.h"

namespace korvalin {

Result<void> init_common_controls() {
  using Fn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // With the executable's manifest naming common controls 6, this load is redirected to
  // that assembly before any folder is searched.
  const auto init = system_function<Fn>(L"comctl32.dll", "InitCommonControlsEx");
  if (init == nullptr) return system_error(::GetLastError(), "InitCommonControlsEx cannot be had");
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  if (init(&icc) == FALSE) return make_error("InitCommonControlsEx failed");
  return {};
}

IStream* create_memory_stream(std::span<const std::uint8_t> bytes) {
  using Fn = IStream*(WINAPI*)(const BYTE*, UINT);
  // Exported by name from shlwapi since Windows Vista.
  const auto create = system_function<Fn>(L"shlwapi.dll", "SHCreateMemStream");
  if (create == nullptr || bytes.size() > UINT_MAX) return nullptr;
  return create(bytes.data(), static_cast<UINT>(bytes.size()));
}

HRESULT convert_bitmap_source(const GUID& format, IWICBitmapSource* source, IWICBitmapSource** converted) {
  using Fn = HRESULT(WINAPI*)(REFWICPixelFormatGUID, IWICBitmapSource*, IWICBitmapSource**);
  const auto convert = system_function<Fn>(L"windowscodecs.dll", "WICConvertBitmapSource");
  if (convert == nullptr) {
    const DWORD error = ::GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_NOINTERFACE;
  }
  return convert(format, source, converted);
}

}  // namespace korvalin
