#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launcher/child_process.h"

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

// The whole plan from (command line, launcher file name) pairs: the name tests read the
// started name, the update check and KORVALIN_APPNAME the file name.
TEST(RunPlan, FromCommandLineAndLauncherName) {
  struct Case {
    std::u16string line;                       // as GetCommandLineW gives it
    std::optional<std::u16string> file_name;   // of the running module; nothing when unknown
    bool name_modes = true;                    // the launcher's settings
    bool install_named = false;
    bool quick_support_named = false;
    bool force_full = false;
    bool splash_allowed = false;
    bool update_cleanup = false;
    ChildMode mode = ChildMode::plain;
    Args child{};                              // the installed program's arguments
  };
  const std::u16string unpaired_name = std::u16string(u"app") + char16_t(0xD800) + u".exe";
  const Case cases[] = {
      // No arguments against arguments.
      {.line = u"\"C:\\Apps\\app.exe\"", .file_name = u"app.exe", .splash_allowed = true},
      {.line = u"\"C:\\Apps\\app.exe\" a \"b c\"", .file_name = u"app.exe", .child = {"a", "b c"}},
      {.line = u"app.exe \"\"", .file_name = u"app.exe", .child = {""}},
      // An empty line stands for the module path, whose name then counts.
      {.line = u"", .file_name = u"Setup_QS.exe", .quick_support_named = true, .splash_allowed = true,
       .mode = ChildMode::quick_support, .child = {"--quick_support"}},
      // Names ending in install.exe, in any letter case: a forced full install.
      {.line = u"\"C:\\Tools\\AppInstall.EXE\"", .file_name = u"AppInstall.EXE", .install_named = true,
       .force_full = true, .splash_allowed = true, .mode = ChildMode::install, .child = {"--install"}},
      {.line = u"install.exe", .file_name = u"install.exe", .install_named = true, .force_full = true,
       .splash_allowed = true, .mode = ChildMode::install, .child = {"--install"}},
      {.line = u"\"C:\\My Tools\\appinstall.exe\"", .file_name = u"appinstall.exe", .install_named = true,
       .force_full = true, .splash_allowed = true, .mode = ChildMode::install, .child = {"--install"}},
      {.line = u"AppInstall.exe x", .file_name = u"AppInstall.exe", .child = {"x"}},
      // The started name decides, not the file's: typed without the extension, or a file
      // named like a variant started under another name.
      {.line = u"AppInstall", .file_name = u"AppInstall.exe", .splash_allowed = true},
      {.line = u"app.exe", .file_name = u"AppInstall.exe", .splash_allowed = true},
      {.line = u"AppInstall.exe.bak", .file_name = u"AppInstall.exe.bak", .splash_allowed = true},
      // Quick support: -qs-, -qs.exe, _qs.exe anywhere in the started name.
      {.line = u"C:\\tools-qs-old\\app.exe", .file_name = u"app.exe", .quick_support_named = true,
       .splash_allowed = true, .mode = ChildMode::quick_support, .child = {"--quick_support"}},
      {.line = u"app-QS.exe", .file_name = u"app-QS.exe", .quick_support_named = true, .splash_allowed = true,
       .mode = ChildMode::quick_support, .child = {"--quick_support"}},
      {.line = u"\"C:\\My Apps\\app_qs.exe\"", .file_name = u"app_qs.exe", .quick_support_named = true,
       .splash_allowed = true, .mode = ChildMode::quick_support, .child = {"--quick_support"}},
      {.line = u"appqs.exe", .file_name = u"appqs.exe", .splash_allowed = true},
      {.line = u"app-qs.exe --update a", .file_name = u"app-qs.exe", .child = {"--update", "a"}},
      // Both names: the install variant wins.
      {.line = u"x-qs-AppInstall.exe", .file_name = u"x-qs-AppInstall.exe", .install_named = true,
       .quick_support_named = true, .force_full = true, .splash_allowed = true, .mode = ChildMode::install,
       .child = {"--install"}},
      // --silent-install anywhere, exactly.
      {.line = u"app.exe --silent-install", .file_name = u"app.exe", .force_full = true,
       .child = {"--silent-install"}},
      {.line = u"app.exe a \"--silent-install\" b", .file_name = u"app.exe", .force_full = true,
       .child = {"a", "--silent-install", "b"}},
      {.line = u"app.exe --Silent-Install", .file_name = u"app.exe", .child = {"--Silent-Install"}},
      {.line = u"app-qs.exe --silent-install", .file_name = u"app-qs.exe", .force_full = true,
       .child = {"--silent-install"}},
      // --update first, in a verified update file: the file decides, even when started under
      // another first token.
      {.line = u"korvalin-verified-2.5.0.exe --update \"a b\" --silent-install",
       .file_name = u"korvalin-verified-2.5.0.exe", .force_full = true, .update_cleanup = true,
       .child = {"--update", "a b", "--silent-install"}},
      {.line = u"korvalin-verified-3 --update", .file_name = u"korvalin-verified-3.exe", .update_cleanup = true,
       .child = {"--update"}},
      {.line = u"app.exe --update", .file_name = u"korvalin-verified-.exe", .update_cleanup = true,
       .child = {"--update"}},
      {.line = u"korvalin-verified-1.exe --update", .file_name = u"app.exe", .child = {"--update"}},
      {.line = u"korvalin-verified-1.exe --update", .file_name = u"Korvalin-verified-1.exe", .child = {"--update"}},
      {.line = u"korvalin-verified-1.exe x --update", .file_name = u"korvalin-verified-1.exe",
       .child = {"x", "--update"}},
      {.line = u"korvalin-verified-1.exe --UPDATE", .file_name = u"korvalin-verified-1.exe", .child = {"--UPDATE"}},
      {.line = u"korvalin-verified-1.exe", .file_name = u"korvalin-verified-1.exe", .splash_allowed = true},
      // A file the system cannot tell: the cleanup step runs and reports it; the name is empty.
      {.line = u"app.exe --update", .file_name = std::nullopt, .update_cleanup = true, .child = {"--update"}},
      {.line = u"AppInstall.exe", .file_name = std::nullopt, .install_named = true, .force_full = true,
       .splash_allowed = true, .mode = ChildMode::install, .child = {"--install"}},
      // The file name passes to KORVALIN_APPNAME as the system gave it, unpaired surrogate and all.
      {.line = u"app.exe", .file_name = unpaired_name, .splash_allowed = true},
      // Name modes off (a bundled third-party program): no name chooses a mode; the user's
      // arguments pass unchanged, --silent-install and --update keep their meaning.
      {.line = u"\"C:\\Tools\\App-Install.exe\"", .file_name = u"App-Install.exe", .name_modes = false,
       .splash_allowed = true},
      {.line = u"install.exe", .file_name = u"install.exe", .name_modes = false, .splash_allowed = true},
      {.line = u"app-qs.exe", .file_name = u"app-qs.exe", .name_modes = false, .splash_allowed = true},
      {.line = u"x-qs-AppInstall.exe", .file_name = u"x-qs-AppInstall.exe", .name_modes = false,
       .splash_allowed = true},
      {.line = u"", .file_name = u"Setup_QS.exe", .name_modes = false, .splash_allowed = true},
      {.line = u"App-Install.exe a \"b c\"", .file_name = u"App-Install.exe", .name_modes = false,
       .child = {"a", "b c"}},
      {.line = u"App-Install.exe --silent-install", .file_name = u"App-Install.exe", .name_modes = false,
       .force_full = true, .child = {"--silent-install"}},
      {.line = u"app_qs.exe x --silent-install", .file_name = u"app_qs.exe", .name_modes = false,
       .force_full = true, .child = {"x", "--silent-install"}},
      {.line = u"korvalin-verified-1.exe --update", .file_name = u"korvalin-verified-1.exe", .name_modes = false,
       .update_cleanup = true, .child = {"--update"}},
  };
  for (const Case& c : cases) {
    const std::u16string own_path = u"C:\\Downloads\\" + c.file_name.value_or(u"");
    const ArgumentVector args = split_command_line(c.line.c_str(), own_path);
    const RunPlan plan = decide_run_plan(
        args, c.file_name ? std::optional<std::u16string_view>(*c.file_name) : std::nullopt, c.name_modes);
    const std::string label = testing::PrintToString(c.line) + " " + testing::PrintToString(c.file_name) +
                              (c.name_modes ? "" : " name modes off");
    EXPECT_EQ(plan.install_named, c.install_named) << label;
    EXPECT_EQ(plan.quick_support_named, c.quick_support_named) << label;
    EXPECT_EQ(plan.install.force_full, c.force_full) << label;
    EXPECT_EQ(plan.install.splash_allowed, c.splash_allowed) << label;
    EXPECT_EQ(plan.update_cleanup, c.update_cleanup) << label;
    EXPECT_EQ(plan.launch.child_mode, c.mode) << label;
    EXPECT_EQ(child_arguments(args.user_arguments, plan.launch.child_mode), c.child) << label;
    EXPECT_EQ(plan.launch.app_name, c.file_name.value_or(u"")) << label;
  }
}

