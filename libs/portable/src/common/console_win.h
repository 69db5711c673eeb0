// The launcher's standard streams. It is a GUI-subsystem program: a stream exists only when
// the starting process provided one, and writing to an absent stream drops the text.
#pragma once

#include <string_view>

namespace korvalin {

void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

}  // namespace korvalin
