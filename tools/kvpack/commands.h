// The kvpack subcommands. Each takes the arguments after "kvpack" (argv[0] is the
// subcommand's name), all UTF-8, and returns the process exit status: 0 done, 1 a check
// found bad entries (verify), 2 bad input (one line on standard error, no output file).
#pragma once

namespace korvalin {

// kvpack pack <folder> --exe <relative path> -o <file> [--quality 0-11] [--window 10-24] [--jobs N]
int run_pack(int argc, char** argv);

// kvpack list <file>: the entries of every package in a package file or a launcher.
int run_list(int argc, char** argv);

// kvpack verify <file>: decodes every entry and checks its MD5 text.
int run_verify(int argc, char** argv);

}  // namespace korvalin
