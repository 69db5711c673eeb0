/*
 * Writes a copy of a launcher with its KVPKG resource set or taken out, and holds the refusals
 * shared with other commands that write launchers. Both commands take the same path: read the
 * command line against a CommandSpec, compare the output with the inputs, parse the image, read
 * its resource tree, build the new image in memory and write it last. A refusal on the way goes
 * through fail and returns before the write. Attaching also checks the package by itself and,
 * unless forced, merged over the launcher's built-in package.
 */
#include "attach.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "common/unicode.h"
#include "contents.h"
#include "entry_check.h"
#include "output_file.h"
#include "package/package.h"
#include "package/select.h"
#include "pe_attach.h"
#include "pe_image.h"
#include "platform.h"

namespace korvalin {
namespace {

// The order matters: run_attach reads the launcher as operand 0 and the package as operand 1.
constexpr std::string_view kAttachOperands[] = {"<launcher.exe>", "<package>"};
constexpr std::string_view kDetachOperands[] = {"<launcher.exe>"};
// The closing true marks --output as required, which is what lets the run functions dereference
// its value without a test.
constexpr OptionSpec kLauncherOutputOptions[] = {
    {"--output", "-o", "<out.exe>", "the launcher to write; replaced only once it is complete", "", true},
    {"--strip-signature", "", "", "drop the launcher's signature first (sign the result afterwards)"},
};

// Kept apart from the table above because that one is handed to other commands through
// launcher_output_options, and --force belongs to attach alone.
constexpr OptionSpec kAttachOptions[] = {
    {"--force", "", "", "attach all the same to an image without a built-in package, or a package whose program "
                        "is in neither package"},
};
constexpr std::span<const OptionSpec> kAttachShared[] = {kAttachOptions};

// Returns the exit status so that a caller can report and leave in one statement.
int fail(const char* command, const std::string& text) {
  std::fprintf(stderr, "kvpack %s: %s\n", command, text.c_str());
  return KVPACK_BAD_INPUT;
}

}  // namespace

std::span<const OptionSpec> launcher_output_options() { return kLauncherOutputOptions; }

// Compares the files themselves and not their names, so two spellings of one path are caught. An
// output that does not exist yet makes equivalent report false with an error in `ec`, which counts
// as no clash.
std::optional<std::string> output_is_input(const std::string& output, const std::string& input, const char* role) {
  std::error_code ec;
  if (!std::filesystem::equivalent(path_from_argument(output), path_from_argument(input), ec)) return std::nullopt;
  return "the output " + printable(path_for_message(path_from_argument(output))) + " is the " + role + " " +
         printable(path_for_message(path_from_argument(input))) + "; write to another file";
}

// Takes the raw bytes of both packages and has two ways to fail: the merge itself, whose message
// is quoted, or a merged package that lacks its program.
std::optional<std::string> overlay_program_problem(ByteView overlay, ByteView builtin) {
  const Result<Package> merged = merge_packages(overlay, builtin);
  if (!merged) return "the launcher would stop with Error: \"" + merged.error() + "\"";
  return merged_program_problem(*merged);
}

// Names are compared by entry_key on both sides, not as raw text, so the program path and its
// entry need not be spelled alike.
std::optional<std::string> merged_program_problem(const Package& merged) {
  const std::string key = entry_key(merged.executable);
  for (const PackageEntry& entry : merged.entries)
    if (entry_key(entry.name) == key) return std::nullopt;
  return "its program " + printable(merged.executable) +
         " is in neither the package nor the launcher's built-in package, so the launcher would have nothing to start";
}

// The verb appears twice and has to be an -ing form: "app.exe" with "attaching" gives "app.exe is
// signed; attaching would break the signature; use --strip-signature and sign after attaching".
std::string signed_refusal(const std::string& launcher, const char* verb) {
  return launcher + " is signed; " + verb + " would break the signature; use --strip-signature and sign after " + verb;
}

const CommandSpec kAttachCommand{
    "attach", kAttachOperands,
    "Writes <launcher.exe> with <package> as its resource RT_RCDATA \"KVPKG\", which the launcher\n"
    "merges over its built-in package (other or extra files, another program to start). An\n"
    "earlier KVPKG resource is replaced; a signed launcher is refused unless --strip-signature.\n"
    "Refused unless --force: an image that carries no built-in package (not a launcher), and\n"
    "a package whose program is neither in it nor in the launcher's built-in package.\n",
    kLauncherOutputOptions, kAttachShared};

const CommandSpec kDetachCommand{
    "detach", kDetachOperands,
    "Writes <launcher.exe> without its KVPKG resource (a copy when it has none). A signed\n"
    "launcher is refused unless --strip-signature.\n",
    kLauncherOutputOptions};

// Checks run from the command line to the paths, the launcher, the package alone and then the two
// together; the first problem ends the run.
int run_attach(int argc, char** argv) {
  const char* command = "attach";
  const CommandLine line = read_command_line(kAttachCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const Arguments& args = line.arguments;
  const std::string output(*args.value("-o"));
  // A given but empty value, as in "--output=", passes the parser's check for required options, so
  // it is refused here.
  if (output.empty()) return usage_error(kAttachCommand, "the output file name is empty");
  const std::string inputs[] = {std::string(args.operands[0]), std::string(args.operands[1])};
  const bool strip = args.flag("--strip-signature");
  const std::string launcher = path_for_message(path_from_argument(inputs[0]));
  const std::string package_name = path_for_message(path_from_argument(inputs[1]));
  // Has to come before the write, which would replace the very file that was named as input.
  if (auto same = output_is_input(output, inputs[0], "launcher")) return fail(command, *same);
  if (auto same = output_is_input(output, inputs[1], "package")) return fail(command, *same);
  if (auto problem = output_problem(path_from_argument(output))) return fail(command, *problem);

  auto exe = read_input_file(path_from_argument(inputs[0]));
  if (!exe) return fail(command, exe.error());
  auto image = parse_pe(*exe);
  if (!image) return fail(command, launcher + ": " + image.error());
  // New resources change bytes the signature covers, so a signed image goes on only when the
  // signature is to be dropped.
  if (pe_is_signed(*image) && !strip) return fail(command, signed_refusal(launcher, "attaching"));

  auto package = read_input_file(path_from_argument(inputs[1]));
  if (!package) return fail(command, package.error());
  const std::optional<Package> parsed = parse_package(*package);
  if (!parsed) return fail(command, package_name + ": not a valid package");
  // A package can parse and still have a blank program path. This check and the ones down to the
  // name clashes apply even with --force.
  if (trim_white_space(parsed->executable).empty())
    return fail(command, package_name + ": the package's executable path is blank");
  if (const std::optional<std::string> problem = program_path_problem(parsed->executable))
    return fail(command, package_name + ": " + *problem);
  // Every entry must be one the launcher writes, as kvpack pack makes them.
  for (const PackageEntry& entry : parsed->entries)
    if (const std::optional<std::string> problem = entry_name_problem(entry.name))
      return fail(command, package_name + ": its entry " + printable(entry.name) + " is " + *problem + " (" +
                               std::string(UNSAFE_NAME_KINDS) + ")");
  // Only the first clash is reported. Its two members index parsed->entries, so entry_names has to
  // keep the order of the entries.
  if (const std::vector<WindowsNameClash> clashes = windows_name_clashes(entry_names(*parsed)); !clashes.empty())
    return fail(command, package_name + ": its entries " +
                             clash_text(clashes.front(), printable(parsed->entries[clashes.front().first].name),
                                        printable(parsed->entries[clashes.front().second].name)));

  // --force skips just the two checks in this block. Without a built-in package there is nothing
  // to merge over, so that test comes first.
  if (!args.flag("--force")) {
    const std::optional<ContainedPackage> builtin = find_builtin_package(*image);
    if (!builtin)
      return fail(command, launcher + " carries no built-in package: it is not a launcher, and nothing in it would "
                                      "read the package (--force attaches all the same)");
    if (const std::optional<std::string> problem = overlay_program_problem(*package, builtin->block))
      return fail(command, package_name + ": " + *problem + " (--force attaches all the same)");
  }

  auto tree = read_resource_tree(*image);
  if (!tree) return fail(command, launcher + ": " + tree.error());
  const std::size_t package_size = package->size();
  // The tree is moved into the new one and must not be read after this. A signed image can only
  // get here with `strip` set.
  auto written = rewrite_resources(*image, with_kvpkg(std::move(*tree), *package), strip);
  if (!written) return fail(command, launcher + ": " + written.error());
  if (auto error = write_output_file(path_from_argument(output), *written)) return fail(command, *error);
  std::printf("attached %s (%zu bytes) as KVPKG: %s\n", package_name.c_str(), package_size,
              path_for_message(path_from_argument(output)).c_str());
  return KVPACK_DONE;
}

// Unlike run_attach, this asks about the signature only once it is known that there is a resource
// to remove.
int run_detach(int argc, char** argv) {
  const char* command = "detach";
  const CommandLine line = read_command_line(kDetachCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const Arguments& args = line.arguments;
  const std::string output(*args.value("-o"));
  if (output.empty()) return usage_error(kDetachCommand, "the output file name is empty");
  const std::string input(args.operands[0]);
  const bool strip = args.flag("--strip-signature");
  const std::string launcher = path_for_message(path_from_argument(input));
  if (auto same = output_is_input(output, input, "launcher")) return fail(command, *same);
  if (auto problem = output_problem(path_from_argument(output))) return fail(command, *problem);

  auto exe = read_input_file(path_from_argument(input));
  if (!exe) return fail(command, exe.error());
  auto image = parse_pe(*exe);
  if (!image) return fail(command, launcher + ": " + image.error());
  auto tree = read_resource_tree(*image);
  if (!tree) return fail(command, launcher + ": " + tree.error());
  // The original tree is kept beside the reduced one, because comparing the two is how the code
  // below learns whether a KVPKG resource was there.
  const ResourceTree remaining = without_kvpkg(*tree);

  // Starts as the unchanged input and is replaced in two cases: a KVPKG resource was found, or
  // there was none but the signature is to go. A signed launcher without the resource is therefore
  // copied byte for byte, signature included, and needs no --strip-signature.
  Result<std::vector<std::uint8_t>> written = *exe;
  if (remaining != *tree) {
    if (pe_is_signed(*image) && !strip) return fail(command, signed_refusal(launcher, "detaching"));
    written = rewrite_resources(*image, remaining, strip);
  } else if (pe_is_signed(*image) && strip) {
    written = strip_signature(*image);
  }
  if (!written) return fail(command, launcher + ": " + written.error());
  if (auto error = write_output_file(path_from_argument(output), *written)) return fail(command, *error);
  const std::string output_name = path_for_message(path_from_argument(output));
  if (remaining == *tree)
    std::printf("%s has no KVPKG resource; copied: %s\n", launcher.c_str(), output_name.c_str());
  else
    std::printf("detached KVPKG: %s\n", output_name.c_str());
  return KVPACK_DONE;
}

}  // namespace korvalin
