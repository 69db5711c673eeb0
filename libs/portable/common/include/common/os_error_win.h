// The operating system's message texts for its error codes.
#pragma once

#include <string>

namespace korvalin {

// FormatMessageW's text for `code` from the system message table, as UTF-8 with trailing
// blanks and line breaks removed; empty when the system has none.
std::string system_message(unsigned long code);

// The system's message for `code` and " (os error <code>)", e.g. for a file that could
// not be removed (see format_os_error).
std::string os_error_text(unsigned long code);

}  // namespace korvalin
