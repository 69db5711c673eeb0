/*
 * Rewrites a launcher with a new icon and version record, and supplies the option table, usage
 * text and loader that other branding commands reuse. One table ties each option to the field it
 * fills, so the command spec, the usage line and load_brand follow from the same list. run_brand
 * runs its checks on the command line first, then loads the values, then reads and parses the
 * launcher, and brands a copy in memory. The output file is written as the last step, so an
 * earlier refusal leaves none behind.
 */
#include "commands/brand.h"

#include <array>
#include <cstdio>

#include "commands/attach.h"
#include "commands/commands.h"
#include "common/utf.h"
#include "pack/contents.h"
#include "pack/entry_check.h"
#include "pack/output_file.h"
#include "pe/pe_image.h"
#include "platform/platform.h"

namespace korvalin {
namespace {

// The branding options. Each option with a text value sets the version record field
// `text`; --icon and --version are read on their own.
struct BrandOption {
  // The member pointer below is null for --icon and --version, which makes the text loop in
  // load_brand pass over them.
  OptionSpec option;
  std::optional<std::u16string> BrandOptions::*text;
};

constexpr BrandOption kBrandOptions[] = {
    {{"--icon", "", "<file.ico|file.png>",
      "the icon group Explorer shows: every image of the .ico, or one square PNG of at most 256 pixels"},
     nullptr},
    {{"--version", "", "<a.b.c.d>", "file and product version, numbers and texts (a.b.c reads as a.b.c.0)"}, nullptr},
    {{"--product-name", "", "<text>", "the version record's ProductName"}, &BrandOptions::product_name},
    {{"--company", "", "<text>", "the version record's CompanyName"}, &BrandOptions::company},
    {{"--description", "", "<text>", "the version record's FileDescription"}, &BrandOptions::description},
    {{"--copyright", "", "<text>", "the version record's LegalCopyright"}, &BrandOptions::copyright},
    {{"--original-filename", "", "<name>", "the version record's OriginalFilename"}, &BrandOptions::original_filename},
};

// The options alone, one after the other, as a CommandSpec lists them.
constexpr auto kBrandOptionSpecs = [] {
  // The array takes its length from the table above, so a new row there reaches the command spec
  // and the usage line without another edit.
  std::array<OptionSpec, std::size(kBrandOptions)> specs{};
  for (std::size_t i = 0; i < specs.size(); ++i) specs[i] = kBrandOptions[i].option;
  return specs;
}();

constexpr std::string_view kBrandOperands[] = {"<launcher.exe>"};
constexpr std::span<const OptionSpec> kBrandShared[] = {kBrandOptionSpecs};

}  // namespace

const CommandSpec kBrandCommand{
    "brand", kBrandOperands,
    "Writes <launcher.exe> with another icon and version record; every field not given keeps\n"
    "its value, every other resource and the built-in package stay as they are. A signed\n"
    "launcher is refused unless --strip-signature. At least one branding option is needed.\n",
    launcher_output_options(), kBrandShared};

// The span views a constexpr array with static storage, so callers may keep it, as the command
// specs do.
std::span<const OptionSpec> brand_option_specs() { return kBrandOptionSpecs; }

std::string brand_options_usage() {
  std::string out;
  for (const OptionSpec& o : kBrandOptionSpecs) {
    // The space goes before each option but the first, giving for example "[--version <a.b.c.d>]
    // [--product-name <text>]".
    if (!out.empty()) out += ' ';
    ((((out += '[') += o.name) += ' ') += o.value) += ']';
  }
  return out;
}

Result<LoadedBrand> load_brand(const Arguments& args) {
  LoadedBrand brand;
  // An absent option leaves its field unset, which is how "not given" stays distinct from a given
  // value.
  if (const std::optional<std::string_view> version = args.value("--version")) {
    brand.options.version = parse_version_number(*version);
    if (!brand.options.version)
      return make_error("--version " + printable(*version) +
                        ": not a version a.b.c.d or a.b.c (numbers from 0 to 65535)");
  }
  for (const BrandOption& o : kBrandOptions) {
    const std::optional<std::string_view> given = args.value(o.option.name);
    if (!o.text || !given) continue;
    // An empty text would pass the UTF-8 conversion below as a valid empty string, so it has to be
    // refused here.
    if (given->empty()) return make_error(std::string(o.option.name) + " needs a value that is not empty");
    // The member pointer selects the field: for --company this assigns brand.options.company. A
    // failed conversion leaves the field without a value, which the next line tests; its
    // parentheses are needed because ! binds tighter than .*.
    brand.options.*o.text = utf8_to_utf16(*given);
    if (!(brand.options.*o.text))
      return make_error(std::string(o.option.name) + " " + printable(*given) + ": not valid UTF-8");
  }
  if (const std::optional<std::string_view> icon_file = args.value("--icon")) {
    const std::string name = path_for_message(path_from_argument(*icon_file));
    Result<std::vector<std::uint8_t>> bytes = read_input_file(path_from_argument(*icon_file));
    if (!bytes) return bytes.error();
    // The bytes move into brand before they are parsed, so that the views in options.icon point
    // into the buffer brand owns and not into a local that ends with this block.
    brand.icon_bytes = std::move(*bytes);
    Result<IconFile> icon = parse_icon_argument(brand.icon_bytes);
    if (!icon) return make_error(name + ": " + icon.error().text);
    brand.options.icon = std::move(*icon);
  }
  return brand;
}

int run_brand(int argc, char** argv) {
  const CommandLine line = read_command_line(kBrandCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const Arguments& args = line.arguments;
  // The output option is required, so read_command_line has already ended the run when it is
  // missing and the value can be dereferenced.
  const std::string output(*args.value("-o"));
  if (output.empty()) return usage_error(kBrandCommand, "the output file name is empty");
  const std::string input(args.operands[0]);
  const bool strip = args.flag("--strip-signature");
  const std::string launcher = path_for_message(path_from_argument(input));
  // Both input files, the launcher and the icon, are compared with the output before anything is
  // read or written.
  if (auto same = output_is_input(output, input, "launcher")) return fail("brand", *same);
  if (const std::optional<std::string_view> icon = args.value("--icon"))
    if (auto same = output_is_input(output, std::string(*icon), "icon")) return fail("brand", *same);
  if (auto problem = output_problem(path_from_argument(output))) return fail("brand", *problem);

  Result<LoadedBrand> brand = load_brand(args);
  if (!brand) return fail("brand", brand.error().text);
  brand->options.strip_signature = strip;
  if (!brands_anything(brand->options))
    return fail("brand", "nothing to change: give at least one of " + brand_options_usage());

  auto exe = read_input_file(path_from_argument(input));
  if (!exe) return fail("brand", exe.error().text);
  auto image = parse_pe(*exe);
  if (!image) return fail("brand", launcher + ": " + image.error().text);
  // This test needs the parsed image, so it comes after the cheaper option checks.
  if (pe_is_signed(*image) && !strip) return fail("brand", signed_refusal(launcher, "branding"));

  // The result is a separate buffer, and *exe stays as it was read.
  Result<std::vector<std::uint8_t>> written = brand_image(*exe, brand->options);
  if (!written) return fail("brand", launcher + ": " + written.error().text);
  if (auto error = write_output_file(path_from_argument(output), *written)) return fail("brand", *error);
  std::printf("branded %s: %s\n", launcher.c_str(), path_for_message(path_from_argument(output)).c_str());
  return KVPACK_DONE;
}

}  // namespace korvalin
