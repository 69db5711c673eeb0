// Branding inputs: the version record reader and the --icon reader (a .ico or a square
// PNG) must never read outside their bytes; a version record they accept must survive a
// rebuild unchanged, and an icon file they accept must give images inside the file that
// share no bytes and an icon group naming them.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pe/pe_icon.h"
#include "pe/pe_version.h"

using namespace korvalin;

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "brand_fuzz: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView bytes(data, size);
  if (const Result<VersionRecord> record = parse_version_resource(bytes)) {
    // A rebuild may outgrow 64 KiB (a value without its NUL gains one); when it fits, it
    // must read back as the same record.
    if (const Result<std::vector<std::uint8_t>> built = build_version_resource(*record)) {
      const Result<VersionRecord> again = parse_version_resource(*built);
      check(again.has_value(), "a rebuilt version record does not parse");
      check(again.has_value() && *again == *record, "a rebuilt version record reads back differently");
    }
  }
  if (const Result<IconFile> icon = parse_icon_argument(bytes)) {
    check(!icon->images.empty(), "an icon file without images was accepted");
    std::vector<std::uint16_t> ids;
    std::size_t total = 0;
    for (const IconImage& image : icon->images) {
      check(!image.data.empty() && image.data.data() >= data && image.data.data() + image.data.size() <= data + size,
            "an icon image lies outside the file");
      total += image.data.size();
      ids.push_back(static_cast<std::uint16_t>(ids.size() + 1));
    }
    // Images never share bytes, so together they are never larger than the file.
    check(total <= size, "icon images share bytes");
    const std::vector<std::uint8_t> group = build_icon_group(*icon, ids);
    const Result<std::vector<std::uint16_t>> read = icon_group_ids(group);
    check(read.has_value() && *read == ids, "an icon group does not name its images");
  }
  return 0;
}
