// The kvpack subcommands. Each takes the arguments after "kvpack" (argv[0] is the
// subcommand's name), all UTF-8, and returns the process exit status: 0 done, 1 a check
// found bad entries (verify), 2 bad input (one line on standard error, no output file).
#pragma once

namespace korvalin {

// kvpack's exit statuses, the same for every command.
enum KvpackStatus : int {
  KVPACK_DONE = 0,
  KVPACK_CHECK_FAILED = 1,  // a check found bad entries (verify, list)
  KVPACK_BAD_INPUT = 2,     // one line on standard error, no output file
};

// kvpack pack <folder> --exe <relative path> -o <file> [--quality 0-11] [--window 10-24] [--jobs N]
int run_pack(int argc, char** argv);

// kvpack list [--sizes] <file>: the entries of every package in a package file or a
// launcher; --sizes decodes every entry for its decoded size. Exit status 1 when the file
// holds a built-in package that is not valid (listed as such).
int run_list(int argc, char** argv);

// kvpack verify <file>: decodes every entry and checks its MD5 text and its name, and
// checks the package as the launcher will see it (built-in package, overlay merged over
// it, program path). Exit status 1 with one line per fault.
int run_verify(int argc, char** argv);

// kvpack brand <launcher.exe> -o <out.exe> [branding options] [--strip-signature]: the
// launcher's icon group and version record replaced (brand_image), written only when
// everything succeeded.
int run_brand(int argc, char** argv);

}  // namespace korvalin
