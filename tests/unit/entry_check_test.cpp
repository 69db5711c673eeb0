// The name checks behind kvpack verify, attach and pack, as tables: which entry names the
// launcher skips or cannot write, which program paths it refuses to start (shown escaped),
// and the text of two names that are one file on Windows. tests/kvpack/names_test.sh runs
// the same rows through the command for the lines and exit statuses a user sees.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pack/entry_check.h"

namespace korvalin {
namespace {

constexpr const char* kSkipped = "an unsafe path, which the launcher skips";
constexpr const char* kNoFile = "names no file, which the launcher cannot write";

struct NameCase {
  std::string name;
  const char* problem;  // nullptr: the launcher writes it
};

TEST(EntryNameProblem, TheNamesTheLauncherSkipsOrCannotWrite) {
  const std::vector<NameCase> cases = {
      {".\\bin\\Prog.exe", nullptr},
      {".\\a name with blanks.txt", nullptr},
      {".\\données\\ñ\\καλημέρα.txt", nullptr},
      {".\\straße.txt", nullptr},
      {".\\strasse.txt", nullptr},
      {".\\sub\\meta.toml", nullptr},  // the launcher's own names only at the top
      {".\\meta.toml.txt", nullptr},
      {".\\sub\\korvalin.log", nullptr},
      {".\\invoice\u202etxt.exe", nullptr},  // a display control alone is safe
      {".\\a\u200fb\u061c\u202a", nullptr},
      {".\\a:b", kSkipped},
      {".\\x\ny", kSkipped},
      {".\\a\tb.txt", kSkipped},
      {".\\NUL.txt", kSkipped},
      {".\\CON\\x.txt", kSkipped},
      {".\\. .\\empty.txt", kSkipped},
      {".\\...\\x.txt", kSkipped},
      {".\\invoice\u202etxt.exe:", kSkipped},
      {".\\q\"uote.txt", kSkipped},
      {".\\st*r?.txt", kSkipped},
      {".\\a<b>.txt", kSkipped},
      {".\\sub\\p|pe.txt", kSkipped},
      {".\\notes.txt.", kSkipped},
      {".\\dir.\\x.txt", kSkipped},
      {".\\plugins.txt\u00a0", kSkipped},
      {".\\ lead.txt", kSkipped},
      {".\\META.toml", kSkipped},
      {".\\META.TOML\\x.txt", kSkipped},
      {".\\korvalin.log", kSkipped},
      {".\\Korvalin.Log\\x.txt", kSkipped},
      {".\\~korvalin-meta.tmp", kSkipped},
      {".\\assets\\~korvalin-partial.tmp", kSkipped},
      {".\\~Korvalin-Partial.TMP\\x.txt", kSkipped},
      {"..\\evil.txt", kSkipped},
      {".\\", kNoFile},
  };
  for (const NameCase& c : cases) {
    const std::optional<std::string> problem = entry_name_problem(c.name);
    if (c.problem == nullptr)
      EXPECT_FALSE(problem.has_value()) << c.name << ": " << *problem;
    else
      EXPECT_EQ(problem.value_or("(none)"), c.problem) << c.name;
  }
}

struct ProgramCase {
  std::string path;
  std::string problem;  // empty: the launcher starts it
};

TEST(ProgramPathProblem, ThePathsTheLauncherRefusesToStartNamedEscaped) {
  const std::vector<ProgramCase> cases = {
      {".\\bin\\Prog.exe", ""},
      {".\\bin\\.\\Prog.exe", ""},
      {".\\bin\\\u202eProg.exe", ""},
      {"..\\evil.exe", "the program path '..\\evil.exe' is unsafe; the launcher refuses to start it"},
      {"C:\\evil.exe", "the program path 'C:\\evil.exe' is unsafe; the launcher refuses to start it"},
      {".\\sub\\CON", "the program path '.\\sub\\CON' is unsafe; the launcher refuses to start it"},
      {".\\ab:c.exe", "the program path '.\\ab:c.exe' is unsafe; the launcher refuses to start it"},
      {".\\a\x01.exe", "the program path '.\\a\\x01.exe' is unsafe; the launcher refuses to start it"},
      {".\\\x01run.exe", "the program path '.\\\\x01run.exe' is unsafe; the launcher refuses to start it"},
      {".\\", "the program path '.\\' names no file; the launcher refuses to start it"},
  };
  for (const ProgramCase& c : cases) {
    const std::optional<std::string> problem = program_path_problem(c.path);
    if (c.problem.empty())
      EXPECT_FALSE(problem.has_value()) << c.path << ": " << *problem;
    else
      EXPECT_EQ(problem.value_or("(none)"), c.problem) << c.path;
  }
}

TEST(ClashText, OneFileOrAFileInTheWayOfAFolder) {
  EXPECT_EQ(clash_text(WindowsNameClash{0, 1, false}, ".\\README.txt", ".\\readme.TXT"),
            ".\\README.txt and .\\readme.TXT are one file on Windows, which compares names ignoring letter case");
  EXPECT_EQ(clash_text(WindowsNameClash{0, 1, true}, ".\\Docs", ".\\docs\\x.txt"),
            ".\\Docs and .\\docs\\x.txt cannot both be on Windows: the first is a file where the second needs a "
            "folder (Windows compares names ignoring letter case)");
}

}  // namespace
}  // namespace korvalin
