// Executable images: the PE reader and the resource reader must never read outside the
// file; a resource tree must survive a rebuild unchanged; attaching a package to any image
// the reader accepts must give an image that reads back with that package and the other
// resources unchanged, and attaching again must give the same bytes.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pe/pe_attach.h"
#include "pe/pe_image.h"
#include "pe/pe_resource.h"

using namespace korvalin;

namespace {

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "pe_fuzz: %s\n", what);
  __builtin_trap();
}

std::size_t data_size(const ResourceTree& tree) {
  std::size_t total = 0;
  for (const ResourceType& type : tree.types)
    for (const ResourceName& name : type.names)
      for (const ResourceLanguage& language : name.languages) total += language.data.size();
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Result<PeImage> image = parse_pe(ByteView(data, size));
  if (!image) return 0;
  (void)pe_checksum(image->file, image->optional_offset + PE_OPT_CHECKSUM);
  Result<ResourceTree> tree = read_resource_tree(*image);
  if (!tree) return 0;
  (void)read_kvpkg_resource(*image);
  // Data entries may overlap each other; keep the rebuilt copies small.
  if (data_size(*tree) > 16 * size + 4096) return 0;
  sort_resource_tree(*tree);

  static const std::uint8_t kPackage[] = "korvalinkorvalin.\\app.exe";
  const ByteView package(kPackage, sizeof kPackage - 1);
  const ResourceTree wanted = with_kvpkg(*tree, package);
  const Result<std::vector<std::uint8_t>> once = rewrite_resources(*image, wanted, true);
  if (!once) return 0;
  const Result<PeImage> reread = parse_pe(*once);
  check(reread.has_value(), "the rewritten image parses");
  check(!pe_is_signed(*reread), "the rewritten image is not signed");
  const Result<ResourceTree> back = read_resource_tree(*reread);
  check(back.has_value() && *back == wanted, "the rewritten image holds the wanted tree");
  const Result<std::optional<ByteView>> found = read_kvpkg_resource(*reread);
  check(found.has_value() && found->has_value(), "KVPKG is found");
  check(std::equal((*found)->begin(), (*found)->end(), package.begin(), package.end()), "KVPKG holds the package");
  const Result<std::vector<std::uint8_t>> twice = rewrite_resources(*reread, with_kvpkg(*back, package), false);
  check(twice.has_value() && *twice == *once, "attaching again gives the same bytes");
  return 0;
}
