// How a launcher ends on a failure that nothing handles: memory exhaustion, a thread that
// cannot be created, misuse that the standard library reports. Each ends the process with
// status LAUNCHER_FATAL after one line "fatal error: <what>" on standard error. Linked into
// every launcher with its entry point (and into tests/programs/fatal_probe, which drives
// each way in).
#include <windows.h>

#include <exception>
#include <new>

#include "common/console_win.h"
#include "launcher/exit_status.h"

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

