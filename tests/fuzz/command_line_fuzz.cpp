// The command line: splitting any UTF-16 text never fails, and quoting arguments for the
// child then splitting that line the way the child's runtime does gives them back.
#include <cstdint>
#include <string>
#include <vector>

#include "common/utf.h"
#include "launcher/child_process.h"
#include "launcher/command_line.h"

using namespace korvalin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < size; i += 2) units += static_cast<char16_t>(data[i] | data[i + 1] << 8);

  // Any line splits (stopping at the first NUL).
  const ArgumentVector split = split_command_line(units.c_str(), u"C:\\own\\launcher.exe");
  for (const std::string& a : split.user_arguments)
    if (!is_valid_utf8(a)) __builtin_trap();

  // The same units as a list of arguments (separated by NUL) survive quoting and splitting.
  std::vector<std::string> arguments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= units.size(); ++i) {
    if (i == units.size() || units[i] == 0) {
      arguments.push_back(utf16_to_utf8(std::u16string_view(units).substr(start, i - start)));
      start = i + 1;
    }
  }
  const std::u16string line = child_command_line(u"C:\\Program Files\\App\\app.exe", arguments);
  const ArgumentVector back = split_command_line(line.c_str(), u"");
  if (back.program_name != "C:\\Program Files\\App\\app.exe" || back.user_arguments != arguments) __builtin_trap();
  return 0;
}
