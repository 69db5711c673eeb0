#include "launcher/child_process.h"

#include <gtest/gtest.h>

#include "common/unicode.h"
#include "launcher/command_line.h"
#include "nasty_arguments.h"

namespace korvalin {
namespace {

using Args = std::vector<std::string>;

// A launcher named for both variants gets the install mode from decide_run_plan (see
// RunPlan.FromCommandLineAndLauncherName in command_line_test.cpp).
TEST(ChildArguments, NamedVariantsReplaceTheirEmptyArgumentList) {
  EXPECT_EQ(child_arguments({}, ChildMode::install), Args{"--install"});
  EXPECT_EQ(child_arguments({}, ChildMode::quick_support), Args{"--quick_support"});
  EXPECT_EQ(child_arguments({}, ChildMode::plain), Args{});
  EXPECT_EQ(child_arguments({"--update", "", "b c"}, ChildMode::plain), (Args{"--update", "", "b c"}));
}

// The variables as NAME=VALUE texts, in the order given.
std::vector<std::u16string> assignments(const std::vector<EnvironmentVariable>& changes) {
  std::vector<std::u16string> texts;
  for (const EnvironmentVariable& v : changes) texts.push_back(v.name + u"=" + v.value);
  return texts;
}

TEST(ChildEnvironmentChanges, ForegroundFirstAndOnlyAfterTheSplash) {
  using Texts = std::vector<std::u16string>;
  const LaunchPlan plan{ChildMode::plain, u"Launch Tool (x64).exe"};
  EXPECT_EQ(assignments(child_environment_changes(plan, false)), Texts{u"KORVALIN_APPNAME=Launch Tool (x64).exe"});
  EXPECT_EQ(assignments(child_environment_changes(plan, true)),
            (Texts{u"SET_FOREGROUND_WINDOW=1", u"KORVALIN_APPNAME=Launch Tool (x64).exe"}));
  // An unknown file name still sets the variable, to the empty text.
  EXPECT_EQ(assignments(child_environment_changes(LaunchPlan{}, false)), Texts{u"KORVALIN_APPNAME="});
}

TEST(ChildCommandLine, EncodesEachArgument) {
  struct Case {
    std::u16string argument;
    std::u16string encoded;
  };
  const Case cases[] = {
      {u"plain", u"plain"},
      {u"", u"\"\""},
      {u"a b", u"\"a b\""},
      {u"a\tb", u"\"a\tb\""},
      {u"a\\b", u"a\\b"},                               // backslashes alone stay
      {u"a\\", u"a\\"},                                 // bare: trailing backslash stays
      {u"C:\\My Dir\\", u"\"C:\\My Dir\\\\\""},          // enclosed: trailing run doubled
      {u"x y\\\\", u"\"x y\\\\\\\\\""},
      {u"a\"b", u"a\\\"b"},                             // quote escaped
      {u"a\\\"b", u"a\\\\\\\"b"},                       // 1 backslash + quote: 3 + quote
      {u"a\\\\\"b", u"a\\\\\\\\\\\"b"},                 // 2 backslashes + quote: 5 + quote
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"\"", u"\\\""},
      {u"\\\\\"\\\\", u"\\\\\\\\\\\"\\\\"},             // run before the quote doubled, the last not
      {u"a\nb", u"a\nb"},                               // only space and tab need quotes
  };
  for (const Case& c : cases) {
    std::u16string line;
    append_child_argument(line, c.argument);
    EXPECT_EQ(line, c.encoded) << testing::PrintToString(c.argument);
  }
}

TEST(ChildCommandLine, QuotesTheProgramPathUnchanged) {
  EXPECT_EQ(child_command_line(u"C:\\Users\\Me\\AppData\\Local\\App\\.\\app.exe", {}),
            u"\"C:\\Users\\Me\\AppData\\Local\\App\\.\\app.exe\"");
  EXPECT_EQ(child_command_line(u"C:\\A B\\app.exe", {"--install"}), u"\"C:\\A B\\app.exe\" --install");
  EXPECT_EQ(child_command_line(u"C:\\app.exe", {"", "a b", "\xC3\xA9"}), u"\"C:\\app.exe\" \"\" \"a b\" \u00e9");
  // A path is not escaped even when it ends in a backslash.
  EXPECT_EQ(child_command_line(u"C:\\dir\\", {"x"}), u"\"C:\\dir\\\" x");
}

TEST(ChildCommandLine, SplitsBackIntoTheSameArguments) {
  const std::u16string program = u"C:\\Users\\A B\\AppData\\Local\\App\\app.exe";
  // Every argument alone, all of them together, and each next to a neighbour that ends or
  // begins with a backslash or quote.
  std::vector<Args> lists = {nasty_arguments(), {}};
  for (const std::string& a : nasty_arguments()) {
    lists.push_back({a});
    lists.push_back({a, "\\"});
    lists.push_back({"\"", a, ""});
  }
  for (const Args& args : lists) {
    const std::u16string line = child_command_line(program, args);
    const ArgumentVector split = split_command_line(line.c_str(), u"");
    EXPECT_EQ(split.program_name, "C:\\Users\\A B\\AppData\\Local\\App\\app.exe");
    EXPECT_EQ(split.user_arguments, args) << testing::PrintToString(line);
  }
}

TEST(EnvironmentNames, CompareByUpperCasedCodeUnits) {
  struct Case {
    std::u16string a;
    std::u16string b;
    int sign;
  };
  const Case cases[] = {
      {u"Path", u"PATH", 0},
      {u"path", u"PATH", 0},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 0},         // Latin-1 letters fold
      {u"\u0434\u043e\u043c", u"\u0414\u041e\u041c", 0},  // so do Cyrillic ones
      {u"A", u"B", -1},
      {u"b", u"A", 1},
      {u"A", u"AB", -1},
      {u"", u"A", -1},
      // Small letters compare as capitals, so '_' (0x5F) sorts after every letter of
      // either case, although it lies below the small letters.
      {u"AB", u"A_B", -1},
      {u"ab", u"A_B", -1},
      {u"=C:", u"A", -1},                              // '=' (0x3D) before letters
      // U+00DF (sharp s) has no single-unit capital: it stays and sorts after ASCII.
      {u"\u00df", u"SS", 1},
      // Surrogates are compared as they are.
      {u"\U0001F600", u"\uFFFF", -1},
  };
  for (const Case& c : cases) {
    const int r = compare_names_ignore_case(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    const int back = compare_names_ignore_case(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
  EXPECT_EQ(upper_code_unit(u'a'), u'A');
  EXPECT_EQ(upper_code_unit(u'\u00ff'), u'\u0178');
  EXPECT_EQ(upper_code_unit(u'\u03c3'), u'\u03a3');
  EXPECT_EQ(upper_code_unit(u'\u03c2'), u'\u03a3');  // final sigma
  EXPECT_EQ(upper_code_unit(u'\xD83D'), u'\xD83D');
  EXPECT_EQ(upper_code_unit(u'1'), u'1');
}

std::u16string block_of(std::initializer_list<std::u16string_view> entries) {
  std::u16string b;
  for (std::u16string_view e : entries) {
    b += e;
    b += u'\0';
  }
  b += u'\0';
  return b;
}

TEST(EnvironmentBlock, KeepsSortsAndChanges) {
  const std::u16string current = block_of({
      u"=C:=C:\\work",
      u"=ExitCode=00000000",
      u"Path=C:\\Windows",
      u"windir=C:\\Windows",
      u"NOEQUALS",
      u"=",
      u"TEMP=C:\\Temp",
      u"KORVALIN_APPNAME=inherited.exe",
      u"set_foreground_window=0",
      u"EMPTY=",
      u"X=a=b",
  });
  const std::u16string block = environment_block(
      current.c_str(), {{u"SET_FOREGROUND_WINDOW", u"1"}, {u"KORVALIN_APPNAME", u"App.exe"}, {u"PATH", u"D:\\bin"}});
  EXPECT_EQ(block, block_of({
                       u"=C:=C:\\work",
                       u"=ExitCode=00000000",
                       u"EMPTY=",
                       u"KORVALIN_APPNAME=App.exe",
                       u"Path=D:\\bin",
                       u"set_foreground_window=1",
                       u"TEMP=C:\\Temp",
                       u"windir=C:\\Windows",
                       u"X=a=b",
                   }));
}

TEST(EnvironmentBlock, AddsToAnAbsentOrEmptyEnvironment) {
  const std::u16string expected = block_of({u"A=", u"KORVALIN_APPNAME=x.exe"});
  EXPECT_EQ(environment_block(nullptr, {{u"KORVALIN_APPNAME", u"x.exe"}, {u"A", u""}}), expected);
  const char16_t empty[] = {0, 0};
  EXPECT_EQ(environment_block(empty, {{u"KORVALIN_APPNAME", u"x.exe"}, {u"A", u""}}), expected);
  EXPECT_EQ(environment_block(nullptr, {}), std::u16string(2, u'\0'));
}

TEST(EnvironmentBlock, SortsByTheIgnoreCaseOrderAndKeepsNonAscii) {
  const std::u16string current =
      block_of({u"zeta=1", u"\u00e9t\u00e9=2", u"Alpha=3", u"a_b=4", u"AB=5", u"\u00c9T\u00c9=6"});
  EXPECT_EQ(environment_block(current.c_str(), {}),
            block_of({u"AB=5", u"Alpha=3", u"a_b=4", u"zeta=1", u"\u00e9t\u00e9=6"}));
}

TEST(LaunchFailureText, NamesCodeKindAndQuotedMessage) {
  EXPECT_EQ(launch_failure_text(2, "The system cannot find the file specified.\r\n"),
            "Os { code: 2, kind: NotFound, message: \"The system cannot find the file specified.\" }");
  EXPECT_EQ(launch_failure_text(3, "File not found.\n"), "Os { code: 3, kind: NotFound, message: \"File not found.\" }");
  EXPECT_EQ(launch_failure_text(5, "Access is denied.\r\n"),
            "Os { code: 5, kind: PermissionDenied, message: \"Access is denied.\" }");
  EXPECT_EQ(launch_failure_text(193, "%1 is not a valid Win32 application.\r\n"),
            "Os { code: 193, kind: InvalidExecutable, message: \"%1 is not a valid Win32 application.\" }");
  // Quotes, backslashes and line breaks inside the text are escaped; UTF-8 passes.
  EXPECT_EQ(launch_failure_text(99999, "a \"b\" C:\\x\r\nline\t\x1b\xC3\xA9"),
            "Os { code: 99999, kind: Uncategorized, message: \"a \\\"b\\\" C:\\\\x\\r\\nline\\t\\u{1b}\xC3\xA9\" }");
  EXPECT_EQ(launch_failure_text(1234, ""), "Os { code: 1234, kind: Uncategorized, message: \"\" }");
}

}  // namespace
}  // namespace korvalin
