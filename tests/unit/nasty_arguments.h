// Arguments that a careless command-line encoder gets wrong: empty ones, blanks and tabs,
// trailing backslashes, embedded quotes, runs of backslashes before quotes, non-ASCII text.
// Shared by the quoting round trips of the unit tests and the Windows tests.
#pragma once

#include <string>
#include <vector>

namespace korvalin {

inline const std::vector<std::string>& nasty_arguments() {
  static const std::vector<std::string> args = {
      "",
      " ",
      "\t",
      "  two  blanks  ",
      "plain",
      "a b",
      "tab\there",
      "C:\\Program Files\\My App\\",
      "C:\\dir\\\\",
      "trailing\\",
      "\\",
      "\\\\",
      "\"",
      "\"\"",
      "\"a b\"",
      "say \"hi\"",
      "a\\\"b",
      "a\\\\\"b",
      "a\\\\\\\"b c",
      "\\\\\"\\\\",
      "a\"\"b c",
      "\"a\"\"b c\"",
      "--update",
      "--silent-install",
      "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
      "\xF0\x9F\x98\x80",
      "line\nbreak",
      "x=y;z",
  };
  return args;
}

}  // namespace korvalin
