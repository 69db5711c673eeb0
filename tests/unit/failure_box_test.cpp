/*
 * Checks the wording, the title and the show-or-not rule of the message box for a failed launcher
 * run. The text tests start from one fixed set of facts, vary the reason or a single field, and
 * compare the resulting text whole or in part. Whether a box is shown is asked separately, from
 * the reason, the presence of standard error and the arguments. The tests share no state, so their
 * order does not matter.
 */
#include "launcher/failure_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvalin {
namespace {

// Fills in the same facts whatever the reason, so a text that quotes a fact belonging to another
// reason fails its comparison. The folder and the program lie in different directories, which
// makes a swap of the two visible. The log path is left unset; a test that wants one sets it
// afterwards.
FailureFacts facts_for(RunFailure reason) {
  FailureFacts facts;
  facts.reason = reason;
  facts.folder = "C:\\Users\\ann\\AppData\\Local\\microsoft";
  facts.program = "C:\\Users\\ann\\AppData\\Local\\ledger\\Ledger.exe";
  facts.package_error = "bin file is not valid!";
  facts.system_error = "File not found. (os error 2)";
  return facts;
}

// Each reason names what went wrong and what the person can do.
TEST(FailureBox, TextPerReason) {
  struct Case {
    RunFailure reason;
    std::string_view text;
  };
  // Whole texts are compared, so blank lines count as much as words. The meta_in_use row expects
  // the folder with \meta.toml added to it, and the none row expects an empty text.
  const Case cases[] = {
      {RunFailure::package_invalid,
       "This launcher file is damaged: the application it carries cannot be read (bin file is not valid!).\n\n"
       "Download the launcher again."},
      {RunFailure::no_application,
       "This launcher carries no application, so there is nothing to start.\n\n"
       "Start the application's own launcher instead. To make one, attach a package:\n"
       "kvpack attach <launcher.exe> <package> -o <out.exe>"},
      {RunFailure::no_local_app_data,
       "Windows names no Local AppData folder for this user, so the application cannot be installed.\n\n"
       "Make sure the user's Local AppData folder (%LOCALAPPDATA%) exists, then start the launcher again."},
      {RunFailure::foreign_folder,
       "The application was not installed: its folder\n\n"
       "C:\\Users\\ann\\AppData\\Local\\microsoft\n\n"
       "holds files of another program, which the launcher leaves alone.\n\n"
       "If the folder is left over from this application, remove or rename it and start the launcher again. "
       "Otherwise another program's folder has the same name as this application's."},
      {RunFailure::meta_in_use,
       "The application was not installed: another program holds its file\n\n"
       "C:\\Users\\ann\\AppData\\Local\\microsoft\\meta.toml\n\n"
       "open.\n\nClose the program that uses that file, then start the launcher again."},
      {RunFailure::unsafe_program_path,
       "The application was not started: its program path\n\n"
       "C:\\Users\\ann\\AppData\\Local\\ledger\\Ledger.exe\n\n"
       "leads outside its folder\n\n"
       "C:\\Users\\ann\\AppData\\Local\\microsoft\n\n"
       "so the launcher refuses to start it.\n\n"
       "This launcher was built wrongly: ask its publisher for a corrected one."},
      {RunFailure::program_not_started,
       "The application's program could not be started:\n\n"
       "C:\\Users\\ann\\AppData\\Local\\ledger\\Ledger.exe\n\n"
       "File not found. (os error 2)\n\n"
       "If security software removed or blocked the program, restore or allow it. "
       "Otherwise download the launcher again."},
      {RunFailure::none, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_box_text(facts_for(c.reason)), c.text) << static_cast<int>(c.reason);
}

// Where the log was written, the box says where; without a log, it says nothing of one.
TEST(FailureBox, NamesTheLogOnlyWhenWritten) {
  FailureFacts facts = facts_for(RunFailure::program_not_started);
  EXPECT_EQ(failure_box_text(facts).find("korvalin.log"), std::string::npos);
  facts.log_path = "C:\\Users\\ann\\AppData\\Local\\ledger\\korvalin.log";
  // The log paragraph has to close the text, after the advice, so the end is compared rather than
  // searched for.
  const std::string text = failure_box_text(facts);
  EXPECT_TRUE(text.ends_with("\n\nThe lines of this run are in\n\nC:\\Users\\ann\\AppData\\Local\\ledger\\korvalin.log"))
      << text;
}

// A folder or program name cannot add lines of its own or reorder the text.
TEST(FailureBox, NamesArePrintable) {
  FailureFacts facts = facts_for(RunFailure::foreign_folder);
  facts.folder = "C:\\x\nIf\xE2\x80\xAE";
  const std::string text = failure_box_text(facts);
  EXPECT_NE(text.find("\n\nC:\\x\\x0aIf\\u202e\n\n"), std::string::npos) << text;
}

// Three things each keep the box away: no failure, a standard error to write to, or the argument
// --silent-install at any position. The argument must match whole and in lower case, so
// --silent-installs and --Silent-Install still let the box appear.
TEST(FailureBox, ShownOnlyToAPersonWithoutStandardError) {
  using Args = std::vector<std::string>;
  struct Case {
    RunFailure reason;
    bool has_stderr;
    Args arguments;
    bool shown;
  };
  const Case cases[] = {
      {RunFailure::foreign_folder, false, {}, true},
      {RunFailure::program_not_started, false, {"a", "b"}, true},
      {RunFailure::package_invalid, false, {"--silent-installs"}, true},
      {RunFailure::package_invalid, false, {"--Silent-Install"}, true},
      {RunFailure::foreign_folder, true, {}, false},  // the lines reach a person or a program
      {RunFailure::foreign_folder, false, {"--silent-install"}, false},
      {RunFailure::meta_in_use, false, {"x", "--silent-install"}, false},
      {RunFailure::none, false, {}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shows_failure_box(c.reason, c.has_stderr, c.arguments), c.shown)
        << static_cast<int>(c.reason) << " " << c.has_stderr << " " << testing::PrintToString(c.arguments);
}

TEST(FailureBox, TitleIsTheLauncherFileName) {
  // The extension stays in the title, an empty name falls back to korvalin, and control characters
  // are escaped as in the text.
  EXPECT_EQ(failure_box_title("Ledger-portable.exe"), "Ledger-portable.exe");
  EXPECT_EQ(failure_box_title(""), "korvalin");
  EXPECT_EQ(failure_box_title("a\nb.exe"), "a\\x0ab.exe");
}

}  // namespace
}  // namespace korvalin
