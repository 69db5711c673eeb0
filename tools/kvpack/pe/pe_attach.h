// Rewriting a launcher executable's resources: the package resource RT_RCDATA "KVPKG" put in,
// replaced or taken out, every other resource kept byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "package/markers.h"
#include "pe/pe_image.h"
#include "pe/pe_resource.h"

namespace korvalin {

// The package resource's bytes as the system's lookup would find them (type 10, the name
// matched without regard to case; language 0 when there are several, else the first one),
// viewing the image's file bytes; nothing when the image has none. An error when the
// resource directory is malformed.
Result<std::optional<ByteView>> read_kvpkg_resource(const PeImage& image);

// The tree with every "KVPKG" name under RT_RCDATA (any language, any letter case) removed,
// and RT_RCDATA itself removed when nothing else is left under it.
ResourceTree without_kvpkg(ResourceTree tree);

// The tree with `package` as the only "KVPKG" resource: type 10, name "KVPKG", language 0.
// The tree views `package`, which must outlive it.
ResourceTree with_kvpkg(ResourceTree tree, ByteView package);

// The launcher's settings record is RT_RCDATA SETTINGS_RESOURCE_NAME
// (package/markers.h, package/launcher_settings.h); rewrites other than bundle's keep it byte for byte, as
// they keep every other resource. The settings resource's bytes, found as read_kvpkg_resource finds the package resource;
// nothing when the image has none. An error when the resource directory is malformed.
Result<std::optional<ByteView>> read_settings_resource(const PeImage& image);

// The tree with `record` as the only "KVSETTINGS" resource: type 10, language 0. The tree
// views `record`, which must outlive it.
ResourceTree with_settings(ResourceTree tree, ByteView record);

// Writes a copy of the image whose resource directory is `tree`.
// Where the new resource section goes: when the current resource directory fills the last
// section on its own (it starts the section and no other data directory points into it), that
// section is rewritten in place; otherwise a new ".rsrc" section is added after the last one
// (which needs room for one more section header before the first section's data) and the old
// resource bytes stay where they are, unused. SizeOfImage, SizeOfInitializedData, the resource
// data directory and the CheckSum are updated. Bytes after the last section other than a
// certificate table move along with it (the COFF symbol table pointer follows them).
// A signed image is refused unless `strip_signature`, which drops the certificate table and
// clears the security directory.
Result<std::vector<std::uint8_t>> rewrite_resources(const PeImage& image, const ResourceTree& tree,
                                                    bool strip_signature);

// The output of rewrite_resources without its bytes laid out: `head` (the image's bytes up
// to the resource data, every header field already written but the CheckSum, which is 0
// there), then each piece's bytes followed by its `zeros` zero bytes. Its pieces view the
// tree's data and the image's file bytes. The CheckSum (at `checksum_offset`) is
// pe_checksum of the whole output. With `tree` null: strip_signature's output.
struct RewritePiece {
  ByteView bytes;
  std::size_t zeros = 0;
};
struct RewritePlan {
  std::vector<std::uint8_t> head;
  std::vector<RewritePiece> pieces;
  std::size_t size = 0;  // of the whole output
  std::size_t checksum_offset = 0;
};
Result<RewritePlan> plan_rewrite(const PeImage& image, const ResourceTree* tree, bool strip_signature);

// A copy of a signed image without its certificate table (security directory cleared,
// CheckSum updated); sections and resources unchanged.
Result<std::vector<std::uint8_t>> strip_signature(const PeImage& image);

}  // namespace korvalin
