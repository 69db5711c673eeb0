// The branding options as every command that brands (brand, bundle) takes them from its
// command line; `kvpack brand` itself is run_brand (commands.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "common/result.h"
#include "pe/pe_brand.h"

namespace korvalin {

// The branding options as a table of options (arguments.h): a command that brands lists
// them as its CommandSpec's shared_options and reads them back with load_brand.
std::span<const OptionSpec> brand_option_specs();

// "[--icon <file.ico>] [--version <a.b.c.d>] ...": the options as a usage line shows them.
std::string brand_options_usage();

// Branding options read and checked: the icon file's bytes, which `options.icon` views
// (a move keeps the views valid: the vector's buffer moves with it).
struct LoadedBrand {
  std::vector<std::uint8_t> icon_bytes;
  BrandOptions options;
};

// Reads the branding options of `args` (parsed against a CommandSpec that lists them), the
// icon file and checks every value: the version number, each text being non-empty UTF-8.
// Error: one line naming the option or the icon file.
Result<LoadedBrand> load_brand(const Arguments& args);

}  // namespace korvalin
