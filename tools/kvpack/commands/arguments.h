// Reading a kvpack command's arguments against a table of its options, and the command's
// usage line and help text made from the same table, so that what a command accepts and
// what its help says cannot drift apart.
//
// Accepted forms, the same for every command: operands and options in any order;
// "--name value" and "--name=value" for an option with a value ("-o value" for a short
// one); "--flag" for an option without one; "--" ends the options (what follows is an
// operand even when it starts with '-'); "-" alone is an operand. An option given twice is
// refused. "-h" or "--help" anywhere (not as an option's value) asks for the help text,
// whatever else is on the line.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace korvalin {

// One option of a command: one line of the command's table.
struct OptionSpec {
  std::string_view name;                // "--quality", or a short name alone ("-o")
  std::string_view short_name = {};     // "-o" beside the name "--output"; empty when none
  std::string_view value = {};          // the value's placeholder ("0-11", "<file>"); empty: takes no value
  std::string_view help = {};           // what it does, one line for --help
  std::string_view default_value = {};  // the value when the option is not given (shown in --help); empty: none
  bool required = false;                // must be given; shown without brackets in the usage line
};

// A command: its name, its operands (each one required, in order) and its options.
struct CommandSpec {
  std::string_view name;                       // "pack"
  std::span<const std::string_view> operands;  // placeholders such as "<folder>"
  std::string_view summary;                    // what the command does, for --help (lines end with '\n')
  std::span<const OptionSpec> options;
  // Tables of options that several commands take alike (pack's compression options, the
  // branding options), after its own, in this order.
  std::span<const std::span<const OptionSpec>> shared_options = {};
};

// A command line read against a CommandSpec. The views point into the arguments and the
// table, which outlive it.
struct Arguments {
  const CommandSpec* command = nullptr;
  bool help = false;  // -h or --help was given
  std::vector<std::string_view> operands;
  std::vector<std::pair<const OptionSpec*, std::string_view>> given;  // in command-line order

  // The value given for the option `name` (its long or short name), else its default, else
  // nothing.
  std::optional<std::string_view> value(std::string_view name) const;
  // True when the option `name`, one without a value, was given.
  bool flag(std::string_view name) const;
};

// Reads `argc` arguments after the command's name (argv[0] is the name and is skipped).
// Error: one phrase naming what is wrong (an unknown option, a missing value or operand,
// an extra operand, a missing required option); with help set, the help wins over any error.
Result<Arguments> parse_arguments(const CommandSpec& command, int argc, char** argv);

// "kvpack pack <folder> --exe <relative path> -o <file> [--quality 0-11] ...": the
// operands, then the required options, then the others in brackets.
std::string usage_line(const CommandSpec& command);

// The text of `kvpack <command> --help`: the usage line, the summary, and one line per
// option with its placeholder, what it does and its default.
std::string help_text(const CommandSpec& command);

// What a command does with its command line before its own work: the arguments, or the
// status to end with at once after the help went to standard output (0) or one line
// "kvpack <command>: <error> (usage: ...)" to standard error (2).
struct CommandLine {
  Arguments arguments;
  std::optional<int> exit_now;
};
CommandLine read_command_line(const CommandSpec& command, int argc, char** argv);

// One line "kvpack <command>: <text> (usage: <usage line>)" on standard error; returns
// exit status 2. For a value that the command itself finds wrong.
int usage_error(const CommandSpec& command, std::string_view text);

// The whole number `text`, the value of option `name`, when it lies in [min, max]; else
// the error "<name> must be a whole number from <min> to <max>, not '<text>'".
Result<long> whole_number(std::string_view name, std::string_view text, long min, long max);

}  // namespace korvalin
