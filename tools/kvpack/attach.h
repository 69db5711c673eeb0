// `kvpack attach` and `kvpack detach`: put a package into a launcher executable as the
// resource RT_RCDATA "KVPKG", or take it out again.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "arguments.h"
#include "package/package.h"

namespace korvalin {

// kvpack attach <launcher.exe> <package> -o <out.exe> [--strip-signature] [--force]
// argv[0] is the subcommand name. Returns the process exit status: 0 on success, 2 on bad
// input (one line on standard error, no output file written). Without --force, an image
// that carries no built-in package (not a launcher) is refused, and so is a package whose
// program is in neither it nor the launcher's built-in package.
extern const CommandSpec kAttachCommand;
int run_attach(int argc, char** argv);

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
