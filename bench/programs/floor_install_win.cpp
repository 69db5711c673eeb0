// floor_install.exe <package file> <dest folder> [--digest]
//
// The least a full install has to do: decode every Brotli stream of a package and write
// each file under <dest folder> (creating folders on the way). No comparisons, no output;
// with --digest, also the MD5 of every decoded file checked against the entry's MD5 text,
// which a launcher must do before it calls a file installed. The package file is mapped, as a launcher's built-in package is, and one
// decode buffer serves every entry. Exit status 0, or 2 with one line on standard error
// when the package cannot be read, parsed or decoded, or a file cannot be written.
#include <windows.h>

#include <brotli/decode.h>

#include <cstdlib>
#include <string>

#include "floor_win.h"
#include "package/package.h"

using namespace korvalin;

namespace {

// Decodes one stream into `buffer` (grown as needed, kept between entries); the decoded
// size, or nothing when the stream is not valid.
std::optional<std::size_t> decode(ByteView stream, std::uint8_t*& buffer, std::size_t& capacity) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::size_t used = 0;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    if (used == capacity) {
      const std::size_t grown = capacity < (1u << 16) ? (1u << 16) : capacity * 2;
      auto* p = static_cast<std::uint8_t*>(std::realloc(buffer, grown));
      if (p == nullptr) break;
      buffer = p;
      capacity = grown;
    }
    std::uint8_t* next_out = buffer + used;
    std::size_t avail_out = capacity - used;
    r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    used = capacity - avail_out;
  }
  BrotliDecoderDestroyInstance(state);
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return used;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::vector<std::wstring> args = bench::program_arguments();
  const bool digest = args.size() == 3 && args[2] == L"--digest";
  if (args.size() != 2 && !digest) return bench::fail("usage: floor_install <package file> <dest folder> [--digest]");

  UniqueFile file(::CreateFileW(args[0].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER size{};
  if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart == 0)
    return bench::fail("floor_install: cannot open the package file");
  UniqueHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  const void* view = mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (view == nullptr) return bench::fail("floor_install: cannot map the package file");

  const std::optional<Package> package =
      parse_package(ByteView(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart)));
  if (!package) return bench::fail("floor_install: not a package");

  std::wstring dest = args[1];
  if (!dest.empty() && dest.back() != L'\\' && dest.back() != L'/') dest += L'\\';
  std::uint8_t* buffer = nullptr;
  std::size_t capacity = 0;
  std::wstring last_folder;
  for (const PackageEntry& entry : package->entries) {
    const std::wstring target = dest + to_wide(entry.name);
    const std::wstring folder = target.substr(0, target.find_last_of(L"\\/"));
    if (folder != last_folder) {
      bench::create_folders(folder);
      last_folder = folder;
    }
    const std::optional<std::size_t> decoded = decode(entry.data, buffer, capacity);
    if (!decoded) return bench::fail("floor_install: a stream does not decode: " + entry.name);
    if (digest && md5_hex(buffer, *decoded) != entry.md5_hex)
      return bench::fail("floor_install: a digest differs: " + entry.name);
    if (!bench::write_file(target, buffer, *decoded)) return bench::fail("floor_install: cannot write " + entry.name);
  }
  std::free(buffer);
  ::UnmapViewOfFile(view);
  return 0;
}
