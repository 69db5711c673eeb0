#include "attach.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "package/package.h"
#include "pe_attach.h"
#include "pe_image.h"

namespace korvalin {
namespace {

namespace fs = std::filesystem;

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

// Arguments are UTF-8 texts.
fs::path to_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

int fail(const char* command, const std::string& text) {
  std::fprintf(stderr, "kvpack %s: %s\n", command, text.c_str());
  return 2;
}

Result<std::vector<std::uint8_t>> read_file(const std::string& name) {
  std::ifstream in(to_path(name), std::ios::binary);
  if (!in) return make_error("cannot read " + name + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("cannot read " + name);
  return bytes;
}

// Writes `bytes` to a temporary file beside `name`, then renames it over `name`: a failure
// leaves no partial output behind.
std::optional<std::string> write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const fs::path target = to_path(name);
  fs::path temporary = target;
  temporary += ".kvpack-tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot write " + name + ": " + std::strerror(errno);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::error_code ignored;  // the write already failed; the temporary is only clean-up
      fs::remove(temporary, ignored);
      return "cannot write " + name;
    }
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return "cannot write " + name + ": " + ec.message();
  }
  return std::nullopt;
}

std::string signed_refusal(const std::string& launcher, const char* verb) {
  return launcher + " is signed; " + verb + " would break the signature; use --strip-signature and sign after " + verb;
}

}  // namespace

int run_attach(int argc, char** argv) {
  const char* command = "attach";
  const auto args = parse_arguments(argc, argv, 2);
  if (!args) return fail(command, "usage: kvpack attach <launcher.exe> <package> -o <out.exe> [--strip-signature]");
  const std::string& launcher = args->inputs[0];
  const std::string& package_name = args->inputs[1];

  auto exe = read_file(launcher);
  if (!exe) return fail(command, exe.error());
  auto image = parse_pe(*exe);
  if (!image) return fail(command, launcher + ": " + image.error());
  if (pe_is_signed(*image) && !args->strip_signature) return fail(command, signed_refusal(launcher, "attaching"));

  auto package = read_file(package_name);
  if (!package) return fail(command, package.error());
  const std::optional<Package> parsed = parse_package(*package);
  if (!parsed) return fail(command, package_name + ": not a valid package");
  if (trim_white_space(parsed->executable).empty())
    return fail(command, package_name + ": the package's executable path is blank");

  auto tree = read_resource_tree(*image);
  if (!tree) return fail(command, launcher + ": " + tree.error());
  const std::size_t package_size = package->size();
  auto output = rewrite_resources(*image, with_kvpkg(std::move(*tree), std::move(*package)), args->strip_signature);
  if (!output) return fail(command, launcher + ": " + output.error());
  if (auto error = write_file(args->output, *output)) return fail(command, *error);
  std::printf("attached %s (%zu bytes) as KVPKG: %s\n", package_name.c_str(), package_size, args->output.c_str());
  return 0;
}

int run_detach(int argc, char** argv) {
  const char* command = "detach";
  const auto args = parse_arguments(argc, argv, 1);
  if (!args) return fail(command, "usage: kvpack detach <launcher.exe> -o <out.exe> [--strip-signature]");
  const std::string& launcher = args->inputs[0];

  auto exe = read_file(launcher);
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
  if (auto error = write_file(args->output, *output)) return fail(command, *error);
  if (remaining == *tree)
    std::printf("%s has no KVPKG resource; copied: %s\n", launcher.c_str(), args->output.c_str());
  else
    std::printf("detached KVPKG: %s\n", args->output.c_str());
  return 0;
}

}  // namespace korvalin
