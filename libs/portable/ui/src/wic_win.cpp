/*
 * Decodes an image held in memory through the Windows Imaging Component into 32-bit GDI bitmaps
 * with premultiplied alpha. load_bitmap makes its own factory and takes the first frame at its own
 * size, while prepare_frames borrows the caller's factory and scales each frame to a square. Both
 * get a decoder from create_decoder and finish in bitmap_from_source, which converts and copies
 * the pixels. COM must already be initialised on the calling thread.
 */
#include "ui/wic_win.h"

#include "ui/splash_failure.h"
#include "ui/system_api_win.h"

namespace korvalin {
namespace {

// The version 1 factory, which every Windows since Vista has.
constexpr CLSID WIC_IMAGING_FACTORY = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr IID IID_IMAGING_FACTORY = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
constexpr GUID PIXEL_FORMAT_32BPP_PBGRA = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

Error resource_error(std::string_view message) {
  return make_error(splash_failure_line({SPLASH_RESOURCE_CREATION_ERROR, std::nullopt, message}));
}

// Keeps the HRESULT as a signed 32-bit number in the failure line; resource_error has no status to
// give.
Error decoder_error(HRESULT status, std::string_view message) {
  return make_error(splash_failure_line({SPLASH_IMAGE_DECODER_ERROR, static_cast<std::int32_t>(status), message}));
}

// The screen's device context, released when the owner goes.
class ScreenDc {
 public:
  ScreenDc() : dc_(::GetDC(nullptr)) {}
  // A copy would release the same device context twice.
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  ~ScreenDc() {
    if (dc_ != nullptr) ::ReleaseDC(nullptr, dc_);
  }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

}  // namespace

Result<ComRef<IWICImagingFactory>> create_imaging_factory() {
  ComRef<IWICImagingFactory> factory;
  // The cast to void** hides the type from the compiler, so the interface ID has to stay the one
  // of IWICImagingFactory.
  const HRESULT hr = ::CoCreateInstance(WIC_IMAGING_FACTORY, nullptr, CLSCTX_INPROC_SERVER, IID_IMAGING_FACTORY,
                                        reinterpret_cast<void**>(factory.out()));
  if (FAILED(hr) || !factory) return resource_error("Failed to create a image factory");
  return factory;
}

Result<ComRef<IWICBitmapDecoder>> create_decoder(IWICImagingFactory* factory, std::span<const std::uint8_t> bytes) {
  // The stream is released once the decoder holds it.
  ComRef<IStream> stream(create_memory_stream(bytes));
  if (!stream) return resource_error("Failed to create memory stream, allocation failure");
  ComRef<IWICBitmapDecoder> decoder;
  const HRESULT hr =
      factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out());
  if (FAILED(hr) || !decoder) return resource_error("Failed to create decoder from stream");
  return decoder;
}

// Takes a frame or a scaler alike. WIC sources do their work when pixels are asked for, so damaged
// image data may show up only at CopyPixels.
Result<UniqueBitmap> bitmap_from_source(IWICBitmapSource* source) {
  ComRef<IWICBitmapSource> converted;
  HRESULT hr = convert_bitmap_source(PIXEL_FORMAT_32BPP_PBGRA, source, converted.out());
  if (FAILED(hr) || !converted) return decoder_error(hr, "Could not convert image pixels");
  UINT w = 0;
  UINT h = 0;
  hr = converted->GetSize(&w, &h);
  if (FAILED(hr)) return decoder_error(hr, "Could not convert image pixels");

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(w);
  // CopyPixels writes the top row first; with a positive height the picture would be upside down.
  info.bmiHeader.biHeight = -static_cast<LONG>(h);  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap;
  {
    const ScreenDc screen;
    // The bitmap owns the memory that bits points to, so bits is good only while the bitmap lives.
    bitmap.reset(::CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  }
  if (!bitmap || bits == nullptr) return decoder_error(0, "Could not create a bitmap");
  // Four bytes a pixel keep rows on the 4-byte boundary a DIB needs, without padding: 3 by 2
  // pixels give a stride of 12 and a buffer of 24.
  const UINT stride = w * 4;
  hr = converted->CopyPixels(nullptr, stride, stride * h, static_cast<BYTE*>(bits));
  if (FAILED(hr)) return decoder_error(hr, "Could not write to bitmap");
  return bitmap;
}

Result<UniqueBitmap> load_bitmap(std::span<const std::uint8_t> bytes) {
  Result<ComRef<IWICImagingFactory>> factory = create_imaging_factory();
  if (!factory) return factory.error();
  Result<ComRef<IWICBitmapDecoder>> decoder = create_decoder(factory->get(), bytes);
  if (!decoder) return decoder.error();
  ComRef<IWICBitmapFrameDecode> frame;
  const HRESULT hr = (*decoder)->GetFrame(0, frame.out());
  if (FAILED(hr) || !frame) return decoder_error(hr, "Could not read image frame");
  return bitmap_from_source(frame.get());
}

// Frames keep their order but not their proportions: at size 48, a 64 by 32 frame becomes 48 by
// 48. One failing frame discards the bitmaps already made.
Result<std::vector<UniqueBitmap>> prepare_frames(IWICImagingFactory* factory, std::span<const std::uint8_t> bytes,
                                                 UINT size) {
  Result<ComRef<IWICBitmapDecoder>> decoder = create_decoder(factory, bytes);
  if (!decoder) return decoder.error();
  UINT count = 0;
  // A failed call leaves the count at 0: the splash then has no frames to show.
  (*decoder)->GetFrameCount(&count);

  std::vector<UniqueBitmap> frames;
  // Limits only the memory set aside up front, as the count comes from the image: for 300 frames
  // it reserves 256 and the vector grows for the rest.
  frames.reserve(count < 256 ? count : 256);
  for (UINT i = 0; i < count; ++i) {
    ComRef<IWICBitmapFrameDecode> frame;
    HRESULT hr = (*decoder)->GetFrame(i, frame.out());
    if (FAILED(hr) || !frame) return decoder_error(hr, "Could not read image frame");
    ComRef<IWICBitmapScaler> scaler;
    hr = factory->CreateBitmapScaler(scaler.out());
    if (FAILED(hr) || !scaler) return decoder_error(hr, "Could not create bitmap scaler");
    hr = scaler->Initialize(frame.get(), size, size, WICBitmapInterpolationModeCubic);
    if (FAILED(hr)) return decoder_error(hr, "Could not initialize bitmap scaler");
    Result<UniqueBitmap> bitmap = bitmap_from_source(scaler.get());
    if (!bitmap) return bitmap.error();
    frames.push_back(std::move(*bitmap));
  }
  return frames;
}

}  // namespace korvalin
