/*
 * Follows an app id from the launcher's settings record to the install folder it names and the
 * meta file that remembers it. The record is parsed, written back and compared;
 * read_launcher_settings starts from an optional resource text and also refuses ids that are not
 * one folder name. install_folder_name then turns the id, or the program's name where there is
 * none, into a folder, write_meta records it on the second line, and same_app_id decides whether a
 * recorded id matches the launcher's own. Text outside ASCII is spelled as UTF-8 bytes.
 */
#include "package/launcher_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "installer/app_folder.h"
#include "installer/meta.h"

namespace korvalin {
namespace {

// A row either gives the settings to expect or the complete refusal text, so a record refused for
// the wrong reason fails as well. Keys left out keep their defaults: no app id, and name_modes on.
TEST(LauncherSettings, ParsesTheRecordStrictly) {
  struct Case {
    std::string text;
    std::optional<LauncherSettings> settings;  // nothing: refused
    std::string error = "";                    // the refusal's text
  };
  // The first line must match byte for byte, its LF included. That is why "version = 1" without LF
  // gets this text and not the one about a last line without LF.
  const std::string version_first = "it does not start with \"version = 1\", the only version this launcher knows";
  // One text covers an unknown key, a blank line, a repeated key and a bad value. An empty app_id
  // is refused too: having none is expressed by leaving the line out.
  const std::string no_setting =
      "a line is not one of version 1's settings (app_id = <id>, name_modes = on|off, each at most once)";
  // Only the first " = " separates key and value, so "app_id = a = b" gives "a = b". The last row
  // is 12 + 9 + 4096 + 1 = 4118 bytes long, over the 4096 its message names.
  const Case cases[] = {
      {"version = 1\n", LauncherSettings{}},
      {"version = 1\napp_id = Acme Tool\nname_modes = off\n", LauncherSettings{"Acme Tool", false}},
      {"version = 1\nname_modes = on\napp_id = a = b\n", LauncherSettings{"a = b", true}},
      {"version = 1\nname_modes = off\n", LauncherSettings{"", false}},
      {"version = 1\napp_id = \xC3\x84pfel\n", LauncherSettings{"\xC3\x84pfel", true}},
      // The version comes first and is the one this launcher knows.
      {"", std::nullopt, version_first},
      {"version = 2\n", std::nullopt, version_first},
      {"version = 01\n", std::nullopt, version_first},
      {"version = 1 \n", std::nullopt, version_first},
      {"version=1\n", std::nullopt, version_first},
      {"Version = 1\n", std::nullopt, version_first},
      {"version = 1\r\n", std::nullopt, version_first},
      {"version = 1", std::nullopt, version_first},
      {"app_id = x\nversion = 1\n", std::nullopt, version_first},
      // Every line ends in LF; no CR, blank line, comment or unknown key.
      {"version = 1\napp_id = x", std::nullopt, "its last line does not end in LF"},
      {"version = 1\napp_id = x\r\n", std::nullopt, "a line holds a control character"},
      {"version = 1\napp_id = a\tb\n", std::nullopt, "a line holds a control character"},
      {"version = 1\napp_id = a\x7F\n", std::nullopt, "a line holds a control character"},
      {"version = 1\n\n", std::nullopt, no_setting},
      {"version = 1\n# x = y\n", std::nullopt, no_setting},
      {"version = 1\nApp_Id = x\n", std::nullopt, no_setting},
      {"version = 1\n = x\n", std::nullopt, no_setting},
      {"version = 1\nicon = x\n", std::nullopt, no_setting},
      {"version = 1\nversion = 1\n", std::nullopt, no_setting},
      {"version = 1\napp_id=x\n", std::nullopt, no_setting},
      // Values.
      {"version = 1\napp_id = \n", std::nullopt, no_setting},
      {"version = 1\napp_id = a\napp_id = a\n", std::nullopt, no_setting},
      {"version = 1\nname_modes = off\nname_modes = off\n", std::nullopt, no_setting},
      {"version = 1\nname_modes = OFF\n", std::nullopt, no_setting},
      {"version = 1\nname_modes = 0\n", std::nullopt, no_setting},
      {"version = 1\nname_modes = on \n", std::nullopt, no_setting},
      {"version = 1\napp_id = \xFF\n", std::nullopt, "not UTF-8 text"},
      {"version = 1\napp_id = " + std::string(LAUNCHER_SETTINGS_SIZE_LIMIT, 'a') + "\n", std::nullopt,
       "larger than 4096 bytes"},
  };
  for (const Case& c : cases) {
    const Result<LauncherSettings> parsed = parse_launcher_settings(c.text);
    const std::string label = testing::PrintToString(c.text);
    // The two sides must agree on success before either branch below reads a value or an error.
    // The error text is added only when parsing failed.
    ASSERT_EQ(parsed.has_value(), c.settings.has_value()) << label << (parsed ? "" : " " + parsed.error().text);
    if (c.settings) {
      EXPECT_EQ(*parsed, *c.settings) << label;
    } else {
      EXPECT_EQ(parsed.error().text, c.error) << label;
    }
  }
}

// The cases pair an empty and a set app id with both states of name_modes, since the app_id line
// is written only when there is an id.
TEST(LauncherSettings, WrittenRecordsReadBackAsTheyWere) {
  const LauncherSettings cases[] = {
      {}, {"", false}, {"Acme Tool", true}, {"Acme Tool", false}, {"\xE6\x97\xA5\xE6\x9C\xAC", false}};
  for (const LauncherSettings& s : cases) {
    const std::string text = write_launcher_settings(s);
    const Result<LauncherSettings> back = parse_launcher_settings(text);
    ASSERT_TRUE(back) << text << back.error().text;
    EXPECT_EQ(*back, s) << text;
  }
  // Exact texts are needed besides the round trip, which would still pass if writer and parser
  // changed together and could no longer read existing records.
  EXPECT_EQ(write_launcher_settings({"Acme Tool", false}), "version = 1\napp_id = Acme Tool\nname_modes = off\n");
  // name_modes is written even at its default, while an empty app id leaves no line, because the
  // parser would refuse "app_id = ".
  EXPECT_EQ(write_launcher_settings({}), "version = 1\nname_modes = on\n");
}

// The length limit counts bytes: 128 pass, 129 do not. A device name is recognised in any case and
// with an extension, so "nul.txt" is refused, but "CONsole" merely begins like one and passes. The
// reserved file names likewise match whole and in any case: "META.TOML" is refused, "meta.toml2"
// is not.
TEST(AppId, OneFolderNameTheEntryRuleAccepts) {
  struct Case {
    std::string id;
    std::string problem;  // a part of the refusal; empty: accepted
  };
  // The row with a NUL passes its length, 3, because a string built from the bare literal would
  // end after "a". The bytes E3 80 80 are U+3000, a blank outside ASCII, which counts as a blank
  // at the end of a name.
  const Case cases[] = {
      {"Acme Tool", ""},
      {"acme.tool-2", ""},
      {"a", ""},
      {".hidden", ""},
      {"\xC3\x84pfel", ""},
      {"CONsole", ""},
      {"meta.toml2", ""},
      {std::string(APP_ID_MAX_BYTES, 'x'), ""},
      {"", "is empty"},
      {std::string(APP_ID_MAX_BYTES + 1, 'x'), "is longer than 128 bytes"},
      {"\xC3", "is not UTF-8"},
      {"a\\b", "holds '/' or '\\'"},
      {"a/b", "holds '/' or '\\'"},
      {"./a", "holds '/' or '\\'"},
      {"C:", "does not allow"},
      {"a<b", "does not allow"},
      {"a>b", "does not allow"},
      {"a\"b", "does not allow"},
      {"a|b", "does not allow"},
      {"a?b", "does not allow"},
      {"a*b", "does not allow"},
      {"a\tb", "does not allow"},
      {"a\nb", "does not allow"},
      {std::string("a\0b", 3), "does not allow"},
      {"\x7F", ""},  // DEL is a character Windows holds in a name, like the entry rule
      {".", "ends with a dot"},
      {"..", "ends with a dot"},
      {"app.", "ends with a dot"},
      {"app ", "begins or ends with a blank"},
      {" app", "begins or ends with a blank"},
      {"app\xE3\x80\x80", "begins or ends with a blank"},
      {"CON", "for a device"},
      {"nul.txt", "for a device"},
      {"Com1", "for a device"},
      {"LPT9.log", "for a device"},
      {"meta.toml", "keeps for its own files"},
      {"META.TOML", "keeps for its own files"},
      {"~korvalin-meta.tmp", "keeps for its own files"},
      {"~korvalin-partial.tmp", "keeps for its own files"},
  };
  for (const Case& c : cases) {
    const std::string_view problem = app_id_problem(c.id);
    // The yes-or-no form has to agree with the explaining one: an id is valid exactly when its
    // problem text is empty.
    EXPECT_EQ(is_app_id(c.id), c.problem.empty()) << testing::PrintToString(c.id);
    if (c.problem.empty())
      EXPECT_EQ(problem, "") << testing::PrintToString(c.id);
    else
      EXPECT_NE(problem.find(c.problem), std::string::npos) << testing::PrintToString(c.id) << ": " << problem;
  }
}

// Without an app id the folder comes from the executable, minus its directory and ".exe":
// "bin\\Tool.exe" gives "tool". With one, the executable plays no part and may even be empty.
TEST(AppId, NamesTheInstallFolderLowerCased) {
  struct Case {
    std::string executable;
    std::string app_id;
    std::string folder;
  };
  // Lower-casing can lengthen a name: U+0130 takes two bytes and becomes "i" plus a combining dot,
  // three bytes, so the result may not fit in a buffer of the input's size.
  const Case cases[] = {
      {"app.exe", "", "app"},
      {"bin\\Tool.exe", "", "tool"},
      {"app.exe", "Acme Tool", "acme tool"},
      {"bin\\Tool.exe", "ACME", "acme"},
      {"app.exe", "\xC3\x84PFEL", "\xC3\xA4pfel"},
      {"app.exe", "\xC4\xB0X", "i\xCC\x87x"},  // the same full mapping as the program's name
      {"", "Acme", "acme"},
  };
  for (const Case& c : cases) EXPECT_EQ(install_folder_name(c.executable, c.app_id), c.folder) << c.app_id;
}

TEST(AppId, LauncherSettingsFromTheResource) {
  // No resource at all means default settings; a resource that is there but empty is refused, as
  // the first row below shows.
  const Result<LauncherSettings> none = read_launcher_settings(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, LauncherSettings{});

  const Result<LauncherSettings> good = read_launcher_settings("version = 1\napp_id = Acme\nname_modes = off\n");
  ASSERT_TRUE(good) << good.error().text;
  // The parentheses keep the preprocessor from splitting the macro's argument at the comma inside
  // the braces.
  EXPECT_EQ(*good, (LauncherSettings{"Acme", false}));

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case refused[] = {
      {"", "KVSETTINGS resource is invalid: it does not start with \"version = 1\""},
      {"version = 9\n", "KVSETTINGS resource is invalid: it does not start with \"version = 1\""},
      {"version = 1\napp_id = a/b\n", "KVSETTINGS resource is invalid: app id \"a/b\" is not one folder name"},
      {"version = 1\napp_id = meta.toml\n", "KVSETTINGS resource is invalid: app id \"meta.toml\" is not"},
      {"version = 1\napp_id = ab\xE2\x80\xAE" "cd.\n", "app id \"ab\\u202ecd.\" is not"},
  };
  for (const Case& c : refused) {
    const Result<LauncherSettings> read = read_launcher_settings(c.text);
    ASSERT_FALSE(read) << testing::PrintToString(c.text);
    // Only a part is compared, as the messages go on after it.
    EXPECT_NE(read.error().text.find(c.error), std::string::npos) << read.error().text;
  }
}

TEST(MetaAppId, RecordedAfterTheStampLine) {
  const std::string with = write_meta(42, {"a.txt"}, "Acme Tool");
  EXPECT_EQ(with, "timestamp = 42\napp_id = Acme Tool\nfile = a.txt\n");
  EXPECT_EQ(write_meta(42, {"a.txt"}), "timestamp = 42\nfile = a.txt\n");
  // What older readers read stays as it was.
  EXPECT_TRUE(looks_like_own_meta(with.substr(0, STAMP_PREFIX.size())));
  EXPECT_EQ(read_stamp(with), 42u);
  // The app_id line must not be taken for a file: the list holds "a.txt" alone.
  EXPECT_EQ(read_recorded_names(with), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(recorded_app_id(with), "Acme Tool");

  struct Case {
    std::string_view head;
    std::string_view app_id;
  };
  // The id counts only on the line straight after the stamp, and only with the exact spelling
  // "app_id = ". A CR before the LF is dropped, and the line may also end with the text.
  const Case cases[] = {
      {"timestamp = 1\napp_id = X\n", "X"},
      {"timestamp = 1\r\napp_id = X\r\n", "X"},
      {"timestamp = 1\napp_id = X", "X"},
      {"timestamp = 1\n", ""},
      {"timestamp = 1\nfile = a\napp_id = X\n", ""},  // only the second line records it
      {"app_id = X\ntimestamp = 1\n", ""},
      {"timestamp = 1\napp_id=X\n", ""},
      {"timestamp = 1\napp_id = \n", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(recorded_app_id(c.head), c.app_id) << testing::PrintToString(c.head);

  // The longest app id's line fits in the head the owner check reads.
  const std::string longest = write_meta(UINT64_MAX, {"a"}, std::string(APP_ID_MAX_BYTES, 'x'));
  // Because a line without LF still counts, a head cut inside the id would yield a shortened id
  // instead of none. The largest stamp has 20 digits, so stamp line and id need 12 + 20 + 1 + 9 +
  // 128 = 170 bytes.
  EXPECT_EQ(recorded_app_id(longest.substr(0, META_HEAD_BYTES)), std::string(APP_ID_MAX_BYTES, 'x'));
}

// Ids are compared without regard to case, beyond ASCII too, but blanks are not trimmed. Two empty
// ids match, since neither side has one. Text that is not UTF-8 matches nothing, not even the same
// bytes.
TEST(MetaAppId, FolderOwnedOnlyUnderTheSameAppId) {
  struct Case {
    std::string_view recorded;
    std::string_view own;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"Acme", "Acme", true},
      {"acme", "ACME", true},
      {"\xC3\xA4pfel", "\xC3\x84PFEL", true},
      {"Acme", "Other", false},
      {"Acme", "", false},  // a recorded id where the launcher has none
      {"", "Acme", false},  // none recorded where the launcher has one
      {"Acme ", "Acme", false},
      {"\xFF", "\xFF", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(same_app_id(c.recorded, c.own), c.same) << testing::PrintToString(c.recorded) << " "
                                                      << testing::PrintToString(c.own);
}

}  // namespace
}  // namespace korvalin
