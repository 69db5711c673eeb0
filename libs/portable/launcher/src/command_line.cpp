#include "launcher/command_line.h"

#include "common/unicode.h"
#include "common/utf.h"
#include "launcher/update_cleanup.h"

namespace korvalin {
namespace {

constexpr char16_t kSpace = u' ';
constexpr char16_t kTab = u'\t';
constexpr char16_t kQuote = u'"';
constexpr char16_t kBackslash = u'\\';

bool is_blank(char16_t c) { return c == kSpace || c == kTab; }

// The program name: quotes toggle and are dropped, a blank outside quotes ends the name,
// backslashes are ordinary characters. Leaves `p` past the blanks that follow the name.
std::u16string take_program_name(const char16_t*& p) {
  std::u16string name;
  bool quoted = false;
  for (; *p != 0; ++p) {
    if (*p == kQuote) {
      quoted = !quoted;
    } else if (is_blank(*p) && !quoted) {
      break;
    } else {
      name += *p;
    }
  }
  while (is_blank(*p)) ++p;
  return name;
}

// The arguments after the program name, by the C runtime's rules: backslashes are literal
// unless a run of them stands before a quote; "" inside quotes is a literal quote.
std::vector<std::u16string> take_arguments(const char16_t* p) {
  std::vector<std::u16string> args;
  std::u16string current;
  bool quoted = false;
  bool closed_quote_last = false;  // the last unit read was the quote that left quoted text
  while (*p != 0) {
    const char16_t c = *p;
    closed_quote_last = false;
    if (is_blank(c) && !quoted) {
      args.push_back(std::move(current));
      current.clear();
      while (is_blank(*p)) ++p;
    } else if (c == kBackslash) {
      std::size_t n = 0;
      while (*p == kBackslash) {
        ++n;
        ++p;
      }
      if (*p == kQuote) {
        current.append(n / 2, kBackslash);
        if (n % 2 == 1) {
          current += kQuote;
          ++p;
        }
      } else {
        current.append(n, kBackslash);
      }
    } else if (c == kQuote) {
      ++p;
      if (!quoted) {
        quoted = true;
      } else if (*p == kQuote) {
        current += kQuote;
        ++p;
      } else {
        quoted = false;
        closed_quote_last = true;
      }
    } else {
      current += c;
      ++p;
    }
  }
  if (!current.empty() || quoted || closed_quote_last) args.push_back(std::move(current));
  return args;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

ArgumentVector split_command_line(const char16_t* command_line, std::u16string_view own_module_path) {
  if (command_line == nullptr || command_line[0] == 0) return {utf16_to_utf8(own_module_path), {}};
  const char16_t* p = command_line;
  ArgumentVector result;
  result.program_name = utf16_to_utf8(take_program_name(p));
  for (const std::u16string& arg : take_arguments(p)) result.user_arguments.push_back(utf16_to_utf8(arg));
  return result;
}

RunPlan decide_run_plan(const ArgumentVector& args, std::optional<std::u16string_view> launcher_file_name,
                        bool name_modes) {
  RunPlan plan;
  const std::vector<std::string>& user = args.user_arguments;
  if (user.empty() && name_modes) {
    // program_name came out of a UTF-16 to UTF-8 conversion, so it is valid UTF-8.
    const std::string lower = to_lower_full(args.program_name);
    plan.install_named = ends_with(lower, "install.exe");
    plan.quick_support_named = lower.find("-qs-") != std::string::npos ||
                               lower.find("-qs.exe") != std::string::npos ||
                               lower.find("_qs.exe") != std::string::npos;
  }
  plan.update_cleanup = !user.empty() && user.front() == "--update" &&
                        (!launcher_file_name || is_verified_update_file_name(*launcher_file_name));

  plan.install.force_full = plan.install_named;
  for (const std::string& arg : user)
    if (arg == "--silent-install") plan.install.force_full = true;
  plan.install.splash_allowed = user.empty();

  plan.launch.child_mode = plan.install_named         ? ChildMode::install
                           : plan.quick_support_named ? ChildMode::quick_support
                                                      : ChildMode::plain;
  if (launcher_file_name) plan.launch.app_name = *launcher_file_name;
  return plan;
}

}  // namespace korvalin
