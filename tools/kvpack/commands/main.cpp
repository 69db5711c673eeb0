// kvpack: writes, lists and checks packages, attaches them to launcher executables and
// brands launchers.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commands/arguments.h"
#include "commands/attach.h"
#include "commands/bundle.h"
#include "commands/commands.h"
#include "pack/entry_check.h"

#ifndef KVPACK_VERSION
#error "KVPACK_VERSION must be defined (the project's version, from CMake)"
#endif

namespace korvalin {
namespace {

struct Command {
  const CommandSpec& syntax;
  int (*run)(int argc, char** argv);
};

const Command kCommands[] = {
    {kPackCommand, run_pack},     {kListCommand, run_list},     {kVerifyCommand, run_verify},
    {kAttachCommand, run_attach}, {kDetachCommand, run_detach}, {kBrandCommand, run_brand},
    {kBundleCommand, run_bundle},
    {kCacheCommand, run_cache},
};

void usage(std::FILE* to) {
  std::fputs("kvpack " KVPACK_VERSION ": writes, lists and checks korvalin packages, attaches them to launchers\n"
             "and brands launchers, or makes a branded launcher of an application folder in one step (bundle)\n\n"
             "usage:\n", to);
  for (const Command& c : kCommands) std::fprintf(to, "  %s\n", usage_line(c.syntax).c_str());
  std::fputs("  kvpack --version\n\n"
             "kvpack <command> --help shows what a command does, its options and their defaults.\n", to);
}

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands)
    if (c.syntax.name == name) return &c;
  return nullptr;
}

int flushed_stdout() { return std::fflush(stdout) == 0 ? KVPACK_DONE : KVPACK_BAD_INPUT; }

}  // namespace

int kvpack_main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return KVPACK_BAD_INPUT;
  }
  const std::string_view name = argv[1];
  if (name == "--version" || name == "version") {
    std::fputs("kvpack " KVPACK_VERSION "\n", stdout);
    return flushed_stdout();
  }
  if (name == "help" || name == "--help" || name == "-h") {
    // "kvpack help pack" is "kvpack pack --help".
    if (argc > 2) {
      const Command* c = find_command(argv[2]);
      if (!c) {
        std::fprintf(stderr, "kvpack help: unknown command '%s' (try: kvpack --help)\n", printable(argv[2]).c_str());
        return KVPACK_BAD_INPUT;
      }
      std::fputs(help_text(c->syntax).c_str(), stdout);
      return flushed_stdout();
    }
    usage(stdout);
    return flushed_stdout();
  }
  if (const Command* c = find_command(name)) {
    // An allocation fails only for input too large to hold: one line and status 2, as for
    // any bad input. Unwinding has removed any partial output (OutputFile) and joined the
    // pack workers by the time the exception arrives here.
    try {
      return c->run(argc - 1, argv + 1);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    std::fprintf(stderr, "kvpack %s: out of memory\n", argv[1]);
    return KVPACK_BAD_INPUT;
  }
  std::fprintf(stderr, "kvpack: unknown command '%s' (try: kvpack --help)\n", printable(name).c_str());
  return KVPACK_BAD_INPUT;
}

}  // namespace korvalin
