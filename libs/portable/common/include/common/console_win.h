// The launcher's standard streams. It is a GUI-subsystem program: a stream exists only when
// the starting process provided one, and writing to an absent stream drops the text.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/output_tail.h"

namespace korvalin {

// Each writes `text` to its stream. Neither fails: text for an absent stream, or the rest of
// it after a write fails, is dropped, as there is no other place to tell.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// From now on, the text of every write_stdout and write_stderr (from any thread) is also
// kept, in the order written and whether or not the stream exists: the newest lines, at
// least `limit` bytes of them (see OutputTail). A second call changes nothing.
void keep_output(std::size_t limit);

// What was kept since keep_output (nothing without it); later writes are no longer kept.
TextTail take_kept_output();

// True when the process has a standard error handle to write to (a process started from the
// desktop has none).
bool has_stderr();

}  // namespace korvalin
