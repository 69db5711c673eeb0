// kvpack verify: every entry of every package in a file must decode completely, match its
// MD5 text exactly (the launcher compares the text byte for byte, lower case) and have a
// name the launcher writes; and the file must be one the launcher can run: a built-in
// package that parses, an overlay that merges over it, and a program path it would start
// that names an entry of the merged package when there is an overlay.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "commands/arguments.h"
#include "commands/attach.h"
#include "commands/commands.h"
#include "common/unicode.h"
#include "pack/contents.h"
#include "pack/entry_check.h"
#include "package/select.h"
#include "platform/platform.h"
#include "pack/progress.h"
#include "commands/verify.h"

namespace korvalin {
namespace {

std::string launcher_stops(std::string_view error) { return "the launcher stops with Error: \"" + std::string(error) + "\""; }

constexpr std::string_view kVerifyOperands[] = {"<package file or launcher>"};
constexpr OptionSpec kVerifyOptions[] = {
    {"--quiet", "", "", "no summary line"},
};

}  // namespace

const CommandSpec kVerifyCommand{
    "verify", kVerifyOperands,
    "Decodes every entry of every package in the file and checks its MD5 text and its name,\n"
    "and checks the file as the launcher will see it: a valid built-in package, an overlay\n"
    "that merges over it, and a program path the launcher would start, in one of the two\n"
    "packages when there is an overlay, and its settings (KVSETTINGS resource). Ends with one\n"
    "summary line (entries, stream bytes in, content bytes out, ratio, time), after a launcher's\n"
    "app id and name modes, a line each; exit status 1 with one line per fault on standard error.\n",
    kVerifyOptions};

VerifyReport verify_contents(const FileContents& file) {
  VerifyReport result;
  auto report = [&](const std::string& label, const std::string& text) { result.faults.push_back(label + ": " + text); };

  for (const ContainedPackage& found : file.packages) {
    if (!found.package) continue;  // an invalid built-in package: reported below, with the launcher's view
    for (const PackageEntry& entry : found.package->entries) {
      ++result.entries;
      std::string problem = entry_name_problem(entry.name).value_or("");
      const DecodedEntry decoded = decode_entry(entry.data);
      result.stream_bytes += entry.data.size();
      result.content_bytes += decoded.size;
      std::string stream_problem;
      if (!decoded.ok)
        stream_problem = decoded.problem;
      else if (decoded.md5_hex != entry.md5_hex)
        stream_problem = "MD5 text " + printable(entry.md5_hex) + " differs from the content's " + decoded.md5_hex;
      if (!stream_problem.empty()) problem += (problem.empty() ? "" : "; ") + stream_problem;
      if (!problem.empty()) report(found.label, "bad entry " + printable(entry.name) + ": " + problem);
    }
    const std::vector<PackageEntry>& entries = found.package->entries;
    for (const WindowsNameClash& clash : windows_name_clashes(entry_names(*found.package)))
      report(found.label, "bad entries " + clash_text(clash, printable(entries[clash.first].name),
                                                      printable(entries[clash.second].name)));
  }

  // The program the launcher would start, from the package as the launcher sees it.
  if (!file.launcher) {
    const ContainedPackage& package = file.packages.front();
    if (const auto problem = program_path_problem(package.package->executable)) report(package.label, *problem);
  } else if (const ContainedPackage* builtin = file.builtin()) {
    const ContainedPackage* overlay = file.overlay();
    bool explained = false;
    if (!builtin->package) {
      report(builtin->label, "not a valid package (" + std::to_string(builtin->block.size()) + " bytes at offset " +
                                 std::to_string(builtin->offset) + "); " + launcher_stops(BUILTIN_INVALID_ERROR));
      explained = true;
    }
    // The launcher refuses an overlay whose executable path is only white space.
    if (overlay && trim_white_space(overlay->package->executable).empty()) {
      report(overlay->label, "the executable path is blank; " + launcher_stops(OVERLAY_NO_EXECUTABLE_ERROR));
      explained = true;
    }
    const Result<Package> merged =
        merge_packages(overlay ? std::optional<ByteView>(overlay->block) : std::nullopt, builtin->block);
    if (!merged) {
      if (!explained) report("launcher", launcher_stops(merged.error().text));
    } else if (const auto problem = program_path_problem(merged->executable)) {
      // The merged entries are the packages' own, checked above, except that the built-in
      // program's entry takes the overlay's program path as its name: checked here.
      report(overlay ? overlay->label : builtin->label, *problem);
    } else if (const auto missing = overlay ? merged_program_problem(*merged) : std::nullopt) {
      // What attach refuses without --force: the launcher would install and start nothing.
      report(overlay->label, *missing);
    }
  } else if (const ContainedPackage* overlay = file.overlay()) {
    // An image with a KVPKG resource but no built-in package: the overlay alone.
    if (trim_white_space(overlay->package->executable).empty())
      report(overlay->label, "the executable path is blank");
    else if (const auto problem = program_path_problem(overlay->package->executable))
      report(overlay->label, *problem);
  }
  if (file.launcher)
    if (const Result<LauncherSettings> settings = launcher_settings_of(file); !settings)
      report("settings", launcher_stops(settings.error().text));
  return result;
}

int run_verify(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  const CommandLine line = read_command_line(kVerifyCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  Result<std::unique_ptr<FileContents>> contents = read_packages(path_from_argument(line.arguments.operands[0]));
  if (!contents) {
    std::fprintf(stderr, "kvpack verify: %s\n", contents.error().text.c_str());
    return KVPACK_BAD_INPUT;
  }
  const VerifyReport checked = verify_contents(**contents);
  for (const std::string& fault : checked.faults) std::fprintf(stderr, "kvpack verify: %s\n", fault.c_str());
  if (!checked.faults.empty()) return KVPACK_CHECK_FAILED;
  if (!line.arguments.flag("--quiet")) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if ((*contents)->launcher) std::printf("%s", settings_lines(*launcher_settings_of(**contents)).c_str());
    std::printf("%s\n", verified_line(checked, seconds).c_str());
  }
  return KVPACK_DONE;
}

std::string verified_line(const VerifyReport& checked, double seconds) {
  const std::string what = std::to_string(checked.entries) + (checked.entries == 1 ? " entry OK" : " entries OK");
  return summary_line(what, checked.stream_bytes, checked.content_bytes, seconds);
}

}  // namespace korvalin
