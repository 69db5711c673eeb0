/*
 * Parses a subcommand's arguments against its CommandSpec and builds the usage line, the help and
 * the error lines from the same tables. Commands call read_command_line, which runs
 * parse_arguments and then either hands over the arguments or sets exit_now after printing help or
 * an error. A given option is remembered by the address of its OptionSpec, and its value as a view
 * into argv. The CommandSpec, its tables and argv therefore have to outlive the Arguments.
 */
#include "commands/arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "commands/commands.h"
#include "pack/entry_check.h"

namespace korvalin {
namespace {

// Calls `f` with every option of `command`, its own first.
template <class F>
void for_each_option(const CommandSpec& command, F f) {
  // Options are passed by reference to the table's own element: find_option keeps their addresses,
  // which a loop over copies would leave dangling.
  for (const OptionSpec& option : command.options) f(option);
  for (std::span<const OptionSpec> table : command.shared_options)
    for (const OptionSpec& option : table) f(option);
}

const OptionSpec* find_option(const CommandSpec& command, std::string_view name) {
  const OptionSpec* found = nullptr;
  for_each_option(command, [&](const OptionSpec& option) {
    // The first match wins, so a command's own option hides a shared one of the same name. An
    // empty short name means there is none and is not compared.
    if (!found && (option.name == name || (!option.short_name.empty() && option.short_name == name))) found = &option;
  });
  return found;
}

bool is_help(std::string_view argument) { return argument == "-h" || argument == "--help"; }

// "-o, --output <file>": how an option is written in the help's left column.
std::string option_label(const OptionSpec& option) {
  std::string label;
  if (!option.short_name.empty()) (label += option.short_name) += ", ";
  label += option.name;
  if (!option.value.empty()) (label += ' ') += option.value;
  return label;
}

// "-o <file>": how an option is written in the usage line (the short name when there is one).
std::string option_usage(const OptionSpec& option) {
  std::string text(option.short_name.empty() ? option.name : option.short_name);
  if (!option.value.empty()) (text += ' ') += option.value;
  return text;
}

}  // namespace

// Finds the option by its long or short name, then prefers the given value to the default. A value
// given as empty still counts as given, and a name the command does not have yields nothing.
std::optional<std::string_view> Arguments::value(std::string_view name) const {
  const OptionSpec* option = find_option(*command, name);
  if (!option) return std::nullopt;
  for (const auto& [given_option, given_value] : given)
    if (given_option == option) return given_value;
  if (!option->default_value.empty()) return option->default_value;
  return std::nullopt;
}

// True only when the option stood on the command line; a default does not count. An unknown name
// gives a null pointer, which matches no given option.
bool Arguments::flag(std::string_view name) const {
  const OptionSpec* option = find_option(*command, name);
  return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == option; });
}

// Goes through the whole line even after an error, so that a later --help still wins: "--bogus
// --help" shows the help and not the complaint.
Result<Arguments> parse_arguments(const CommandSpec& command, int argc, char** argv) {
  Arguments args;
  args.command = &command;
  std::optional<std::string> error;
  // Keeps the earliest problem, since later ones may only follow from it.
  auto first_error = [&](std::string text) {
    if (!error) error = std::move(text);
  };
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" is an operand, and after "--" so is everything else: "-- -x" yields the operand
    // "-x".
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      args.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (is_help(argument)) {
      args.help = true;
      continue;
    }
    std::string_view name = argument;
    std::optional<std::string_view> inline_value;
    if (name.substr(0, 2) == "--") {
      // Only long names are split, at the first equals sign: "--output=a=b" has the value "a=b",
      // whereas "-o=a" is looked up whole and not found.
      if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
        inline_value = name.substr(equals + 1);
        name = name.substr(0, equals);
      }
    }
    const OptionSpec* option = find_option(command, name);
    if (!option) {
      first_error("unknown option '" + printable(name) + "'");
      continue;
    }
    // Which of two values was meant cannot be known.
    if (std::any_of(args.given.begin(), args.given.end(), [&](const auto& g) { return g.first == option; }))
      first_error(std::string(name) + " is given twice");
    if (option->value.empty()) {
      if (inline_value) first_error(std::string(option->name) + " takes no value");
      args.given.emplace_back(option, std::string_view());
      continue;
    }
    // Tests for presence, not content: "--output=" has an empty value and does not take the next
    // argument.
    if (!inline_value) {
      if (i + 1 >= argc) {
        first_error(std::string(name) + " needs a value");
        continue;
      }
      // The next argument is taken whatever it looks like, so "-o --help" names a file and asks
      // for no help.
      inline_value = argv[++i];
    }
    args.given.emplace_back(option, *inline_value);
  }
  if (args.help) return args;
  if (error) return make_error(*error);
  // The parser's own count is the index of the first surplus operand here, and of the first
  // missing one below: attach with one operand reports "missing <package>".
  if (args.operands.size() > command.operands.size())
    return make_error("unexpected argument '" + printable(args.operands[command.operands.size()]) + "'");
  if (args.operands.size() < command.operands.size())
    return make_error("missing " + std::string(command.operands[args.operands.size()]));
  std::optional<std::string> missing;
  for_each_option(command, [&](const OptionSpec& option) {
    // Asks through value(), so a default satisfies a required option.
    if (!missing && option.required && !args.value(option.name)) missing = "missing " + option_usage(option);
  });
  if (missing) return make_error(*missing);
  return args;
}

