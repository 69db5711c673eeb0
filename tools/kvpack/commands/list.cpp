// kvpack list: one line per entry of every package that a file holds, then its executable.
// Decoding a stream can take as long as the content it decodes to (a few kilobytes may
// decode to gigabytes), so decoded sizes are shown only when asked for (--sizes).
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "common/result.h"
#include "pack/contents.h"
#include "pack/entry_check.h"
#include "package/select.h"
#include "platform/platform.h"

namespace korvalin {
namespace {

constexpr std::string_view kListOperands[] = {"<package file or launcher>"};
constexpr OptionSpec kListOptions[] = {
    {"--sizes", "", "", "also decode every entry to show its decoded size (takes as long as the content is large)"},
};

}  // namespace

const CommandSpec kListCommand{
    "list", kListOperands,
    "Lists every package a package file or a launcher holds (the built-in package and a KVPKG\n"
    "resource): per entry where its stream starts in the file, its compressed size, its MD5\n"
    "text and its name (control characters shown as \\xNN, bidirectional controls as \\uNNNN),\n"
    "then the program path; for a launcher then its settings: the app id (the install folder's\n"
    "name) and whether name modes are on. Exit status 1 when the built-in package or the\n"
    "settings (KVSETTINGS resource) are not valid.\n",
    kListOptions};

int run_list(int argc, char** argv) {
  const CommandLine line = read_command_line(kListCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const bool sizes = line.arguments.flag("--sizes");
  const std::string file(line.arguments.operands[0]);
  Result<std::unique_ptr<FileContents>> contents = read_packages(path_from_argument(file));
  if (!contents) {
    std::fprintf(stderr, "kvpack list: %s\n", contents.error().text.c_str());
    return KVPACK_BAD_INPUT;
  }
  bool first = true;
  bool invalid = false;
  for (const ContainedPackage& found : (*contents)->packages) {
    if (!first) std::fputc('\n', stdout);
    first = false;
    if (!found.package) {
      invalid = true;
      std::printf("%s: not a valid package, %zu bytes at offset %" PRIu64 "; the launcher stops with Error: \"%s\"\n",
                  found.label.c_str(), found.block.size(), found.offset, std::string(BUILTIN_INVALID_ERROR).c_str());
      continue;
    }
    std::printf("%s: %zu entries, %zu bytes at offset %" PRIu64 "\n", found.label.c_str(),
                found.package->entries.size(), found.block.size(), found.offset);
    // The data offset is where the entry's stream starts in the file.
    if (sizes)
      std::printf("%12s %12s %12s  %-32s  %s\n", "offset", "compressed", "decoded", "md5", "name");
    else
      std::printf("%12s %12s  %-32s  %s\n", "offset", "compressed", "md5", "name");
    for (const PackageEntry& entry : found.package->entries) {
      const std::uint64_t offset = found.offset + static_cast<std::uint64_t>(entry.data.data() - found.block.data());
      const std::string md5 = printable(entry.md5_hex);
      const std::string name = printable(entry.name);
      if (sizes) {
        const DecodedEntry decoded = decode_entry(entry.data);
        const std::string size = decoded.ok ? std::to_string(decoded.size) : "?";
        std::printf("%12" PRIu64 " %12zu %12s  %-32s  %s\n", offset, entry.data.size(), size.c_str(), md5.c_str(),
                    name.c_str());
      } else {
        std::printf("%12" PRIu64 " %12zu  %-32s  %s\n", offset, entry.data.size(), md5.c_str(), name.c_str());
      }
    }
    std::printf("executable: %s\n", printable(found.package->executable).c_str());
  }
  // A launcher's settings, after its packages: where it installs and how its name counts.
  if ((*contents)->launcher) {
    const Result<LauncherSettings> settings = launcher_settings_of(**contents);
    if (settings) {
      std::printf("\n%s", settings_lines(*settings).c_str());
    } else {
      invalid = true;
      std::printf("\nsettings: the launcher stops with Error: \"%s\"\n", settings.error().text.c_str());
    }
  }
  if (std::fflush(stdout) != 0) return KVPACK_BAD_INPUT;
  return invalid ? KVPACK_CHECK_FAILED : KVPACK_DONE;
}

}  // namespace korvalin
