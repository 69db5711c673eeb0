// pe_probe.exe <image>: what Windows and kvpack's own reader see in an image's resources,
// for the attach/detach end-to-end tests. Prints, one item per line:
//
//   kvpkg <size> <md5>         FindResourceW(module, "KVPKG", RT_RCDATA), or "kvpkg none"
//   checksum <stored> <computed>   the CheckSum field and the image helper's own sum (hex)
//   system <type> <name> <language> <size> <md5>   every resource, as the system enumerates it
//   parser <type> <name> <language> <size> <md5>   every resource, as read_resource_tree reads it
//
// Ids are written as "#<decimal>", names as UTF-8 text. The module is loaded with
// LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE, so nothing of it runs.
// Exit status 0, or 1 with a line on standard error when the image cannot be read.
#include <windows.h>
#include <imagehlp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/md5.h"
#include "common/utf.h"
#include "pe/pe_image.h"
#include "pe/pe_resource.h"

namespace {

using namespace korvalin;

std::string utf8(const wchar_t* text) { return utf16_to_utf8(reinterpret_cast<const char16_t*>(text)); }

std::string label(const wchar_t* id) {
  if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id));
  return utf8(id);
}

std::string label(const ResourceId& id) { return id.is_name ? utf16_to_utf8(id.name) : "#" + std::to_string(id.id); }

struct Walk {
  HMODULE module;
  std::vector<std::string> lines;
  const wchar_t* type = nullptr;
  const wchar_t* name = nullptr;
};

BOOL CALLBACK on_language(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
  Walk& walk = *reinterpret_cast<Walk*>(param);
  HRSRC found = ::FindResourceExW(module, type, name, language);
  const DWORD size = found ? ::SizeofResource(module, found) : 0;
  HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  walk.lines.push_back("system " + label(type) + " " + label(name) + " #" + std::to_string(language) + " " +
                       std::to_string(size) + " " + (data ? md5_hex(data, size) : std::string("unreadable")));
  return TRUE;
}

BOOL CALLBACK on_name(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
  ::EnumResourceLanguagesW(module, type, name, on_language, param);
  return TRUE;
}

BOOL CALLBACK on_type(HMODULE module, LPWSTR type, LONG_PTR param) {
  ::EnumResourceNamesW(module, type, on_name, param);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: pe_probe <image>\n", stderr);
    return 1;
  }
  HMODULE module = ::LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    std::fprintf(stderr, "pe_probe: cannot load the image (error %lu)\n", ::GetLastError());
    return 1;
  }
  HRSRC kvpkg = ::FindResourceW(module, L"KVPKG", MAKEINTRESOURCEW(10));
  if (kvpkg) {
    const DWORD size = ::SizeofResource(module, kvpkg);
    HGLOBAL loaded = ::LoadResource(module, kvpkg);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    std::printf("kvpkg %lu %s\n", size, data ? md5_hex(data, size).c_str() : "unreadable");
  } else {
    std::printf("kvpkg none\n");
  }

  DWORD stored = 0, computed = 0;
  if (::MapFileAndCheckSumW(argv[1], &stored, &computed) == CHECKSUM_SUCCESS)
    std::printf("checksum %08lx %08lx\n", stored, computed);
  else
    std::printf("checksum failed\n");

  Walk walk{module, {}};
  ::EnumResourceTypesW(module, on_type, reinterpret_cast<LONG_PTR>(&walk));
  for (const std::string& line : walk.lines) std::printf("%s\n", line.c_str());
  ::FreeLibrary(module);

  std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
  if (!in) {
    std::fputs("pe_probe: cannot open the image\n", stderr);
    return 1;
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Result<PeImage> image = parse_pe(bytes);
  if (!image) {
    std::fprintf(stderr, "pe_probe: %s\n", image.error().text.c_str());
    return 1;
  }
  Result<ResourceTree> tree = read_resource_tree(*image);
  if (!tree) {
    std::fprintf(stderr, "pe_probe: %s\n", tree.error().text.c_str());
    return 1;
  }
  for (const ResourceType& type : tree->types)
    for (const ResourceName& name : type.names)
      for (const ResourceLanguage& language : name.languages)
        std::printf("parser %s %s %s %zu %s\n", label(type.type).c_str(), label(name.name).c_str(),
                    label(language.language).c_str(), language.data.size(),
                    md5_hex(language.data.data(), language.data.size()).c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
