/*
 * Runs kvpack's command-line parser on small made-up tables and checks what it returns, and holds
 * the tables of the real commands to the rules that parser depends on. Most tests go through
 * parse(), which puts a command name before the arguments and hands them to parse_arguments; back
 * comes either a set of operands, values and flags or an error whose text is compared in full.
 * kDemoShared reuses kDemo's options and appends shared tables, which fixes the order of the usage
 * line and the help. The last test parses nothing and only walks the tables.
 */
#include "commands/arguments.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/attach.h"
#include "commands/bundle.h"
#include "commands/commands.h"

namespace korvalin {
namespace {

constexpr std::string_view kOperands[] = {"<in>"};
constexpr OptionSpec kOptions[] = {
    {"--output", "-o", "<file>", "where it goes", "", true},
    {"--level", "", "N", "how much", "5"},
    {"--fast", "", "", "hurry"},
};
const CommandSpec kDemo{"demo", kOperands, "Does things.\n", kOptions};
constexpr OptionSpec kShared[] = {{"--colour", "", "<name>", "paint it"}};
constexpr OptionSpec kMoreShared[] = {{"--size", "", "N", "how big", "3"}};
// The order here is the order expected in the usage line and the help: --colour before --size.
constexpr std::span<const OptionSpec> kSharedTables[] = {kShared, kMoreShared};
const CommandSpec kDemoShared{"shared", kOperands, "Shares.\n", kOptions, kSharedTables};

// Parses `args` (without the command's name) against kDemo.
Result<Arguments> parse(std::vector<std::string> args) {
  // The parser expects the command's name in argv[0], so {"in", "-o", "out"} reaches it with a
  // count of 4.
  std::vector<char*> argv{const_cast<char*>("demo")};
  // Nothing is ever removed, so the argument strings of earlier calls live until the program ends,
  // while argv itself is gone when this function returns.
  static std::deque<std::vector<std::string>> keep;  // the views must outlive the result
  keep.push_back(std::move(args));
  // The pointers come from the stored strings; args was moved from on the line above and has
  // nothing left to point at.
  for (std::string& a : keep.back()) argv.push_back(a.data());
  return parse_arguments(kDemo, static_cast<int>(argv.size()), argv.data());
}

TEST(KvpackArguments, AcceptsEveryFormInAnyOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string operand;
    std::string output;
    std::string level;
    bool fast;
  };
  const Case cases[] = {
      {{"in", "-o", "out"}, "in", "out", "5", false},                             // the default level
      {{"-o", "out", "in", "--level", "7", "--fast"}, "in", "out", "7", true},    // options first
      {{"--output=out", "--level=", "in"}, "in", "out", "", false},               // an empty value is a value
      {{"--output", "out", "in"}, "in", "out", "5", false},                       // the long name
      {{"-o", "out", "--", "-in"}, "-in", "out", "5", false},                     // "--" ends the options
      {{"-", "-o", "out"}, "-", "out", "5", false},                               // "-" is an operand
      {{"in", "-o", "-x"}, "in", "-x", "5", false},                               // a value may start with '-'
      {{"in", "-o", "--help"}, "in", "--help", "5", false},                       // even look like --help
      {{"in", "--output=a=b"}, "in", "a=b", "5", false},                          // split at the first '='
  };
  for (const Case& c : cases) {
    const std::string what = ::testing::PrintToString(c.args);
    const Result<Arguments> args = parse(c.args);
    // ASSERT rather than EXPECT: the lines below dereference the result, which a failed parse does
    // not have.
    ASSERT_TRUE(args) << what << ": " << args.error().text;
    EXPECT_FALSE(args->help) << what;
    ASSERT_EQ(args->operands.size(), 1u) << what;
    EXPECT_EQ(args->operands[0], c.operand) << what;
    // The expected value is wrapped in an optional so that an empty value differs from no value:
    // "--level=" must give an optional that holds "", neither the default 5 nor nothing.
    EXPECT_EQ(args->value("--output"), std::optional<std::string_view>(c.output)) << what;
    // A lookup by either name reaches the same option, whichever spelling was on the command line.
    EXPECT_EQ(args->value("-o"), args->value("--output")) << what;
    EXPECT_EQ(args->value("--level"), std::optional<std::string_view>(c.level)) << what;
    EXPECT_EQ(args->flag("--fast"), c.fast) << what;
  }
}

// Help is found even when an error stands before it: in {"--bogus", "-h"} the unknown option comes
// first, yet the parse succeeds. It has to stand as an option of its own, though; straight after
// -o, as in the test above, "--help" is just that option's value.
TEST(KvpackArguments, HelpWinsOverAnyError) {
  const std::vector<std::string> cases[] = {
      {"--help"}, {"-h"}, {"in", "--help"}, {"--bogus", "-h"},
      {"a", "b", "c", "-h", "--level"},  // too many operands, a missing value
      {"-o", "x", "--help", "-o"},
  };
  for (const std::vector<std::string>& c : cases) {
    const Result<Arguments> args = parse(c);
    ASSERT_TRUE(args) << ::testing::PrintToString(c) << ": " << args.error().text;
    EXPECT_TRUE(args->help) << ::testing::PrintToString(c);
  }
}

// Both names count as one option for the repeat check, and the message uses the spelling of the
// second occurrence: "-o a --output=b" reports --output. An unknown long option is named without
// its "=1" part, while "-o=out" is quoted whole because it was never split.
TEST(KvpackArguments, NamesWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"in", "-o", "out", "--bogus"}, "unknown option '--bogus'"},
      {{"in", "-o", "out", "--bogus=1"}, "unknown option '--bogus'"},
      {{"in", "-o=out"}, "unknown option '-o=out'"},  // "=" joins long names only
      {{"in", "-o", "out", "--bad\nline"}, "unknown option '--bad\\x0aline'"},  // one line, escaped
      {{"in", "-o"}, "-o needs a value"},
      {{"in", "-o", "out", "--level"}, "--level needs a value"},
      {{"in", "-o", "out", "--fast=yes"}, "--fast takes no value"},
      {{"in", "-o", "a", "-o", "b"}, "-o is given twice"},
      {{"in", "-o", "a", "--output=b"}, "--output is given twice"},
      {{"in", "-o", "a", "--fast", "--fast"}, "--fast is given twice"},
      {{"-o", "out"}, "missing <in>"},
      {{"a", "b", "-o", "out"}, "unexpected argument 'b'"},
      {{"in"}, "missing -o <file>"},
      {{"--bogus", "in"}, "unknown option '--bogus'"},  // the first error is the one named
  };
  for (const Case& c : cases) {
    const Result<Arguments> args = parse(c.args);
    ASSERT_FALSE(args) << ::testing::PrintToString(c.args);
    EXPECT_EQ(args.error().text, c.error) << ::testing::PrintToString(c.args);
  }
}

