#include "common/console_win.h"

#include <windows.h>

#include "common/write_win.h"

namespace korvalin {
namespace {

// The splash thread writes its failures while the main thread writes its own lines.
SRWLOCK kept_lock = SRWLOCK_INIT;
// Made by keep_output and never freed: a thread may still write while the process ends, so
// no destructor may take it away first.
OutputTail* kept = nullptr;

void keep(std::string_view text) {
  ::AcquireSRWLockExclusive(&kept_lock);
  if (kept != nullptr) kept->append(text);
  ::ReleaseSRWLockExclusive(&kept_lock);
}

// An absent stream, or one that fails, drops the text.
void write_std(DWORD which, std::string_view text) {
  keep(text);
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  (void)write_all(h, text.data(), text.size());
}

}  // namespace

void write_stdout(std::string_view text) { write_std(STD_OUTPUT_HANDLE, text); }
void write_stderr(std::string_view text) { write_std(STD_ERROR_HANDLE, text); }

void keep_output(std::size_t limit) {
  ::AcquireSRWLockExclusive(&kept_lock);
  if (kept == nullptr) kept = new OutputTail(limit);
  ::ReleaseSRWLockExclusive(&kept_lock);
}

TextTail take_kept_output() {
  ::AcquireSRWLockExclusive(&kept_lock);
  OutputTail* const taken = kept;
  kept = nullptr;
  ::ReleaseSRWLockExclusive(&kept_lock);
  if (taken == nullptr) return {};
  TextTail tail = taken->take();
  delete taken;
  return tail;
}

bool has_stderr() {
  const HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace korvalin