TEST(RunPlan, NameTestsFromTheProgramNameWithoutArguments) {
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
      // Both: the install mode wins (RunPlan.FromCommandLineAndLauncherName).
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
    // The file's own name never feeds the name tests.
    const RunPlan plan = decide_run_plan({c.program, c.args}, u"app.exe");
    EXPECT_EQ(plan.install_named, c.install) << c.program;
    EXPECT_EQ(plan.quick_support_named, c.quick_support) << c.program;
  }
}

TEST(RunPlan, NameTestsApplyToTheModulePathOfAnEmptyLine) {
  const ArgumentVector v = split_command_line(nullptr, u"C:\\Users\\Me\\Downloads\\Setup_QS.exe");
  EXPECT_TRUE(decide_run_plan(v, u"Setup_QS.exe").quick_support_named);
  const char16_t line[] = u" C:\\AppInstall.exe";
  EXPECT_FALSE(decide_run_plan(split_command_line(line, u""), u"AppInstall.exe").install_named);
}

TEST(RunPlan, UpdateCleanupAndForceFull) {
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
    // A verified update file, so that the arguments alone decide the cleanup.
    const RunPlan plan = decide_run_plan({c.program, c.args}, u"korvalin-verified-1.exe");
    EXPECT_EQ(plan.update_cleanup, c.update) << testing::PrintToString(c.args);
    EXPECT_EQ(plan.install.force_full, c.force_full) << c.program << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace korvalin