TEST(KvpackArguments, UsageAndHelpComeFromTheTable) {
  EXPECT_EQ(usage_line(kDemo), "kvpack demo <in> -o <file> [--level N] [--fast]");
  EXPECT_EQ(help_text(kDemo),
            "usage: kvpack demo <in> -o <file> [--level N] [--fast]\n"
            "\n"
            "Does things.\n"
            "\n"
            "options:\n"
            "  -o, --output <file>  where it goes (required)\n"
            "  --level N            how much (default: 5)\n"
            "  --fast               hurry\n"
            "  -h, --help           show this help and exit\n");
  // Shared tables come after the command's own options, in their order, in the usage line,
  // the help and parsing.
  EXPECT_EQ(usage_line(kDemoShared), "kvpack shared <in> -o <file> [--level N] [--fast] [--colour <name>] [--size N]");
  // One search string spans three lines, so it proves both the order and that nothing stands
  // between --fast and the shared options.
  EXPECT_NE(help_text(kDemoShared).find("  --fast               hurry\n  --colour <name>      paint it\n"
                                        "  --size N             how big (default: 3)\n"),
            std::string::npos);
  // Seven entries with the command's name, matching the count passed below. The shared options are
  // given once with "=" and once as two arguments. String literals last for the whole program, so
  // nothing has to be kept alive here.
  char* argv[] = {const_cast<char*>("shared"), const_cast<char*>("--colour=red"), const_cast<char*>("in"),
                  const_cast<char*>("-o"), const_cast<char*>("x"), const_cast<char*>("--size"), const_cast<char*>("4")};
  const Result<Arguments> args = parse_arguments(kDemoShared, 7, argv);
  ASSERT_TRUE(args) << args.error().text;
  EXPECT_EQ(args->value("--colour"), std::optional<std::string_view>("red"));
  EXPECT_EQ(args->value("--size"), std::optional<std::string_view>("4"));
}

