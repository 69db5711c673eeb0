/*
 * Makes a branded copy of an executable held in memory. brand_image parses the image, reads its
 * resources into a tree, swaps the icon group and edits or creates the version record in that
 * tree, then writes everything out in one rewrite at the end. The tree holds views rather than
 * copies, so each newly built resource stays in a local deque until that rewrite has run. A step
 * that fails ends the work with its error, and no partial output is returned.
 */
#include "pe/pe_brand.h"

#include <algorithm>
#include <deque>

#include "pe/pe_attach.h"
#include "pe/pe_image.h"
#include "pe/pe_resource.h"

namespace korvalin {
namespace {

bool changes_version_record(const BrandOptions& o) {
  return o.version || o.product_name || o.company || o.description || o.copyright || o.original_filename;
}

bool is_version(const ResourceType& t) { return !t.type.is_name && t.type.id == RT_VERSION_ID; }

}  // namespace

bool brands_anything(const BrandOptions& options) { return options.icon || changes_version_record(options); }

void apply_version_options(VersionRecord& record, const BrandOptions& o) {
  if (o.version) {
    record.file_version = *o.version;
    record.product_version = *o.version;
    set_version_string(record, u"FileVersion", version_text(*o.version));
    set_version_string(record, u"ProductVersion", version_text(*o.version));
  }
  const std::pair<const std::optional<std::u16string>*, std::u16string_view> strings[] = {
      {&o.product_name, u"ProductName"}, {&o.company, u"CompanyName"},
      {&o.description, u"FileDescription"}, {&o.copyright, u"LegalCopyright"},
      {&o.original_filename, u"OriginalFilename"}};
  // The test is on the optional, not on the text, so an option set to an empty string is still
  // written.
  for (const auto& [value, key] : strings)
    if (*value) set_version_string(record, key, **value);
}

Result<std::vector<std::uint8_t>> brand_image(ByteView exe, const BrandOptions& options) {
  Result<PeImage> image = parse_pe(exe);
  if (!image) return image.error();
  Result<ResourceTree> tree = read_resource_tree(*image);
  if (!tree) return tree.error();

  // A deque does not move its elements when it grows at the end, so views into earlier entries
  // hold while more are added.
  std::deque<std::vector<std::uint8_t>> built;  // resource bytes the tree views until the rewrite
  if (options.icon) {
    Result<ResourceTree> branded = with_icon_group(std::move(*tree), *options.icon, built.emplace_back());
    if (!branded) return branded.error();
    tree = std::move(*branded);
  }
  if (changes_version_record(options)) {
    // Searched only now, because the icon step replaces the whole tree and would leave an earlier
    // iterator dangling.
    auto type = std::find_if(tree->types.begin(), tree->types.end(), is_version);
    if (type == tree->types.end()) {
      VersionRecord record = new_version_record();
      apply_version_options(record, options);
      Result<std::vector<std::uint8_t>> bytes = build_version_resource(record);
      if (!bytes) return bytes.error();
      ResourceLanguage language;
      language.language = resource_id(RESOURCE_LANGUAGE_EN_US);
      language.data = built.emplace_back(std::move(*bytes));
      tree->types.push_back(ResourceType{resource_id(RT_VERSION_ID), {}, {}});
      tree->types.back().names.push_back(ResourceName{resource_id(VERSION_RESOURCE_NAME), {}, {language}});
    } else {
      // Each language's record is parsed and rebuilt on its own, so the texts the options leave
      // alone keep their own translation. One record that does not parse fails the whole call.
      for (ResourceName& name : type->names)
        for (ResourceLanguage& language : name.languages) {
          Result<VersionRecord> record = parse_version_resource(language.data);
          if (!record) return record.error();
          apply_version_options(*record, options);
          Result<std::vector<std::uint8_t>> bytes = build_version_resource(*record);
          if (!bytes) return bytes.error();
          language.data = built.emplace_back(std::move(*bytes));
        }
    }
  }
  return rewrite_resources(*image, *tree, options.strip_signature);
}

}  // namespace korvalin
