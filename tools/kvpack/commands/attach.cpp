/*
 * Puts a package into a launcher as its KVPKG resource, merges one over the resource already
 * there, or takes the resource out. Both commands refuse bad input before they open the output:
 * arguments and paths first, then the image and its signature, then, when attaching, the package
 * and whether its program would be found. A plain attach and a detach build the new image in
 * memory. A merge maps the launcher, describes the merged package as a list of views and streams
 * image and views to the output. Those views own nothing, so the buffers behind them must live
 * until the write ends.
 */
#include "commands/attach.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/commands.h"
#include "common/unicode.h"
#include "pack/contents.h"
#include "pack/entry_check.h"
#include "pack/output_file.h"
#include "package/package.h"
#include "package/select.h"
#include "pe/pe_attach.h"
#include "pe/pe_image.h"
#include "pe/pe_resource.h"
#include "platform/platform.h"

namespace korvalin {
namespace {

constexpr std::string_view kAttachOperands[] = {"<launcher.exe>", "<package>"};
constexpr std::string_view kDetachOperands[] = {"<launcher.exe>"};
constexpr OptionSpec kLauncherOutputOptions[] = {
    {"--output", "-o", "<out.exe>", "the launcher to write; replaced only once it is complete", "", true},
    {"--strip-signature", "", "", "drop the launcher's signature first (sign the result afterwards)"},
};

// These options belong to attach alone; detach has no shared table, so it refuses both as unknown.
constexpr OptionSpec kAttachOptions[] = {
    {"--merge", "", "", "merge <package> over the launcher's KVPKG resource instead of replacing it"},
    {"--force", "", "", "attach all the same to an image without a built-in package, or a package whose program "
                        "is in neither package"},
};
constexpr std::span<const OptionSpec> kAttachShared[] = {kAttachOptions};

// Tells by address, not by content, whether `part` lies within `whole`. An empty part that points
// into `whole`, even at its very end, counts as inside, so an entry with an empty stream can still
// be traced to its package. Nothing is inside an empty `whole`.
bool views_inside(ByteView part, ByteView whole) {
  return !whole.empty() && part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// The refusals of attach for the entries of a package about to become a launcher's
// resource: a name the launcher skips, an unsafe program path, two names that are one file
// on Windows. `who(entry)` names where an entry came from; `pair` prefixes a clash.
template <class Who>
std::optional<std::string> entries_problem(const Package& package, const Who& who, const std::string& pair) {
  // Names are checked before clashes, and the first problem found ends the search, so one run
  // reports one entry or one pair.
  for (const PackageEntry& entry : package.entries)
    if (const std::optional<std::string> problem = entry_name_problem(entry.name))
      return who(entry) + ": its entry " + printable(entry.name) + " is " + *problem + " (" +
             std::string(UNSAFE_NAME_KINDS) + ")";
  // A clash holds two indexes into the list from entry_names, used here as indexes into
  // package.entries; both lists must keep the same order.
  if (const std::vector<WindowsNameClash> clashes = windows_name_clashes(entry_names(package)); !clashes.empty())
    return pair + clash_text(clashes.front(), printable(package.entries[clashes.front().first].name),
                             printable(package.entries[clashes.front().second].name));
  return std::nullopt;
}

}  // namespace

// Parses both sides for the checks and the counts, then lets merge_packages do the merge. The
// merged entries view `package`, `resource` or result.package_with_program, so both arguments must
// outlive the result. Moving the result keeps the views good, because a moved vector keeps its
// heap block; a copy's views would still point into the first object.
Result<MergedResource> merge_over_resource(ByteView package, ByteView resource) {
  MergedResource result;
  const std::optional<Package> over = parse_package(package);
  if (!over) return make_error("the package is not a valid package");
  const std::optional<Package> under = parse_package(resource);
  if (!under) return make_error("its KVPKG resource is not a valid package");
  // A resource without a program is refused even when the package names one.
  if (trim_white_space(under->executable).empty())
    return make_error("its KVPKG resource names no program (the launcher stops with Error: \"" +
                      std::string(OVERLAY_NO_EXECUTABLE_ERROR) + "\")");
  // A package without a program keeps the resource's: the same package with the resource's
  // program path is merged, which relabels nothing.
  ByteView overlay = package;
  if (trim_white_space(over->executable).empty()) {
    // The program path is the last thing in a package, with nothing after it, so it can be swapped
    // by cutting the tail and appending another. For a package of 1000 bytes whose path is 2
    // blanks, the first 998 bytes are kept and the resource's path follows them.
    result.package_with_program.assign(package.begin(), package.end() - static_cast<std::ptrdiff_t>(over->executable.size()));
    result.package_with_program.insert(result.package_with_program.end(), under->executable.begin(), under->executable.end());
    overlay = result.package_with_program;
  }
  Result<Package> merged = merge_packages(overlay, resource);
  if (!merged) return merged.error();
  result.merged = std::move(*merged);
  result.merged.overlay_names.clear();
  result.from_package = over->entries.size();
  // Entries of the merge that did not come from the package are the resource's survivors; the rest
  // of the resource's were replaced. With 10 entries in the resource, 3 in the package and 11
  // merged, 11 - 3 = 8 survived and 10 - 8 = 2 were replaced.
  result.replaced = under->entries.size() - (result.merged.entries.size() - over->entries.size());
  // The overlay still starts at the package's own address only when no copy with the resource's
  // program was made above.
  result.program_from_package = overlay.data() == package.data();
  return result;
}

// Describes the bytes of a package as a list of views in file order, so that large streams need
// not be copied. Only the start, the end and the record heads that differ from their source are
// built here, and `own` keeps them. The other pieces point into the buffers the package was parsed
// from, which must outlive the result.
std::optional<PackagePieces> package_pieces(const Package& package) {
  PackagePieces result;
  const auto add = [&result](ByteView piece) {
    if (piece.empty()) return;
    result.size += piece.size();
    // A piece that goes on where the last one ends makes it longer.
    if (!result.pieces.empty() && result.pieces.back().data() + result.pieces.back().size() == piece.data())
      result.pieces.back() = ByteView(result.pieces.back().data(), result.pieces.back().size() + piece.size());
    else
      result.pieces.push_back(piece);
  };
  // The view is taken after the bytes have moved into `own`, since it must point at the block that
  // `own` keeps.
  const auto add_own = [&](std::vector<std::uint8_t> bytes) { add(result.own.emplace_back(std::move(bytes))); };
  std::vector<std::uint8_t> bytes;
  append_package_start(bytes);
  add_own(std::move(bytes));
  for (const PackageEntry& entry : package.entries) {
    // clear() also brings back to a known empty state the vector that was moved from before the
    // loop.
    bytes.clear();
    // The checksum field of a record is exactly 32 characters, so any other length cannot be
    // written. The head fails for a stream size that the record cannot hold.
    if (!append_entry_record_head(bytes, entry.name, entry.data.size()) || entry.md5_hex.size() != 32)
      return std::nullopt;
    // Where the record lies whole in its package as it is written here (the name not
    // relabelled), it is one piece of that package.
    // (A parsed entry's data always follows its record's head in the same block.)
    const bool whole = entry.data.data() != nullptr &&
                       reinterpret_cast<const std::uint8_t*>(entry.md5_hex.data()) == entry.data.data() + entry.data.size() &&
                       std::equal(bytes.begin(), bytes.end(), entry.data.data() - bytes.size());
    // A record is its head, its stream and 32 checksum characters, so it starts one head's length
    // before the stream. With a head of 20 bytes and a stream of 100, one piece of 152 bytes
    // covers it, and neighbouring records then join into a single longer piece.
    const std::uint8_t* record = whole ? entry.data.data() - bytes.size() : nullptr;
    if (whole) {
      add(ByteView(record, bytes.size() + entry.data.size() + 32));
    } else {
      // The head is passed as a copy because `bytes` is used again for the next entry. The stream
      // and the checksum stay views, and an empty stream adds no piece.
      add_own(bytes);
      add(entry.data);
      add(ByteView(reinterpret_cast<const std::uint8_t*>(entry.md5_hex.data()), 32));
    }
  }
  bytes.clear();
  append_package_end(bytes, package.executable);
  add_own(std::move(bytes));
  return result;
}

std::span<const OptionSpec> launcher_output_options() { return kLauncherOutputOptions; }

// Compares the files themselves, so another spelling of the path or a hard link is caught too. An
// error from the comparison, as when a file cannot be found, counts as "not the same", which lets
// an output that does not exist yet pass.
std::optional<std::string> output_is_input(const std::string& output, const std::string& input, const char* role) {
  std::error_code ec;
  if (!std::filesystem::equivalent(path_from_argument(output), path_from_argument(input), ec)) return std::nullopt;
  return "the output " + printable(path_for_message(path_from_argument(output))) + " is the " + role + " " +
         printable(path_for_message(path_from_argument(input))) + "; write to another file";
}

// Makes the merge of `overlay` over the built-in package and reports either the merge's own error,
// quoted as the launcher's, or a program that the merged entries lack.
std::optional<std::string> overlay_program_problem(ByteView overlay, ByteView builtin) {
  const Result<Package> merged = merge_packages(overlay, builtin);
  if (!merged) return "the launcher would stop with Error: \"" + merged.error().text + "\"";
  return merged_program_problem(*merged);
}

std::optional<std::string> merged_program_problem(const Package& merged) {
  // Both sides go through entry_key, so the program and an entry match whenever their keys do,
  // even if they are spelled differently.
  const std::string key = entry_key(merged.executable);
  for (const PackageEntry& entry : merged.entries)
    if (entry_key(entry.name) == key) return std::nullopt;
  return "its program " + printable(merged.executable) +
         " is in neither the package nor the launcher's built-in package, so the launcher would have nothing to start";
}

// `verb` stands in the sentence twice, as a noun and after "sign after", so it must be an -ing
// form such as "attaching".
std::string signed_refusal(const std::string& launcher, const char* verb) {
  return launcher + " is signed; " + verb + " would break the signature; use --strip-signature and sign after " + verb;
}

const CommandSpec kAttachCommand{
    "attach", kAttachOperands,
    "Writes <launcher.exe> with <package> as its resource RT_RCDATA \"KVPKG\", which the launcher\n"
    "merges over its built-in package (other or extra files, another program to start). An\n"
    "earlier KVPKG resource is replaced; a signed launcher is refused unless --strip-signature.\n"
    "Refused unless --force: an image that carries no built-in package (not a launcher), and\n"
    "a package whose program is neither in it nor in the launcher's built-in package.\n"
    "With --merge the earlier resource stays and <package> is merged over it by the launcher's\n"
    "rule (an entry of the same name replaced, a new one added, the program the package's when\n"
    "it names one, else the resource's), streams copied as they are; the merged entries are\n"
    "checked as a package is. A per-customer launcher from a bundle: pack the customer's files\n"
    "with --base <bundle.exe>, then attach --merge them.\n",
    kLauncherOutputOptions, kAttachShared};

const CommandSpec kDetachCommand{
    "detach", kDetachOperands,
    "Writes <launcher.exe> without its KVPKG resource (a copy when it has none). A signed\n"
    "launcher is refused unless --strip-signature.\n",
    kLauncherOutputOptions};

namespace {

// Writes the launcher of `plan` to `output`, the merged resource's bytes where the plan has
// `stand_in`. What views the input's mapping is read through the file into one reused
// buffer, so the pages of the streams it copies are never mapped in; the CheckSum is summed
// on the way and written last.
std::optional<std::string> write_merged_launcher(const RewritePlan& plan, const MappedInput& input, ByteView stand_in,
                                                 const PackagePieces& resource, const std::filesystem::path& output) {
  // The output is opened before the copy but takes effect only through commit() at the end; each
  // earlier return leaves without committing.
  Result<OutputFile> out = OutputFile::create(output);
  if (!out) return out.error().text;
  // One buffer of 1 MiB serves all reads: a mapped piece of 2.5 MiB goes out in three rounds of 1,
  // 1 and 0.5 MiB.
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  PeChecksum sum;
  const ByteView mapped = input.bytes();
  // Shared by all calls of `emit`. After a failed read, later mapped pieces are skipped; the chunk
  // that failed may have been written, but the check after the loop returns before commit().
  bool read_ok = true;
  const auto emit = [&](ByteView bytes) {
    // Bytes outside the mapping, such as zeros or pieces from the package, are already in memory
    // and go out directly.
    if (!views_inside(bytes, mapped)) {
      sum.add(bytes);
      out->write(bytes);
      return;
    }
    std::uint64_t at = static_cast<std::uint64_t>(bytes.data() - mapped.data());
    for (std::size_t left = bytes.size(); left > 0 && read_ok;) {
      const std::size_t n = std::min(left, buffer.size());
      read_ok = input.read_at(at, buffer.data(), n);
      const ByteView chunk(buffer.data(), n);
      // Each byte must be summed in the order it is written, because the PE checksum adds 16-bit
      // words and a byte's weight depends on its even or odd position.
      sum.add(chunk);
      out->write(chunk);
      at += n;
      left -= n;
    }
  };
  // Padding goes through `emit` as well, since the PE checksum includes the file's length. A run
  // of 10000 zeros is written as 4096, 4096 and 1808.
  const auto emit_zeros = [&](std::size_t count) {
    const std::uint8_t zeros[4096] = {};
    for (std::size_t n; count > 0; count -= n) {
      n = std::min(count, sizeof zeros);
      emit(ByteView(zeros, n));
    }
  };
  // Writes are sequential, so this order is the file's layout: the head, then each piece with its
  // padding right behind it.
  emit(plan.head);
  for (const RewritePiece& piece : plan.pieces) {
    if (piece.bytes.data() == stand_in.data() && piece.bytes.size() == stand_in.size()) {
      for (const ByteView p : resource.pieces) emit(p);
    } else {
      emit(piece.bytes);
    }
    emit_zeros(piece.zeros);
  }
  if (!read_ok) return "cannot read the launcher again while copying it";
  std::uint8_t checksum[4];
  const std::uint32_t value = sum.value();
  // The checksum is stored low byte first: 0x00012345 becomes 45 23 01 00.
  for (int i = 0; i < 4; ++i) checksum[i] = static_cast<std::uint8_t>(value >> (8 * i));
  // This can only come last, as the value depends on all the bytes before it. It overwrites the
  // field in place and does not pass through the sum.
  out->write_at(plan.checksum_offset, ByteView(checksum, 4));
  return out->commit();
}

// attach --merge onto a launcher that has a KVPKG resource: the checks of attach made on
// the merged resource, then the launcher written with it.
int attach_merged(const PeImage& image, const MappedInput& input, ByteView package, ByteView resource,
                  const std::string& launcher, const std::string& package_name, const std::string& output, bool strip) {
  const char* command = "attach";
  Result<MergedResource> merge = merge_over_resource(package, resource);
  if (!merge) return fail(command, launcher + ": " + merge.error().text);
  const Package& merged = merge->merged;
  const std::string resource_name = launcher + "'s KVPKG resource";
  const std::string both = package_name + " merged over " + resource_name;
  // When the package named no program, its entries view the rebuilt copy and not `package`.
  // Comparing with the wrong buffer would blame the resource for the package's entries.
  const ByteView own = merge->package_with_program.empty() ? package : ByteView(merge->package_with_program);
  // The program path is blamed on the side it came from, which need not be the side that holds the
  // program's entry.
  if (const std::optional<std::string> problem = program_path_problem(merged.executable))
    return fail(command, (merge->program_from_package ? package_name : resource_name) + ": " + *problem);
  const auto who = [&](const PackageEntry& entry) { return views_inside(entry.data, own) ? package_name : resource_name; };
  if (const std::optional<std::string> problem = entries_problem(merged, who, both + ": the entries "))
    return fail(command, *problem);

  const std::optional<ContainedPackage> builtin = find_builtin_package(image);
  if (!builtin)
    return fail(command, launcher + " carries no built-in package: it is not a launcher, and nothing in it would "
                                    "read the package");
  // Whether the launcher finds its program depends on names and paths alone: a package of
  // the merged names with empty streams stands in for the merged resource.
  Package names_only = merged;
  // Only the streams are dropped; names and checksum characters stay. An entry of 300 MB then
  // costs just its head and 32 bytes, and package_pieces builds its head anew because the stream's
  // pointer is null.
  for (PackageEntry& entry : names_only.entries) entry.data = {};
  const std::optional<PackagePieces> names = package_pieces(names_only);
  const std::optional<PackagePieces> pieces = package_pieces(merged);
  if (!names || !pieces) return fail(command, both + ": an entry is too large for a package");
  // The check takes one contiguous package, so the small pieces are joined; the real merged
  // package is not joined in memory.
  std::vector<std::uint8_t> names_bytes;
  for (const ByteView p : names->pieces) names_bytes.insert(names_bytes.end(), p.begin(), p.end());
  if (const std::optional<std::string> problem = overlay_program_problem(names_bytes, builtin->block))
    return fail(command, both + ": " + *problem);

  auto tree = read_resource_tree(image);
  if (!tree) return fail(command, launcher + ": " + tree.error().text);
  // The rewrite is planned with a block of the merged resource's size in its place, never
  // read: the writer puts the resource's pieces there.
  const std::unique_ptr<std::uint8_t[]> stand_in_block(new std::uint8_t[std::max<std::size_t>(pieces->size, 1)]);
  // The array is left uninitialised, so no time goes into filling a block that may be as large as
  // a bundle. The plan's pieces point into it and are compared with its address, so it must live
  // until the launcher is written.
  const ByteView stand_in(stand_in_block.get(), pieces->size);
  const ResourceTree rewritten = with_kvpkg(std::move(*tree), stand_in);
  // `strip` only passes on what the user asked for: a signed launcher without it was refused
  // before this function is called.
  const Result<RewritePlan> plan = plan_rewrite(image, &rewritten, strip);
  if (!plan) return fail(command, launcher + ": " + plan.error().text);
  if (auto error = write_merged_launcher(*plan, input, stand_in, *pieces, path_from_argument(output)))
    return fail(command, *error);
  // Survivors plus replaced entries give back the resource's old count: with 8 kept and 2 replaced
  // the line reads "2 of its 10 entries replaced".
  const std::size_t kept = merged.entries.size() - merge->from_package;
  std::printf("merged %s (%zu %s) over the KVPKG resource of %s (%zu of its %zu %s replaced, program %s): %s\n",
              package_name.c_str(), merge->from_package, merge->from_package == 1 ? "entry" : "entries",
              launcher.c_str(), merge->replaced, kept + merge->replaced, kept + merge->replaced == 1 ? "entry" : "entries",
              printable(merged.executable).c_str(), path_for_message(path_from_argument(output)).c_str());
  return KVPACK_DONE;
}

}  // namespace

// Handles both forms of attach. They share the steps up to the parsed package; then a merge with
// an existing resource goes to attach_merged, while a merge onto a launcher without one continues
// as a plain attach.
int run_attach(int argc, char** argv) {
  const char* command = "attach";
  const CommandLine line = read_command_line(kAttachCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const Arguments& args = line.arguments;
  // The option is required, so a command line without it has already ended above and the value can
  // be dereferenced. It can still be empty, as in "--output=".
  const std::string output(*args.value("-o"));
  if (output.empty()) return usage_error(kAttachCommand, "the output file name is empty");
  const bool merge = args.flag("--merge");
  if (merge && args.flag("--force"))
    return usage_error(kAttachCommand, "--merge cannot go with --force: a merge is checked as the launcher will see it");
  const std::string inputs[] = {std::string(args.operands[0]), std::string(args.operands[1])};
  const bool strip = args.flag("--strip-signature");
  const std::string launcher = path_for_message(path_from_argument(inputs[0]));
  const std::string package_name = path_for_message(path_from_argument(inputs[1]));
  // Both inputs are compared with the output before anything is read, so a command that would
  // write over its own source stops early.
  if (auto same = output_is_input(output, inputs[0], "launcher")) return fail(command, *same);
  if (auto same = output_is_input(output, inputs[1], "package")) return fail(command, *same);
  if (auto problem = output_problem(path_from_argument(output))) return fail(command, *problem);

  // A merge maps the launcher: it looks at a few places and copies the rest through a
  // small buffer, without reading a large bundle into memory.
  std::optional<MappedInput> mapped;
  std::vector<std::uint8_t> read;
  ByteView exe;
  if (merge) {
    Result<MappedInput> input = map_input_file(path_from_argument(inputs[0]));
    if (!input) return fail(command, input.error().text);
    // The view is taken from the mapping in its final place, after the move into `mapped`. `exe`
    // and the image parsed from it depend on `mapped` or `read`, which is why both are declared
    // outside the branches.
    exe = mapped.emplace(std::move(*input)).bytes();
  } else {
    Result<std::vector<std::uint8_t>> input = read_input_file(path_from_argument(inputs[0]));
    if (!input) return fail(command, input.error().text);
    read = std::move(*input);
    exe = read;
  }
  auto image = parse_pe(exe);
  if (!image) return fail(command, launcher + ": " + image.error().text);
  if (pe_is_signed(*image) && !strip) return fail(command, signed_refusal(launcher, "attaching"));

  auto package = read_input_file(path_from_argument(inputs[1]));
  if (!package) return fail(command, package.error().text);
  const std::optional<Package> parsed = parse_package(*package);
  if (!parsed) return fail(command, package_name + ": not a valid package");
  std::optional<ByteView> resource;
  if (merge) {
    // There are two layers: an error means the resources could not be read, an empty optional
    // means there is no KVPKG resource.
    const Result<std::optional<ByteView>> found = read_kvpkg_resource(*image);
    if (!found) return fail(command, launcher + ": " + found.error().text);
    // A resource of size 0 is none, as the launcher sees it.
    if (*found && !(*found)->empty()) resource = **found;
  }
  // `resource` is set only under --merge, so `mapped` holds a value here.
  if (resource) return attach_merged(*image, *mapped, *package, *resource, launcher, package_name, output, strip);
  // On this path there is no resource whose program could be kept, so the package must name its
  // own.
  if (trim_white_space(parsed->executable).empty())
    return fail(command, package_name + ": the package's executable path is blank");
  if (const std::optional<std::string> problem = program_path_problem(parsed->executable))
    return fail(command, package_name + ": " + *problem);
  // Every entry must be one the launcher writes, as kvpack pack makes them.
  for (const PackageEntry& entry : parsed->entries)
    if (const std::optional<std::string> problem = entry_name_problem(entry.name))
      return fail(command, package_name + ": its entry " + printable(entry.name) + " is " + *problem + " (" +
                               std::string(UNSAFE_NAME_KINDS) + ")");
  if (const std::vector<WindowsNameClash> clashes = windows_name_clashes(entry_names(*parsed)); !clashes.empty())
    return fail(command, package_name + ": its entries " +
                             clash_text(clashes.front(), printable(parsed->entries[clashes.front().first].name),
                                        printable(parsed->entries[clashes.front().second].name)));

  // --force lifts only the two checks in this block; the program path, the entry names and the
  // clashes are checked regardless. As --merge excludes --force, a merge that found no resource is
  // still checked here.
  if (!args.flag("--force")) {
    const std::optional<ContainedPackage> builtin = find_builtin_package(*image);
    if (!builtin)
      return fail(command, launcher + " carries no built-in package: it is not a launcher, and nothing in it would "
                                      "read the package (--force attaches all the same)");
    if (const std::optional<std::string> problem = overlay_program_problem(*package, builtin->block)) {
      // The program may well be in the resource that attaching replaces, as in a bundle.
      const Result<std::optional<ByteView>> replaced = read_kvpkg_resource(*image);
      // The result and the optional are tested before the size is read. If the resource cannot be
      // read, the message just leaves out the hint about --merge.
      const bool has_resource = replaced && *replaced && !(*replaced)->empty();
      return fail(command, package_name + ": " + *problem +
                               (has_resource ? " (attach replaces the launcher's KVPKG resource; --merge merges the "
                                               "package over it; --force attaches all the same)"
                                             : " (--force attaches all the same)"));
    }
  }

  auto tree = read_resource_tree(*image);
  if (!tree) return fail(command, launcher + ": " + tree.error().text);
  const std::size_t package_size = package->size();
  // The whole new image is built in memory, also when the launcher was mapped for a merge that
  // found no resource.
  auto written = rewrite_resources(*image, with_kvpkg(std::move(*tree), *package), strip);
  if (!written) return fail(command, launcher + ": " + written.error().text);
  if (auto error = write_output_file(path_from_argument(output), *written)) return fail(command, *error);
  std::printf("attached %s (%zu bytes) as KVPKG: %s\n", package_name.c_str(), package_size,
              path_for_message(path_from_argument(output)).c_str());
  return KVPACK_DONE;
}

// Ends in one of three ways: the image rewritten without the resource, the image with only its
// signature dropped, or an exact copy.
int run_detach(int argc, char** argv) {
  const char* command = "detach";
  const CommandLine line = read_command_line(kDetachCommand, argc, argv);
  if (line.exit_now) return *line.exit_now;
  const Arguments& args = line.arguments;
  const std::string output(*args.value("-o"));
  if (output.empty()) return usage_error(kDetachCommand, "the output file name is empty");
  const std::string input(args.operands[0]);
  const bool strip = args.flag("--strip-signature");
  const std::string launcher = path_for_message(path_from_argument(input));
  if (auto same = output_is_input(output, input, "launcher")) return fail(command, *same);
  if (auto problem = output_problem(path_from_argument(output))) return fail(command, *problem);

  auto exe = read_input_file(path_from_argument(input));
  if (!exe) return fail(command, exe.error().text);
  auto image = parse_pe(*exe);
  if (!image) return fail(command, launcher + ": " + image.error().text);
  auto tree = read_resource_tree(*image);
  if (!tree) return fail(command, launcher + ": " + tree.error().text);
  // The tree is passed without being moved, because it is compared with the result below to learn
  // whether there was anything to remove.
  const ResourceTree remaining = without_kvpkg(*tree);

  // Starts as a copy of the input, which is what gets written when neither branch below applies.
  Result<std::vector<std::uint8_t>> written = *exe;
  if (remaining != *tree) {
    // A signature is an obstacle only when the resources change; an exact copy leaves it intact,
    // so a signed launcher without the resource passes without --strip-signature.
    if (pe_is_signed(*image) && !strip) return fail(command, signed_refusal(launcher, "detaching"));
    written = rewrite_resources(*image, remaining, strip);
  } else if (pe_is_signed(*image) && strip) {
    // With no resource to remove, --strip-signature is still honoured.
    written = strip_signature(*image);
  }
  if (!written) return fail(command, launcher + ": " + written.error().text);
  if (auto error = write_output_file(path_from_argument(output), *written)) return fail(command, *error);
  const std::string output_name = path_for_message(path_from_argument(output));
  if (remaining == *tree)
    std::printf("%s has no KVPKG resource; copied: %s\n", launcher.c_str(), output_name.c_str());
  else
    std::printf("detached KVPKG: %s\n", output_name.c_str());
  return KVPACK_DONE;
}

}  // namespace korvalin
