// SCAFFOLD: minimal pack until the real packer lands.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/md5.h"
#include "package/package.h"

namespace fs = std::filesystem;
using namespace korvalin;

int main(int argc, char** argv) {
  if (argc != 7 || std::string(argv[1]) != "pack") return 2;
  const fs::path dir = argv[2];
  std::vector<PackageEntryData> entries;
  std::vector<fs::path> files;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    size_t n = out.size();
    BrotliEncoderCompress(11, 24, BROTLI_MODE_GENERIC, content.size(), (const uint8_t*)content.data(), &n, out.data());
    out.resize(n);
    std::string rel = fs::relative(f, dir).generic_string();
    for (auto& c : rel) if (c == '/') c = '\\';
    entries.push_back({".\\" + rel, out, md5_hex(content.data(), content.size())});
  }
  auto pkg = write_package(entries, std::string(".\\") + argv[4]);
  std::ofstream(argv[6], std::ios::binary).write((const char*)pkg->data(), pkg->size());
  return 0;
}
