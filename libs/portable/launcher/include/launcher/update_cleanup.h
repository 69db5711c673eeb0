// The rules of the verified-update cleanup that need no Windows call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvalin {

// True when `file_name` (the last component of the launcher's own path) is valid UTF-16
// whose UTF-8 form begins with "korvalin-verified-" and ends with ".exe", both compared
// byte for byte, case-sensitively.
bool is_verified_update_file_name(std::u16string_view file_name);

// HRESULT_FROM_WIN32: `error` itself when it is 0 or negative as a signed 32-bit number,
// otherwise 0x80070000 | (error & 0xFFFF).
std::uint32_t hresult_from_win32(std::uint32_t error);

// "<message> (0xHHHHHHHH)" with the message's trailing blanks removed, or "0xHHHHHHHH"
// alone when there is no message; eight upper-case hexadecimal digits.
std::string hresult_error_text(std::uint32_t hresult, std::string_view system_message);

// The line written to standard error when the cleanup cannot be scheduled.
std::string cleanup_failure_line(std::string_view error_text);

}  // namespace korvalin
