// System functions that the splash takes from DLLs loaded at run time from System32, so the
// launcher imports only kernel32, user32, gdi32 and ole32 (known DLLs) statically and no
// other DLL can be planted beside it.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <span>

#include "common/result.h"

struct IWICBitmapSource;

namespace korvalin {

// InitCommonControlsEx (comctl32) for the standard and bar classes. Fails with kind system
// (the loader's code) when comctl32 or the function cannot be had, kind failed when the call
// fails.
Result<void> init_common_controls();

// SHCreateMemStream (shlwapi): a read-only stream over a copy of `bytes`. Null on failure.
IStream* create_memory_stream(std::span<const std::uint8_t> bytes);

// WICConvertBitmapSource (windowscodecs). Returns the call's HRESULT, or the loader's error
// as an HRESULT when the function cannot be had.
HRESULT convert_bitmap_source(const GUID& format, IWICBitmapSource* source, IWICBitmapSource** converted);

}  // namespace korvalin
