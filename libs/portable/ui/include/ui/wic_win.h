// Decoding the splash images with the Windows Imaging Component, into 32-bit top-down DIB
// sections of premultiplied BGRA. Every failure comes back as the splash's failure line
// (ui/splash_failure.h) in the Result's error text.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "common/handle_win.h"
#include "common/result.h"

namespace korvalin {

// One owned COM interface pointer: released when the owner goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef&& o) noexcept {
    reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~ComRef() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset(T* p = nullptr) {
    if (p_ != nullptr) p_->Release();
    p_ = p;
  }
  T** out() {
    reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

struct BitmapTraits {  // GDI bitmaps: null means none
  using Handle = HBITMAP;
  static Handle invalid() { return nullptr; }
  static void close(Handle h) { ::DeleteObject(h); }
};
using UniqueBitmap = Unique<BitmapTraits>;

// CoCreateInstance of the imaging factory (in-process server).
Result<ComRef<IWICImagingFactory>> create_imaging_factory();

// A decoder over `bytes` (read through a memory stream, metadata cached on demand).
Result<ComRef<IWICBitmapDecoder>> create_decoder(IWICImagingFactory* factory, std::span<const std::uint8_t> bytes);

// Converts `source` to premultiplied BGRA and copies its pixels into a new DIB section.
Result<UniqueBitmap> bitmap_from_source(IWICBitmapSource* source);

// Frame 0 of the image in `bytes`, unscaled, with an imaging factory of its own.
Result<UniqueBitmap> load_bitmap(std::span<const std::uint8_t> bytes);

// Every frame of the image in `bytes`, each taken as stored (not composed with the frames
// before it) and scaled to `size` x `size` with cubic interpolation. A frame that fails
// abandons the whole list.
Result<std::vector<UniqueBitmap>> prepare_frames(IWICImagingFactory* factory, std::span<const std::uint8_t> bytes,
                                                 UINT size);

}  // namespace korvalin
