#include "attach.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "common/unicode.h"
#include "contents.h"
#include "entry_check.h"
#include "output_file.h"
#include "package/package.h"
#include "pe_attach.h"
#include "pe_image.h"
#include "platform.h"

namespace korvalin {
namespace {

struct Arguments {
  std::vector<std::string> inputs;
  std::string output;
  bool strip_signature = false;
};

// Splits "<inputs...> -o <out> [--strip-signature]" in any order; nothing on a malformed line.
std::optional<Arguments> parse_arguments(int argc, char** argv, std::size_t input_count) {
  Arguments args;
  bool have_output = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" || a == "--output") {
      if (have_output || i + 1 >= argc) return std::nullopt;
      args.output = argv[++i];
      have_output = true;
    } else if (a == "--strip-signature") {
      args.strip_signature = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return std::nullopt;
    } else {
      args.inputs.push_back(a);
    }
  }
  if (!have_output || args.output.empty() || args.inputs.size() != input_count) return std::nullopt;
  return args;
}

int fail(const char* command, const std::string& text) {
  std::fprintf(stderr, "kvpack %s: %s\n", command, text.c_str());
  return KVPACK_BAD_INPUT;
}

}  // namespace

std::optional<std::string> output_is_input(const std::string& output, const std::string& input, const char* role) {
  std::error_code ec;
  if (!std::filesystem::equivalent(path_from_argument(output), path_from_argument(input), ec)) return std::nullopt;
  return "the output " + printable(path_for_message(path_from_argument(output))) + " is the " + role + " " +
         printable(path_for_message(path_from_argument(input))) + "; write to another file";
}

std::string signed_refusal(const std::string& launcher, const char* verb) {
  return launcher + " is signed; " + verb + " would break the signature; use --strip-signature and sign after " + verb;
}

int run_attach(int argc, char** argv) {
  const char* command = "attach";
  const auto args = parse_arguments(argc, argv, 2);
  if (!args) return fail(command, "usage: kvpack attach <launcher.exe> <package> -o <out.exe> [--strip-signature]");
  const std::string launcher = path_for_message(path_from_argument(args->inputs[0]));
  const std::string package_name = path_for_message(path_from_argument(args->inputs[1]));
  if (auto same = output_is_input(args->output, args->inputs[0], "launcher")) return fail(command, *same);
  if (auto same = output_is_input(args->output, args->inputs[1], "package")) return fail(command, *same);

  auto exe = read_input_file(path_from_argument(args->inputs[0]));
  if (!exe) return fail(command, exe.error());
  auto image = parse_pe(*exe);
  if (!image) return fail(command, launcher + ": " + image.error());
  if (pe_is_signed(*image) && !args->strip_signature) return fail(command, signed_refusal(launcher, "attaching"));

  auto package = read_input_file(path_from_argument(args->inputs[1]));
  if (!package) return fail(command, package.error());
  const std::optional<Package> parsed = parse_package(*package);
  if (!parsed) return fail(command, package_name + ": not a valid package");
  if (trim_white_space(parsed->executable).empty())
    return fail(command, package_name + ": the package's executable path is blank");
  if (const std::optional<std::string> problem = program_path_problem(parsed->executable))
    return fail(command, package_name + ": " + *problem);

  auto tree = read_resource_tree(*image);
  if (!tree) return fail(command, launcher + ": " + tree.error());
  const std::size_t package_size = package->size();
  auto output = rewrite_resources(*image, with_kvpkg(std::move(*tree), *package), args->strip_signature);
  if (!output) return fail(command, launcher + ": " + output.error());
  if (auto error = write_output_file(path_from_argument(args->output), *output)) return fail(command, *error);
  std::printf("attached %s (%zu bytes) as KVPKG: %s\n", package_name.c_str(), package_size,
              path_for_message(path_from_argument(args->output)).c_str());
  return KVPACK_DONE;
}

int run_detach(int argc, char** argv) {
  const char* command = "detach";
  const auto args = parse_arguments(argc, argv, 1);
  if (!args) return fail(command, "usage: kvpack detach <launcher.exe> -o <out.exe> [--strip-signature]");
  const std::string launcher = path_for_message(path_from_argument(args->inputs[0]));
  if (auto same = output_is_input(args->output, args->inputs[0], "launcher")) return fail(command, *same);

  auto exe = read_input_file(path_from_argument(args->inputs[0]));
  if (!exe) return fail(command, exe.error());
  auto image = parse_pe(*exe);
  if (!image) return fail(command, launcher + ": " + image.error());
  auto tree = read_resource_tree(*image);
  if (!tree) return fail(command, launcher + ": " + tree.error());
  const ResourceTree remaining = without_kvpkg(*tree);

  Result<std::vector<std::uint8_t>> output = *exe;
  if (remaining != *tree) {
    if (pe_is_signed(*image) && !args->strip_signature) return fail(command, signed_refusal(launcher, "detaching"));
    output = rewrite_resources(*image, remaining, args->strip_signature);
  } else if (pe_is_signed(*image) && args->strip_signature) {
    output = strip_signature(*image);
  }
  if (!output) return fail(command, launcher + ": " + output.error());
  if (auto error = write_output_file(path_from_argument(args->output), *output)) return fail(command, *error);
  const std::string output_name = path_for_message(path_from_argument(args->output));
  if (remaining == *tree)
    std::printf("%s has no KVPKG resource; copied: %s\n", launcher.c_str(), output_name.c_str());
  else
    std::printf("detached KVPKG: %s\n", output_name.c_str());
  return KVPACK_DONE;
}

}  // namespace korvalin
