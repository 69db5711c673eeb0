// kvpack_unpack_check <package> <folder> <executable>: checks a package that kvpack wrote
// against the folder it was made from, independently of kvpack's own reading code: the
// block parses, it holds exactly one entry per regular file (symbolic links followed) in
// byte-wise order of the '/'-separated relative path, each named ".\" + that path with
// backslashes, each stream decodes to the file's content, each MD5 text is the content's
// lower-case digest, and the executable is the given text. Prints one line per problem;
// exit 0 only when there is none.
#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/md5.h"
#include "package/package.h"

namespace fs = std::filesystem;
using namespace korvalin;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<std::vector<std::uint8_t>> decode(ByteView stream) {
  BrotliDecoderState* s = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[4096];
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  BrotliDecoderResult r;
  do {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    r = BrotliDecoderDecompressStream(s, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), buffer, next_out);
  } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(s);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: kvpack_unpack_check <package> <folder> <executable>\n", stderr);
    return 2;
  }
  const std::vector<std::uint8_t> block = read_file(argv[1]);
  const fs::path folder = argv[2];
  const std::optional<Package> package = parse_package(block);
  if (!package) {
    std::printf("%s does not parse as a package\n", argv[1]);
    return 1;
  }
  int problems = 0;
  auto problem = [&](const std::string& text) {
    std::printf("%s\n", text.c_str());
    ++problems;
  };

  std::vector<std::string> relatives;
  // Links are packed as what they point to: followed here too (the folders tested hold no loop).
  for (const fs::directory_entry& e :
       fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink))
    if (e.is_regular_file()) relatives.push_back(e.path().lexically_relative(folder).generic_string());
  std::sort(relatives.begin(), relatives.end());

  if (package->executable != argv[3]) problem("executable is '" + package->executable + "', expected '" + argv[3] + "'");
  if (package->entries.size() != relatives.size())
    problem(std::to_string(package->entries.size()) + " entries for " + std::to_string(relatives.size()) + " files");
  const std::size_t n = std::min(package->entries.size(), relatives.size());
  for (std::size_t i = 0; i < n; ++i) {
    const PackageEntry& entry = package->entries[i];
    std::string expected_name = ".\\" + relatives[i];
    std::replace(expected_name.begin(), expected_name.end(), '/', '\\');
    if (entry.name != expected_name) {
      problem("entry " + std::to_string(i) + " is '" + entry.name + "', expected '" + expected_name + "'");
      continue;
    }
    const std::vector<std::uint8_t> content = read_file(folder / relatives[i]);
    const std::optional<std::vector<std::uint8_t>> decoded = decode(entry.data);
    if (!decoded)
      problem(entry.name + ": stream does not decode");
    else if (*decoded != content)
      problem(entry.name + ": decodes to other content than the file");
    if (entry.md5_hex != md5_hex(content.data(), content.size())) problem(entry.name + ": wrong MD5 text");
  }
  if (problems) return 1;
  std::printf("%zu entries match the folder\n", n);
  return 0;
}
