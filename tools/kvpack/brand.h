// The branding options as every command that brands (brand, bundle) takes them from its
// command line; `kvpack brand` itself is run_brand (commands.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "pe_brand.h"

namespace korvalin {

// The branding options of a command line, as given (UTF-8, the icon not yet read).
struct BrandArguments {
  std::optional<std::string> icon;  // --icon <file.ico>
  std::optional<std::string> version;  // --version <a.b.c.d or a.b.c>
  std::optional<std::string> product_name;  // --product-name <text>
  std::optional<std::string> company;  // --company <text>
  std::optional<std::string> description;  // --description <text>
  std::optional<std::string> copyright;  // --copyright <text>
  std::optional<std::string> original_filename;  // --original-filename <name>
};

// One branding option: its flag, the field its value goes to, the value's name for usage
// lines and, for a version string, the field of BrandOptions it sets (null for --icon and
// --version). Each takes exactly one value.
struct BrandOptionSpec {
  std::string_view flag;
  std::optional<std::string> BrandArguments::*field;
  std::string_view value_name;
  std::optional<std::u16string> BrandOptions::*text;
};

// Every branding option, in the order usage lines show them.
std::span<const BrandOptionSpec> brand_option_specs();

// "[--icon <file.ico>] [--version <a.b.c.d>] ...": the options as a usage line shows them.
std::string brand_options_usage();

// Takes the branding option at argv[i] with its value, leaving i at the value. Returns
// true when argv[i] is a branding option; error text when its value is missing or the
// option is given twice.
Result<bool> take_brand_option(int argc, char** argv, int& i, BrandArguments& args);

// Branding options read and checked: the icon file's bytes, which `options.icon` views
// (a move keeps the views valid: the vector's buffer moves with it).
struct LoadedBrand {
  std::vector<std::uint8_t> icon_bytes;
  BrandOptions options;
};

// Reads the icon file and checks every value: the version number, each text being
// non-empty UTF-8. Error: one line naming the option or the icon file.
Result<LoadedBrand> load_brand(const BrandArguments& args);

}  // namespace korvalin