// Both bounds belong to the range: 0 and 20 pass, 21 and -1 do not. Leading zeros are accepted,
// but a sign, a blank or trailing text is not. The twenty-digit number does not fit in a long and
// must be refused, not wrapped into range.
TEST(KvpackArguments, WholeNumbersWithinBounds) {
  struct Case {
    std::string_view text;
    std::optional<long> value;
  };
  const Case cases[] = {
      {"0", 0}, {"20", 20}, {"7", 7}, {"007", 7}, {"21", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
      {"1x", std::nullopt}, {" 3", std::nullopt}, {"+3", std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<long> n = whole_number("--n", c.text, 0, 20);
    if (c.value) {
      ASSERT_TRUE(n) << c.text << ": " << n.error().text;
      EXPECT_EQ(*n, *c.value) << c.text;
    } else {
      ASSERT_FALSE(n) << c.text;
      // Refusals of every kind share this one text, so an overflow reads the same as a stray
      // letter.
      EXPECT_EQ(n.error().text, "--n must be a whole number from 0 to 20, not '" + std::string(c.text) + "'");
    }
  }
}

// kvpack's own tables: every option is one the parser can tell apart and the help explains.
TEST(KvpackArguments, EveryCommandTableIsWellFormed) {
  // The list is kept by hand: a new command's table is checked only once it is added here.
  for (const CommandSpec* command :
       {&kPackCommand, &kListCommand, &kVerifyCommand, &kAttachCommand, &kDetachCommand, &kBrandCommand,
        &kBundleCommand}) {
    const std::string name(command->name);
    EXPECT_FALSE(command->summary.empty()) << name;
    // The help prints the summary as it is, followed by a blank line and "options:", so the
    // summary has to bring its own line end.
    EXPECT_EQ(command->summary.back(), '\n') << name;
    // Starting the set with these names makes a table that declares one of them fail as a
    // duplicate.
    std::set<std::string_view> names{"-h", "--help", "--"};
    std::vector<OptionSpec> options(command->options.begin(), command->options.end());
    // Own and shared options go into one list, so a shared name that clashes with one of the
    // command's own is caught too.
    for (std::span<const OptionSpec> table : command->shared_options) options.insert(options.end(), table.begin(), table.end());
    for (const OptionSpec& option : options) {
      EXPECT_TRUE(option.name.starts_with("--") && option.name.size() > 2) << name << " " << option.name;
      // The parser cuts a long option at the first '=', so a name containing one could never be
      // matched.
      EXPECT_EQ(option.name.find('='), std::string_view::npos) << name << " " << option.name;
      EXPECT_TRUE(names.insert(option.name).second) << name << ": " << option.name << " twice";
      if (!option.short_name.empty()) {
        // The length test alone would let "--" through as a short name; the set above already
        // holds it, so the insert below fails.
        EXPECT_TRUE(option.short_name.size() == 2 && option.short_name[0] == '-') << name << " " << option.short_name;
        EXPECT_TRUE(names.insert(option.short_name).second) << name << ": " << option.short_name << " twice";
      }
      EXPECT_FALSE(option.help.empty()) << name << " " << option.name;
      // Only an option that takes a value can fall back to one.
      EXPECT_TRUE(option.default_value.empty() || !option.value.empty()) << name << ": a flag with a default";
      EXPECT_FALSE(option.required && !option.default_value.empty()) << name << ": required with a default";
      const std::string_view first = option.short_name.empty() ? option.name : option.short_name;
      // The newline and two blanks tie the match to the start of an option's line; a mention
      // inside another description does not count.
      EXPECT_NE(help_text(*command).find("\n  " + std::string(first)), std::string::npos) << name << " " << option.name;
    }
  }
}

}  // namespace
}  // namespace korvalin
