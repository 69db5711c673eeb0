// Branding an executable: its icon group and its version record rewritten natively, every
// other resource and the rest of the file kept as they are (rewrite_resources).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "package/package.h"
#include "pe/pe_icon.h"
#include "pe/pe_version.h"

namespace korvalin {

// What to change; anything left empty stays as the image has it.
struct BrandOptions {
  std::optional<IconFile> icon;  // replaces the first icon group; views bytes the caller owns
  std::optional<VersionNumber> version;  // file and product version, numbers and texts
  std::optional<std::u16string> product_name;       // ProductName
  std::optional<std::u16string> company;            // CompanyName
  std::optional<std::u16string> description;        // FileDescription
  std::optional<std::u16string> copyright;          // LegalCopyright
  std::optional<std::u16string> original_filename;  // OriginalFilename
  bool strip_signature = false;  // drop a signature instead of refusing a signed image
};

// True when the options change something.
bool brands_anything(const BrandOptions& options);

// Merges the version and string options into a version record (as read from an image, or
// new_version_record()).
void apply_version_options(VersionRecord& record, const BrandOptions& options);

// A copy of the PE image `exe` branded as `options` say. The version record (every language
// of RT_VERSION, or a new one under name 1, U.S. English, when the image has none) keeps
// every field the options do not set. Error (one line, without the file's name): not a
// PE32+ x86-64 image, a malformed resource directory, version record or icon group, a
// signed image without strip_signature, or a result that does not fit a PE image.
Result<std::vector<std::uint8_t>> brand_image(ByteView exe, const BrandOptions& options);

}  // namespace korvalin
