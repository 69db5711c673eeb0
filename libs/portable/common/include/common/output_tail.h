// The newest lines of a text written piece by piece, in bounded memory: what a run wrote to
// its standard streams, kept for its log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvalin {

// The end of a text: `text` is its last whole lines, `dropped` the bytes before them.
struct TextTail {
  std::string text;
  std::uint64_t dropped = 0;
};

// Keeps the newest lines of what `append` is given: at least the last `limit` bytes (whole
// lines where it cuts), never more than about twice that, and counts what it let go.
class OutputTail {
 public:
  explicit OutputTail(std::size_t limit) : limit_(limit) {}

  void append(std::string_view text);

  // The last whole lines that fit in `limit` bytes (a text that does not end in a line
  // break counts its unfinished last line as one) and the count of all bytes before them.
  // Empties the tail.
  TextTail take();

  // The bytes held now: at most twice `limit` plus the last piece appended.
  std::size_t held() const { return kept_.size(); }

 private:
  std::size_t limit_;
  std::string kept_;
  std::uint64_t dropped_ = 0;
};

// Where `text` may be cut so that at most `limit` bytes remain: the first line start
// (0, or just after a '\n') from which the rest fits; text.size() when no line start does.
std::size_t line_cut_for(std::string_view text, std::size_t limit);

}  // namespace korvalin
