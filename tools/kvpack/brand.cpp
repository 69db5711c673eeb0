/*
 * Brands a launcher with a new icon, version and texts, and provides the option handling that
 * other branding commands share. Values pass through two stages: take_brand_option stores them as
 * given in BrandArguments, then load_brand checks and converts them into the BrandOptions that
 * brand_image applies. One table of pointers to members drives the usage text, the parsing and the
 * loading of texts. run_brand writes the output only after the options, the launcher and the new
 * image have all been accepted.
 */
#include "brand.h"

#include <cstdio>

#include "attach.h"
#include "commands.h"
#include "common/utf.h"
#include "contents.h"
#include "entry_check.h"
#include "output_file.h"
#include "pe_image.h"
#include "platform.h"

namespace korvalin {
namespace {

// A row with a last member is a text that load_brand converts by itself. A row with nullptr there
// needs its own code in load_brand, as --icon and --version have, or its value would be read and
// then ignored.
constexpr BrandOptionSpec kBrandOptions[] = {
    {"--icon", &BrandArguments::icon, "file.ico", nullptr},
    {"--version", &BrandArguments::version, "a.b.c.d", nullptr},
    {"--product-name", &BrandArguments::product_name, "text", &BrandOptions::product_name},
    {"--company", &BrandArguments::company, "text", &BrandOptions::company},
    {"--description", &BrandArguments::description, "text", &BrandOptions::description},
    {"--copyright", &BrandArguments::copyright, "text", &BrandOptions::copyright},
    {"--original-filename", &BrandArguments::original_filename, "name", &BrandOptions::original_filename},
};

std::string usage_line() {
  return "usage: kvpack brand <launcher.exe> -o <out.exe> " + brand_options_usage() + " [--strip-signature]";
}

struct Arguments {
  std::vector<std::string> inputs;
  std::string output;
  bool strip_signature = false;
  BrandArguments brand;
};

// Splits "<launcher> -o <out> [branding options] [--strip-signature]" in any order.
Result<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  bool have_output = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // May move `i` on to the option's value, which is then never looked at as an option:
    // "--company --strip-signature" makes "--strip-signature" the company.
    Result<bool> taken = take_brand_option(argc, argv, i, args.brand);
    if (!taken) return Error{taken.error()};
    if (*taken) continue;
    if (a == "-o" || a == "--output") {
      // One message covers both a second -o and an -o with nothing after it.
      if (have_output || i + 1 >= argc) return make_error(usage_line());
      args.output = argv[++i];
      have_output = true;
    } else if (a == "--strip-signature") {
      args.strip_signature = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return make_error(usage_line());
    } else {
      // A lone "-" lands here too, since only longer arguments that start with a dash count as
      // options.
      args.inputs.push_back(a);
    }
  }
  if (!have_output || args.output.empty() || args.inputs.size() != 1) return make_error(usage_line());
  return args;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "kvpack brand: %s\n", text.c_str());
  return KVPACK_BAD_INPUT;
}

}  // namespace

std::span<const BrandOptionSpec> brand_option_specs() { return kBrandOptions; }

std::string brand_options_usage() {
  std::string out;
  for (const BrandOptionSpec& o : kBrandOptions) {
    if (!out.empty()) out += ' ';
    out += "[" + std::string(o.flag) + " <" + std::string(o.value_name) + ">]";
  }
  return out;
}

// Has three outcomes: false leaves `i` alone so that the caller can try its own options, true has
// consumed a value, and an error ends the parsing.
Result<bool> take_brand_option(int argc, char** argv, int& i, BrandArguments& args) {
  for (const BrandOptionSpec& o : kBrandOptions) {
    if (argv[i] != o.flag) continue;
    if (i + 1 >= argc) return make_error(std::string(o.flag) + " needs a value");
    // The field is set even by an empty value, so a second use is refused whatever the first one
    // held.
    if (args.*o.field) return make_error(std::string(o.flag) + " is given twice");
    // Leaves `i` on the value; the caller's loop increment then steps past it.
    args.*o.field = std::string(argv[++i]);
    return true;
  }
  return false;
}

Result<LoadedBrand> load_brand(const BrandArguments& args) {
  LoadedBrand brand;
  if (args.version) {
    // Nothing comes back for a bad number: "1.2.3" is accepted, while "1.2.70000" is refused
    // because 70000 is above 65535.
    brand.options.version = parse_version_number(*args.version);
    if (!brand.options.version)
      return make_error("--version " + printable(*args.version) +
                        ": not a version a.b.c.d or a.b.c (numbers from 0 to 65535)");
  }
  for (const BrandOptionSpec& o : kBrandOptions) {
    const std::optional<std::string>& given = args.*o.field;
    // Skips the icon and version rows, which have no text field, and options that were not given,
    // whose BrandOptions field stays unset.
    if (!o.text || !given) continue;
    if (given->empty()) return make_error(std::string(o.flag) + " needs a value that is not empty");
    brand.options.*o.text = utf8_to_utf16(*given);
    if (!(brand.options.*o.text)) return make_error(std::string(o.flag) + " " + printable(*given) + ": not valid UTF-8");
  }
  if (args.icon) {
    const std::string name = path_for_message(path_from_argument(*args.icon));
    Result<std::vector<std::uint8_t>> bytes = read_input_file(path_from_argument(*args.icon));
    if (!bytes) return Error{bytes.error()};
    brand.icon_bytes = std::move(*bytes);
    // Parsed from the bytes already stored in `brand`, not from a local buffer, because the icon
    // views them and the two must be returned together.
    Result<IconFile> icon = parse_ico(brand.icon_bytes);
    if (!icon) return make_error(name + ": " + icon.error());
    brand.options.icon = std::move(*icon);
  }
  return brand;
}

int run_brand(int argc, char** argv) {
  Result<Arguments> args = parse_arguments(argc, argv);
  if (!args) return fail(args.error());
  const std::string launcher = path_for_message(path_from_argument(args->inputs[0]));
  if (auto same = output_is_input(args->output, args->inputs[0], "launcher")) return fail(*same);
  // The icon is an input as well, so writing over it is refused in the same way as writing over
  // the launcher.
  if (args->brand.icon)
    if (auto same = output_is_input(args->output, *args->brand.icon, "icon")) return fail(*same);

  Result<LoadedBrand> brand = load_brand(args->brand);
  if (!brand) return fail(brand.error());
  // This flag is not part of BrandArguments, so load_brand cannot set it and it is copied here for
  // brand_image.
  brand->options.strip_signature = args->strip_signature;
  if (!brands_anything(brand->options))
    return fail("nothing to change: give at least one of " + brand_options_usage());

  auto exe = read_input_file(path_from_argument(args->inputs[0]));
  if (!exe) return fail(exe.error());
  // Parsed here to find a bad image or a signature early; brand_image is given the raw bytes, not
  // this result.
  auto image = parse_pe(*exe);
  if (!image) return fail(launcher + ": " + image.error());
  if (pe_is_signed(*image) && !args->strip_signature) return fail(signed_refusal(launcher, "branding"));

  Result<std::vector<std::uint8_t>> output = brand_image(*exe, brand->options);
  if (!output) return fail(launcher + ": " + output.error());
  if (auto error = write_output_file(path_from_argument(args->output), *output)) return fail(*error);
  std::printf("branded %s: %s\n", launcher.c_str(), path_for_message(path_from_argument(args->output)).c_str());
  return KVPACK_DONE;
}

}  // namespace korvalin
