// How the launcher writes an error code of the operating system, portable part.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvalin {

// `text` without trailing spaces, tabs, carriage returns and line feeds (system message
// texts end in a line break).
std::string_view trim_trailing_blanks(std::string_view text);

// "<message> (os error <code in decimal>)", the message's trailing blanks removed. Without
// a message for the code the shape stays, so the text begins with a space: " (os error 5)".
std::string format_os_error(std::string_view system_message, std::uint32_t code);

}  // namespace korvalin
