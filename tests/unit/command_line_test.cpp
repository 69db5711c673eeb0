#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalin {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  std::u16string line;
  std::string program;
  Args args;
};

void expect_split(const SplitCase& c) {
  const ArgumentVector v = split_command_line(c.line.c_str(), u"C:\\own\\launcher.exe");
  EXPECT_EQ(v.program_name, c.program) << testing::PrintToString(c.line);
  EXPECT_EQ(v.user_arguments, c.args) << testing::PrintToString(c.line);
}

TEST(SplitCommandLine, EmptyOrAbsentLineGivesTheOwnModulePath) {
  const char16_t empty[] = {0};
  for (const char16_t* line : {static_cast<const char16_t*>(nullptr), empty}) {
    const ArgumentVector v = split_command_line(line, u"C:\\Apps\\My Tools\\AppInstall.exe");
    EXPECT_EQ(v.program_name, "C:\\Apps\\My Tools\\AppInstall.exe");
    EXPECT_TRUE(v.user_arguments.empty());
  }
  const ArgumentVector none = split_command_line(nullptr, u"");
  EXPECT_EQ(none.program_name, "");
  EXPECT_TRUE(none.user_arguments.empty());
  // Text after an embedded NUL is not part of the line.
  const char16_t nul_first[] = {0, u'x', 0};
  EXPECT_EQ(split_command_line(nul_first, u"own.exe").program_name, "own.exe");
}

TEST(SplitCommandLine, ProgramName) {
  const SplitCase cases[] = {
      {u"app.exe", "app.exe", {}},
      {u"app", "app", {}},
      {u"..\\bin\\app.exe a", "..\\bin\\app.exe", {"a"}},
      {u"\"C:\\Program Files\\My App\\app.exe\" x", "C:\\Program Files\\My App\\app.exe", {"x"}},
      // Quotes toggle anywhere in the name and are dropped.
      {u"C:\\\"My Apps\"\\app.exe x", "C:\\My Apps\\app.exe", {"x"}},
      // A backslash before a quote stays a backslash; it escapes nothing here.
      {u"\"C:\\dir\\\" a", "C:\\dir\\", {"a"}},
      {u"a\\\"b c\" d", "a\\b c", {"d"}},
      // A quote left open takes the rest of the line, blanks included.
      {u"\"C:\\My App\\app.exe", "C:\\My App\\app.exe", {}},
      {u"\"app.exe a b", "app.exe a b", {}},
      {u"\"\" a", "", {"a"}},
      // A tab ends the name too, and any run of blanks after it is skipped.
      {u"app.exe\t \t a", "app.exe", {"a"}},
      // A line that begins with white space has an empty program name.
      {u" app.exe a", "", {"app.exe", "a"}},
      {u"\tx", "", {"x"}},
      {u"   ", "", {}},
  };
  for (const SplitCase& c : cases) expect_split(c);
}

TEST(SplitCommandLine, Arguments) {
  const SplitCase cases[] = {
      {u"p a b c", "p", {"a", "b", "c"}},
      // Several blanks separate once; trailing blanks add nothing.
      {u"p a \t  b\t", "p", {"a", "b"}},
      {u"p a   ", "p", {"a"}},
      // Blanks inside quotes stay.
      {u"p \"a b\tc\"", "p", {"a b\tc"}},
      {u"p x\"a b\"y", "p", {"xa by"}},
      // Backslashes not before a quote all remain.
      {u"p a\\b a\\\\b \\\\\\", "p", {"a\\b", "a\\\\b", "\\\\\\"}},
      {u"p C:\\dir\\", "p", {"C:\\dir\\"}},
      // 2n backslashes before a quote: n backslashes, the quote opens or closes.
      {u"p a\\\\\"b c\"", "p", {"a\\b c"}},
      {u"p \"a\\\\\" b", "p", {"a\\", "b"}},
      {u"p \\\\\\\\\"x y\"", "p", {"\\\\x y"}},
      // 2n+1 backslashes before a quote: n backslashes and a literal quote.
      {u"p a\\\"b", "p", {"a\"b"}},
      {u"p a\\\\\\\"b", "p", {"a\\\"b"}},
      {u"p \"a\\\"b c\"", "p", {"a\"b c"}},
      {u"p \\\"", "p", {"\""}},
      // "" inside quotes: a literal quote, still quoted.
      {u"p \"a\"\"b c\"", "p", {"a\"b c"}},
      {u"p \"\"\"\"", "p", {"\""}},
      {u"p \"\"\"\" x", "p", {"\"", "x"}},
      {u"p \"\"\"\"\" x", "p", {"\"\" x"}},
      // "" outside quotes: enters and leaves quotes.
      {u"p a\"\"b", "p", {"ab"}},
      // Empty arguments.
      {u"p \"\"", "p", {""}},
      {u"p \"\" \"\"", "p", {"", ""}},
      {u"p a \"\" b", "p", {"a", "", "b"}},
      {u"p \"\" ", "p", {""}},
      {u"p a \"", "p", {"a", ""}},
      {u"p \"", "p", {""}},
      // Quoted text left open at the end is kept, blanks included.
      {u"p \"a b ", "p", {"a b "}},
      // The quote that closed the program name does not count as an argument's quote.
      {u"\"p\"", "p", {}},
      {u"\"p\" ", "p", {}},
      // Arguments that happen to look like the launcher's own switches are plain texts.
      {u"p --update --silent-install", "p", {"--update", "--silent-install"}},
  };
  for (const SplitCase& c : cases) expect_split(c);
}

