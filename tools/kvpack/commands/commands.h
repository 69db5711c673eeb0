// The kvpack subcommands. Each takes the arguments after "kvpack" (argv[0] is the
// subcommand's name), all UTF-8, and returns the process exit status: 0 done, 1 a check
// found bad entries (verify), 2 bad input (one line on standard error, no output file).
// Each command's options are a table (its CommandSpec, see arguments.h), from which its
// argument parsing, its usage line and its --help text are made.
#pragma once

#include <string_view>

namespace korvalin {

struct CommandSpec;

// kvpack's exit statuses, the same for every command.
enum KvpackStatus : int {
  KVPACK_DONE = 0,
  KVPACK_CHECK_FAILED = 1,  // a check found bad entries (verify, list)
  KVPACK_BAD_INPUT = 2,     // one line on standard error, no output file
};

// A command that refuses its input: prints "kvpack <command>: <text>" as one line on
// standard error and gives KVPACK_BAD_INPUT.
int fail(std::string_view command, std::string_view text);

// kvpack pack <folder> --exe <relative path> -o <file> [--quality 0-11] [--window 10-24] [--jobs N] ...
// Ends with one summary line on standard output unless --quiet.
extern const CommandSpec kPackCommand;
int run_pack(int argc, char** argv);

// kvpack list <file> [--sizes]: the entries of every package in a package file or a
// launcher; --sizes decodes every entry for its decoded size. Exit status 1 when the file
// holds a built-in package that is not valid (listed as such).
extern const CommandSpec kListCommand;
int run_list(int argc, char** argv);

// kvpack verify <file> [--quiet]: decodes every entry and checks its MD5 text and its
// name, and checks the package as the launcher will see it (built-in package, overlay
// merged over it, program path). Exit status 1 with one line per fault; otherwise one
// summary line on standard output unless --quiet.
extern const CommandSpec kVerifyCommand;
int run_verify(int argc, char** argv);

// kvpack brand <launcher.exe> -o <out.exe> [branding options] [--strip-signature]: the
// launcher's icon group and version record replaced (brand_image), written only when
// everything succeeded.
extern const CommandSpec kBrandCommand;
int run_brand(int argc, char** argv);

// kvpack cache clear [--cache <folder>]: removes the stream cache's entries (and the
// temporaries of entries whose kvpack is no longer running) from the user's cache folder
// or <folder>, nothing else, and says how many and how many bytes.
extern const CommandSpec kCacheCommand;
int run_cache(int argc, char** argv);

// attach and detach: see attach.h; bundle: see bundle.h.

// Runs the subcommand named by argv[1] with the arguments after "kvpack"; `kvpack --help`
// (or `help`) lists the commands and `kvpack --version` (or `version`) prints the version,
// both on standard output. UTF-8 arguments.
int kvpack_main(int argc, char** argv);

}  // namespace korvalin
