// kvpack: writes, lists and checks packages, attaches them to launcher executables and
// brands launchers.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string_view>

#include "attach.h"
#include "commands.h"

namespace korvalin {
namespace {

struct Command {
  std::string_view name;
  int (*run)(int argc, char** argv);
  std::string_view synopsis;
};

constexpr Command kCommands[] = {
    {"pack", run_pack, "pack <folder> --exe <relative path> -o <file> [--quality 0-11] [--window 10-24] [--jobs N]"},
    {"list", run_list, "list [--sizes] <package file or launcher>"},
    {"verify", run_verify, "verify <package file or launcher>"},
    {"attach", run_attach, "attach <launcher.exe> <package> -o <out.exe> [--strip-signature]"},
    {"detach", run_detach, "detach <launcher.exe> -o <out.exe> [--strip-signature]"},
    {"brand", run_brand,
     "brand <launcher.exe> -o <out.exe> [--icon <file.ico>] [--version <a.b.c.d>] [--product-name <text>]\n"
     "               [--company <text>] [--description <text>] [--copyright <text>] [--original-filename <name>]\n"
     "               [--strip-signature]"},
};

void usage(std::FILE* to) {
  std::fputs("usage:\n", to);
  for (const Command& c : kCommands) std::fprintf(to, "  kvpack %.*s\n", static_cast<int>(c.synopsis.size()), c.synopsis.data());
}

}  // namespace

// Runs the subcommand named by argv[1] with the arguments after "kvpack". UTF-8 arguments.
int kvpack_main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return KVPACK_BAD_INPUT;
  }
  const std::string_view name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    usage(stdout);
    return KVPACK_DONE;
  }
  for (const Command& c : kCommands) {
    if (c.name != name) continue;
    // An allocation fails only for input too large to hold: one line and status 2, as for
    // any bad input. Unwinding has removed any partial output (OutputFile) and joined the
    // pack workers by the time the exception arrives here.
    try {
      return c.run(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::fprintf(stderr, "kvpack %s: out of memory\n", argv[1]);
    return KVPACK_BAD_INPUT;
  }
  std::fprintf(stderr, "kvpack: unknown command '%s' (try: kvpack help)\n", argv[1]);
  return KVPACK_BAD_INPUT;
}

}  // namespace korvalin

#ifndef _WIN32
int main(int argc, char** argv) { return korvalin::kvpack_main(argc, argv); }
#endif
