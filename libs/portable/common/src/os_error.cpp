/*
 * Joins a system message, stripped of trailing blanks, and its code: "Denied.\r\n" with 5 becomes
 * "Denied. (os error 5)".
 */
#include "common/os_error.h"

namespace korvalin {

std::string_view trim_trailing_blanks(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string format_os_error(std::string_view system_message, std::uint32_t code) {
  return std::string(trim_trailing_blanks(system_message)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace korvalin
