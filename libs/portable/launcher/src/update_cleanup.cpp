/*
 * Portable helpers for update cleanup: one tests a file name, the others turn a Win32 error code
 * into a single failure line.
 */
#include "launcher/update_cleanup.h"

#include <cstdio>

#include "common/hex.h"
#include "common/os_error.h"
#include "common/utf.h"

namespace korvalin {

// Letter case counts, so ".EXE" is refused; nothing is required between marker and extension.
bool is_verified_update_file_name(std::u16string_view file_name) {
  static constexpr std::string_view kMarker = "korvalin-verified-";
  static constexpr std::string_view kExtension = ".exe";
  if (!is_valid_utf16(file_name)) return false;
  const std::string name = utf16_to_utf8(file_name);
  return name.size() >= kMarker.size() + kExtension.size() && name.starts_with(kMarker) && name.ends_with(kExtension);
}

std::uint32_t hresult_from_win32(std::uint32_t error) {
  // Zero and values with the top bit set, already HRESULTs, pass through unchanged; 5 becomes
  // 0x80070005.
  if (static_cast<std::int32_t>(error) <= 0) return error;
  return 0x80070000u | (error & 0xFFFFu);
}

std::string hresult_error_text(std::uint32_t hresult, std::string_view system_message) {
  std::string code = "0x";
  append_hex(code, hresult, 8, true);
  const std::string_view message = trim_trailing_blanks(system_message);
  // Without a system message the code stands alone, without brackets.
  if (message.empty()) return code;
  return std::string(message) + " (" + code + ")";
}

std::string cleanup_failure_line(std::string_view error_text) {
  return "Failed to schedule verified update file cleanup: " + std::string(error_text) + "\n";
}

}  // namespace korvalin
