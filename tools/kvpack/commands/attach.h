// `kvpack attach` and `kvpack detach`: put a package into a launcher executable as the
// resource RT_RCDATA "KVPKG", or take it out again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/arguments.h"
#include "common/result.h"
#include "package/package.h"

namespace korvalin {

// kvpack attach <launcher.exe> <package> -o <out.exe> [--merge] [--strip-signature] [--force]
// argv[0] is the subcommand name. Returns the process exit status: 0 on success, 2 on bad
// input (one line on standard error, no output file written). Without --force, an image
// that carries no built-in package (not a launcher) is refused, and so is a package whose
// program is in neither it nor the launcher's built-in package. With --merge (not with
// --force) the resource becomes the launcher's resource with the package merged over it
// (merge_over_resource; a plain attach when it has none), checked as a whole.
extern const CommandSpec kAttachCommand;
int run_attach(int argc, char** argv);

// A package merged over a launcher's KVPKG resource by the launcher's own rule
// (merge_packages, the package in the place of the overlay and the resource in that of the
// built-in package): entries of the same key replaced, new ones added, the program the
// package's when it names one (the resource's entry of another program path then takes the
// package's path, as the launcher relabels), else the resource's.
struct MergedResource {
  Package merged;  // views the package, the resource and package_with_program
  std::vector<std::uint8_t> package_with_program;  // the package with the resource's program path, when it had none
  std::size_t from_package = 0;  // entries of the package
  std::size_t replaced = 0;      // entries of the resource that the package's replace
  bool program_from_package = false;
};

// Error (one phrase): the package or the resource is not a valid package, or the resource
// names no program. Nothing is checked against the launcher's name rule here.
Result<MergedResource> merge_over_resource(ByteView package, ByteView resource);

// The bytes of `package` as a package file (entries in order, their streams and MD5 texts
// as they are) in pieces, in order: a record that lies whole in the bytes it was parsed
// from under the same name is a view of them, and pieces that follow on in memory are one;
// the rest (the magic, relabelled records' heads, the end) is held in `own`. Every entry's
// data must view the block parse_package read it from, or be empty with no data pointer.
// Nothing when a name or stream is too long for its 32-bit length field.
struct PackagePieces {
  std::deque<std::vector<std::uint8_t>> own;
  std::vector<ByteView> pieces;
  std::size_t size = 0;
};
std::optional<PackagePieces> package_pieces(const Package& package);

// kvpack detach <launcher.exe> -o <out.exe> [--strip-signature]
// Same conventions as run_attach.
extern const CommandSpec kDetachCommand;
int run_detach(int argc, char** argv);

// The options of every command that writes a launcher (attach, detach, brand):
// -o/--output <out.exe> (required) and --strip-signature.
std::span<const OptionSpec> launcher_output_options();

// The refusals of every command that writes a launcher (attach, detach, brand):
// When the output is the input `role` (the same file, however either is named), which
// writing would replace before it has been read in full: the line saying so; else nothing.
std::optional<std::string> output_is_input(const std::string& output, const std::string& input, const char* role);

// Why a launcher whose built-in package is `builtin` would have no program to start once
// `overlay` is merged over it (merge_packages), or nothing when it has one: the merge
// fails, or no entry of the merged package bears the program's entry key (the program is
// in neither package). One phrase.
std::optional<std::string> overlay_program_problem(ByteView overlay, ByteView builtin);

// The same for a package already merged (an overlay over a built-in package): why no entry
// bears its program's entry key, or nothing when one does. One phrase naming the program.
std::optional<std::string> merged_program_problem(const Package& merged);

// "<launcher> is signed; <verb> would break the signature; use --strip-signature and sign
// after <verb>".
std::string signed_refusal(const std::string& launcher, const char* verb);

}  // namespace korvalin
