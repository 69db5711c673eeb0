#include "common/output_tail.h"

#include <utility>

namespace korvalin {

std::size_t line_cut_for(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return 0;
  // The line start must lie at or after `first`; the one just after a '\n' at first - 1 or
  // later is the earliest such.
  const std::size_t first = text.size() - limit;
  const std::size_t line_break = text.find('\n', first - 1);
  return line_break == std::string_view::npos ? text.size() : line_break + 1;
}

void OutputTail::append(std::string_view text) {
  kept_.append(text);
  // Cutting only once twice the limit is reached moves each byte at most once or twice.
  if (kept_.size() / 2 <= limit_) return;
  const std::size_t cut = line_cut_for(kept_, limit_);
  kept_.erase(0, cut);
  dropped_ += cut;
}

TextTail OutputTail::take() {
  const std::size_t cut = line_cut_for(kept_, limit_);
  TextTail tail{kept_.substr(cut), dropped_ + cut};
  kept_.clear();
  dropped_ = 0;
  return tail;
}

}  // namespace korvalin
