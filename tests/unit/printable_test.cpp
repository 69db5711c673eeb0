#include "common/printable.h"

#include <gtest/gtest.h>

namespace korvalin {
namespace {

// Whatever a name holds, its printable form is one line that shows in the order written.
TEST(Printable, EscapesWhatCouldBreakOrReorderALine) {
  struct Case {
    std::string_view text;
    std::string_view shown;
  };
  const Case cases[] = {
      {"plain name.txt", "plain name.txt"},
      {".\\dir\\a b.txt", ".\\dir\\a b.txt"},
      {"notes\nfile = userdata.db", "notes\\x0afile = userdata.db"},  // no forged second line
      {"a\rb\tc", "a\\x0db\\x09c"},
      {std::string_view("a\0b", 3), "a\\x00b"},
      {"\x1B[31mred", "\\x1b[31mred"},                           // no terminal escapes
      {"del\x7F", "del\\x7f"},
      {"c1\xC2\x85", "c1\\xc2\\x85"},                             // U+0085, a C1 control
      {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},                          // U+00A0 is printable
      {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"},
      {"invoice\xE2\x80\xAEtxt.exe", "invoice\\u202etxt.exe"},   // bidirectional override
      {"\xD8\x9C\xE2\x80\x8E\xE2\x80\x8F\xE2\x81\xA6\xE2\x81\xA9", "\\u061c\\u200e\\u200f\\u2066\\u2069"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "line\\u2028para\\u2029"},
      {"bad\xFF\xC3", "bad\\xff\\xc3"},                            // not UTF-8: byte by byte
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                         // an encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace korvalin