TEST(SplitCommandLine, ConvertsToUtf8) {
  expect_split({u"\"C:\\Temp\\\u00c4pp\\\u0430.exe\" \u00e9t\u00e9 \U0001F600", "C:\\Temp\\\xC3\x84pp\\\xD0\xB0.exe",
                {"\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}});
  // Unpaired surrogates become U+FFFD, in the name and in the arguments; a pair split by
  // nothing stays one four-byte sequence.
  const char16_t line[] = {u'a', 0xD800, u' ', 0xDC00, u'b', u' ', 0xD83D, 0xDE00, u' ', 0xDC00, 0xD800, 0};
  const ArgumentVector v = split_command_line(line, u"");
  EXPECT_EQ(v.program_name, "a\xEF\xBF\xBD");
  EXPECT_EQ(v.user_arguments, (Args{"\xEF\xBF\xBD" "b", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"}));
}

TEST(RunModes, FromTheProgramNameWithoutArguments) {
  struct Case {
    std::string program;
    Args args;
    bool install;
    bool quick_support;
  };
  const Case cases[] = {
      {"C:\\Tools\\AppInstall.EXE", {}, true, false},
      {"install.exe", {}, true, false},
      {"nstall.exe", {}, false, false},
      {"AppInstall", {}, false, false},
      {"AppInstall.exe.bak", {}, false, false},
      {"AppInstall.exe", {"x"}, false, false},
      {"AppInstall.exe", {""}, false, false},
      {"app-qs.exe", {}, false, true},
      {"app_QS.exe", {}, false, true},
      {"APP-QS.EXE", {}, false, true},
      {"C:\\tools-qs-old\\app.exe", {}, false, true},
      {"C:\\a_qs.exe\\app.exe", {}, false, true},
      {"appqs.exe", {}, false, false},
      {"app-qs", {}, false, false},
      {"app_qs", {}, false, false},
      {"app-qs.exe", {"--update"}, false, false},
      // Both: the caller lets the install rewrite win.
      {"x-qs-AppInstall.exe", {}, true, true},
      {"app-qs.exe-install.exe", {}, true, true},
      // Full Unicode lower-casing: non-ASCII capitals fold, U+0130 becomes "i" U+0307, so
      // "\xC4\xB0NSTALL.EXE" does not end with "install.exe"; U+0131 (dotless i) stays.
      {"\xC3\x84PPINSTALL.EXE", {}, true, false},
      {"APP\xC4\xB0NSTALL.EXE", {}, false, false},
      {"APP\xC4\xB1NSTALL.EXE", {}, false, false},
      // The Kelvin sign lower-cases to ASCII "k"; nothing else in the names needs it, but
      // "-\xE2\x84\xAA" must not be mistaken for anything either.
      {"app-\xE2\x84\xAA-qs.exe", {}, false, true},
      {"", {}, false, false},
  };
  for (const Case& c : cases) {
    const RunModes m = decide_run_modes({c.program, c.args});
    EXPECT_EQ(m.install_named, c.install) << c.program;
    EXPECT_EQ(m.quick_support_named, c.quick_support) << c.program;
  }
}

TEST(RunModes, NameTestsApplyToTheModulePathOfAnEmptyLine) {
  const ArgumentVector v = split_command_line(nullptr, u"C:\\Users\\Me\\Downloads\\Setup_QS.exe");
  EXPECT_TRUE(decide_run_modes(v).quick_support_named);
  const char16_t line[] = u" C:\\AppInstall.exe";
  EXPECT_FALSE(decide_run_modes(split_command_line(line, u"")).install_named);
}

TEST(RunModes, UpdateCleanupAndForceFull) {
  struct Case {
    std::string program;
    Args args;
    bool update;
    bool force_full;
  };
  const Case cases[] = {
      {"app.exe", {}, false, false},
      {"app.exe", {"--update"}, true, false},
      {"app.exe", {"--update", "x", "--silent-install"}, true, true},
      {"app.exe", {"x", "--update"}, false, false},
      {"app.exe", {"--UPDATE"}, false, false},
      {"app.exe", {"--update "}, false, false},
      {"app.exe", {"--silent-install"}, false, true},
      {"app.exe", {"a", "b", "--silent-install"}, false, true},
      {"app.exe", {"--Silent-Install"}, false, false},
      {"app.exe", {"--silent-install=1"}, false, false},
      {"app.exe", {"--silent-installx", "-silent-install"}, false, false},
      {"AppInstall.exe", {}, false, true},
      {"AppInstall.exe", {"y"}, false, false},
  };
  for (const Case& c : cases) {
    const ArgumentVector v{c.program, c.args};
    EXPECT_EQ(wants_update_cleanup(v), c.update) << testing::PrintToString(c.args);
    EXPECT_EQ(decide_force_full(decide_run_modes(v), v), c.force_full) << c.program << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace korvalin
