// kvpack list: one line per entry of every package that a file holds, then its executable.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands.h"
#include "contents.h"
#include "entry_check.h"
#include "platform.h"

namespace korvalin {

// Expects argv[0] to be the command's own name, so argc is 2 for exactly one operand. A file that
// cannot be read or holds no package gives status 2 before anything is printed to standard output.
int run_list(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("kvpack list: usage: kvpack list <package file or launcher>\n", stderr);
    return 2;
  }
  Result<std::unique_ptr<FileContents>> contents = read_packages(path_from_argument(argv[1]));
  if (!contents) {
    std::fprintf(stderr, "kvpack list: %s\n", contents.error().c_str());
    return 2;
  }
  bool first = true;
  for (const ContainedPackage& found : (*contents)->packages) {
    if (!first) std::fputc('\n', stdout);
    first = false;
    std::printf("%s: %zu entries, %zu bytes at offset %" PRIu64 "\n", found.label.c_str(),
                found.package.entries.size(), found.block.size(), found.offset);
    std::printf("%12s %12s  %-32s  %s\n", "compressed", "decoded", "md5", "name");
    for (const PackageEntry& entry : found.package.entries) {
      // The decoded size is found by decoding the entire stream, so listing takes as long as
      // decoding everything. A stream that fails shows "?" and the listing goes on with its status
      // unchanged; the MD5 column is the stored text, not compared with the content.
      const DecodedEntry decoded = decode_entry(entry.data);
      const std::string size = decoded.ok ? std::to_string(decoded.size) : "?";
      std::printf("%12zu %12s  %-32s  %s\n", entry.data.size(), size.c_str(), printable(entry.md5_hex).c_str(),
                  printable(entry.name).c_str());
    }
    std::printf("executable: %s\n", printable(found.package.executable).c_str());
  }
  // Output is buffered, so a failed write, such as to a full disk, may surface only at this flush.
  return std::fflush(stdout) == 0 ? 0 : 2;
}

}  // namespace korvalin
