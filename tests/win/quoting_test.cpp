// The child's command line as Windows splits it: CommandLineToArgvW gives back the program
// path and every argument unchanged. The encoder never writes "" inside quotes, the one
// form on which CommandLineToArgvW and the C runtime's splitter are known to differ.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "common/text_win.h"
#include "launcher/child_process.h"
#include "../unit/nasty_arguments.h"

namespace korvalin {
namespace {

std::vector<std::string> windows_split(const std::u16string& line) {
  int argc = 0;
  const std::wstring wide(as_wide(line));
  wchar_t** argv = ::CommandLineToArgvW(wide.c_str(), &argc);
  std::vector<std::string> out;
  if (argv == nullptr) return out;
  for (int i = 0; i < argc; ++i) out.push_back(from_wide(argv[i]));
  ::LocalFree(argv);
  return out;
}

TEST(ChildCommandLineOnWindows, CommandLineToArgvWGivesTheArgumentsBack) {
  const std::u16string program = u"C:\\Users\\A B\\AppData\\Local\\App\\.\\app.exe";
  std::vector<std::vector<std::string>> lists = {nasty_arguments(), {}, {"--install"}};
  for (const std::string& a : nasty_arguments()) {
    lists.push_back({a});
    lists.push_back({a, "\\"});
    lists.push_back({"\"", a, ""});
  }
  for (const std::vector<std::string>& args : lists) {
    const std::u16string line = child_command_line(program, args);
    std::vector<std::string> expected = {"C:\\Users\\A B\\AppData\\Local\\App\\.\\app.exe"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(windows_split(line), expected) << from_wide(std::wstring(as_wide(line)));
  }
}

}  // namespace
}  // namespace korvalin
