// kvpack verify: every entry of every package in a file must decode completely and match
// its MD5 text exactly (the launcher compares the text byte for byte, lower case).
#include <cstdio>
#include <string>

#include "commands.h"
#include "common/unicode.h"
#include "contents.h"
#include "entry_check.h"
#include "platform.h"

namespace korvalin {

int run_verify(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("kvpack verify: usage: kvpack verify <package file or launcher>\n", stderr);
    return 2;
  }
  Result<std::unique_ptr<FileContents>> contents = read_packages(path_from_argument(argv[1]));
  if (!contents) {
    std::fprintf(stderr, "kvpack verify: %s\n", contents.error().c_str());
    return 2;
  }
  std::size_t bad = 0;
  std::size_t total = 0;
  for (const ContainedPackage& found : (*contents)->packages) {
    for (const PackageEntry& entry : found.package.entries) {
      ++total;
      const DecodedEntry decoded = decode_entry(entry.data);
      std::string problem;
      if (!decoded.ok)
        problem = decoded.problem;
      else if (decoded.md5_hex != entry.md5_hex)
        problem = "MD5 text " + printable(entry.md5_hex) + " differs from the content's " + decoded.md5_hex;
      if (problem.empty()) continue;
      ++bad;
      std::fprintf(stderr, "kvpack verify: %s: bad entry %s: %s\n", found.label.c_str(), printable(entry.name).c_str(),
                   problem.c_str());
    }
    // The launcher refuses an overlay whose executable path is only white space.
    if (found.overlay && trim_white_space(found.package.executable).empty()) {
      ++bad;
      std::fprintf(stderr, "kvpack verify: %s: the executable path is blank\n", found.label.c_str());
    }
  }
  if (bad) return 1;
  std::printf("%zu entries OK\n", total);
  return 0;
}

}  // namespace korvalin
