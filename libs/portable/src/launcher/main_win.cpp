// The launcher executable: the package and meta text built into it, and its entry point.
#include <windows.h>

#include <exception>
#include <new>

#include "common/console_win.h"
#include "common/dll_search_win.h"
#include "common/exit_status.h"
#include "launcher/entry_win.h"

extern "C" {
// Defined by the generated assembler file that embeds the package into read-only data.
extern const unsigned char korvalin_builtin_package_begin[];
extern const unsigned char korvalin_builtin_package_end[];
extern const unsigned char korvalin_builtin_meta_begin[];
extern const unsigned char korvalin_builtin_meta_end[];
}

// A failure nothing handles (memory exhaustion, a thread that cannot be created) ends the
// process with one line and a non-zero status. Defining the runtime's terminate handler here
// also keeps its demangler (tens of kilobytes) out of the launcher.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  const char* text = "unhandled failure";
  try {
    if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    text = "out of memory";
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  korvalin::write_stderr("fatal error: ");
  korvalin::write_stderr(text);
  korvalin::write_stderr("\n");
  ::ExitProcess(korvalin::LAUNCHER_FATAL);
}
}  // namespace __gnu_cxx

// The standard library reports misuse and exhaustion through these functions. The launcher
// handles none of those failures, so each ends the process at once, as the terminate handler
// does. Defining them here keeps the library's exception classes and the string code they
// drag in out of the launcher.
namespace {
[[noreturn]] void fatal(const char* text) {
  korvalin::write_stderr("fatal error: ");
  korvalin::write_stderr(text);
  korvalin::write_stderr("\n");
  ::ExitProcess(korvalin::LAUNCHER_FATAL);
}
}  // namespace

namespace std {
void __throw_bad_alloc() { fatal("out of memory"); }
void __throw_bad_array_new_length() { fatal("out of memory"); }
void __throw_length_error(const char* what) { fatal(what); }
void __throw_logic_error(const char* what) { fatal(what); }
void __throw_invalid_argument(const char* what) { fatal(what); }
void __throw_out_of_range(const char* what) { fatal(what); }
void __throw_out_of_range_fmt(const char* what, ...) { fatal(what); }
void __throw_bad_function_call() { fatal("bad function call"); }
}  // namespace std

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  korvalin::restrict_dll_search();
  const korvalin::ByteView BUILTIN_PACKAGE(korvalin_builtin_package_begin, korvalin_builtin_package_end);
  const std::string_view BUILTIN_META(reinterpret_cast<const char*>(korvalin_builtin_meta_begin),
                                      static_cast<std::size_t>(korvalin_builtin_meta_end - korvalin_builtin_meta_begin));
  return korvalin::run_launcher(BUILTIN_PACKAGE, BUILTIN_META);
}