// Required options come before the bracketed ones, so attach reads "kvpack attach <launcher.exe>
// <package> -o <out.exe> [--strip-signature] [--force]".
std::string usage_line(const CommandSpec& command) {
  std::string line = "kvpack ";
  line += command.name;
  for (std::string_view operand : command.operands) (line += ' ') += operand;
  for_each_option(command, [&](const OptionSpec& option) {
    if (option.required) (line += ' ') += option_usage(option);
  });
  for_each_option(command, [&](const OptionSpec& option) {
    if (!option.required) ((line += " [") += option_usage(option)) += ']';
  });
  return line;
}

std::string help_text(const CommandSpec& command) {
  // --help is in no command's table, because the parser handles it by itself, so it is measured
  // and added separately.
  constexpr OptionSpec kHelp{"--help", "-h", "", "show this help and exit", ""};
  std::size_t width = option_label(kHelp).size();
  for_each_option(command, [&](const OptionSpec& option) { width = std::max(width, option_label(option).size()); });
  std::string text = "usage: " + usage_line(command) + "\n\n" + std::string(command.summary) + "\noptions:\n";
  auto add = [&](const OptionSpec& option) {
    std::string label = option_label(option);
    // Pads to the widest label so that the help texts line up: with "-o, --output <out.exe>" as
    // the widest, the column is 22 characters.
    label.resize(width, ' ');
    text += "  " + label + "  " + std::string(option.help);
    if (option.required) text += " (required)";
    if (!option.default_value.empty()) text += " (default: " + std::string(option.default_value) + ")";
    text += "\n";
  };
  for_each_option(command, add);
  add(kHelp);
  return text;
}

int usage_error(const CommandSpec& command, std::string_view text) {
  // Copied into strings because %s needs a terminating null, which a string_view does not promise.
  const std::string name(command.name);
  const std::string message(text);
  std::fprintf(stderr, "kvpack %s: %s (usage: %s)\n", name.c_str(), message.c_str(), usage_line(command).c_str());
  return KVPACK_BAD_INPUT;
}

CommandLine read_command_line(const CommandSpec& command, int argc, char** argv) {
  CommandLine line;
  Result<Arguments> parsed = parse_arguments(command, argc, argv);
  if (!parsed) {
    line.exit_now = usage_error(command, parsed.error().text);
  } else if (parsed->help) {
    const std::string text = help_text(command);
    std::fputs(text.c_str(), stdout);
    // Buffered output can fail as late as the flush, so help that could not be written does not
    // report success.
    line.exit_now = std::fflush(stdout) == 0 ? KVPACK_DONE : KVPACK_BAD_INPUT;
  } else {
    line.arguments = std::move(*parsed);
  }
  return line;
}

// The number must fill the whole text and fit the range. With 0 to 11, "11" passes, while "12",
// "5x", "+5", " 5" and an empty text are refused; a number too large for long is caught through
// `ec`.
Result<long> whole_number(std::string_view name, std::string_view text, long min, long max) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
    return make_error(std::string(name) + " must be a whole number from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", not '" + printable(text) + "'");
  return value;
}

}  // namespace korvalin
