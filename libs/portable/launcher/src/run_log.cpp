/*
 * Composes a run's log entry and works out how it fits into a log of bounded size. An entry is a
 * header line followed by the run's output, which loses its oldest part when too long. The header
 * prefix at the start of a line marks where an entry begins, and trimming an old log relies on
 * that. The functions work on strings and sizes alone and touch no file.
 */
#include "launcher/run_log.h"

#include "common/printable.h"

namespace korvalin {
namespace {

constexpr std::size_t ARGUMENTS_SHOWN = 1024;

void append_two_digits(std::string& out, unsigned n) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

void append_argument(std::string& out, std::string_view argument) {
  const std::string shown = printable(argument);
  // An empty argument fails this test too and is written as "", so it stays visible in the header.
  if (!shown.empty() && shown.find_first_of(" \t\"") == std::string::npos) {
    out += shown;
    return;
  }
  out.push_back('"');
  for (const char c : shown) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether a line of `text` starts at `at` with the header prefix.
bool header_at(std::string_view text, std::size_t at) {
  // The test for 0 comes first because text[at - 1] would otherwise read before the start.
  return (at == 0 || text[at - 1] == '\n') && text.substr(at).starts_with(LOG_HEADER_PREFIX);
}

}  // namespace

std::string log_header_line(const UtcTime& start, std::string_view launcher_name,
                            const std::vector<std::string>& arguments) {
  std::string line(LOG_HEADER_PREFIX);
  line += std::to_string(start.year);
  line.push_back('-');
  append_two_digits(line, start.month);
  line.push_back('-');
  append_two_digits(line, start.day);
  line.push_back(' ');
  append_two_digits(line, start.hour);
  line.push_back(':');
  append_two_digits(line, start.minute);
  line.push_back(':');
  append_two_digits(line, start.second);
  line += " UTC ";
  line += launcher_name.empty() ? std::string("?") : printable(launcher_name);
  std::string shown;
  for (const std::string& argument : arguments) {
    shown.push_back(' ');
    append_argument(shown, argument);
  }
  if (shown.size() > ARGUMENTS_SHOWN) {
    // printable() gave valid UTF-8: the cut goes before a character, never into one.
    std::size_t cut = ARGUMENTS_SHOWN;
    while (cut > 0 && is_continuation_byte(shown[cut])) --cut;
    shown.resize(cut);
    shown += "...";
  }
  line += shown;
  line.push_back('\n');
  return line;
}

std::string log_entry(std::string_view header, const TextTail& lines, std::size_t limit) {
  std::string text = lines.text;
  // The entry must end its last line, or the next entry's header would not stand at a line start.
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  std::uint64_t dropped = lines.dropped;
  const auto note = [](std::uint64_t count) {
    return "... " + std::to_string(count) + " earlier bytes of this run left out\n";
  };
  if (header.size() + (dropped != 0 ? note(dropped).size() : 0) + text.size() > limit) {
    // Room for the note with a count of any size (20 digits).
    const std::size_t note_room = note(0).size() + 19;
    // The comparison keeps the unsigned subtraction from wrapping. The header is not shortened, so
    // a header longer than the limit still gives an entry above it.
    const std::size_t room = limit > header.size() + note_room ? limit - header.size() - note_room : 0;
    const std::size_t cut = line_cut_for(text, room);
    text.erase(0, cut);
    dropped += cut;
  }
  std::string entry(header);
  if (dropped != 0) entry += note(dropped);
  entry += text;
  return entry;
}

bool log_entry_appends(std::uint64_t log_size, std::size_t entry_size, std::size_t limit) {
  // Subtracting after the first test avoids both overflow and wrap-around: with limit 100 and a
  // log of 70, an entry of 30 fits and one of 31 does not.
  return log_size <= limit && entry_size <= limit - log_size;
}

// The new entry is kept whole even when it exceeds `keep`; the old log then goes entirely. With
// keep 100, an entry of 30 and a newline-ended log of 120, the search starts at 50; if headers
// stand at 0, 40 and 80, the last 40 bytes stay.
std::string trimmed_log(std::string_view log, std::string_view entry, std::size_t keep) {
  std::string out;
  const bool needs_break = !log.empty() && log.back() != '\n';
  if (entry.size() + (needs_break ? 1 : 0) < keep) {
    const std::size_t room = keep - entry.size() - (needs_break ? 1 : 0);
    // The earliest header from which the rest fits.
    std::size_t from = log.size() > room ? log.size() - room : 0;
    while (from < log.size() && !header_at(log, from)) ++from;
    if (from < log.size()) {
      out.assign(log.substr(from));
      if (needs_break) out.push_back('\n');
    }
  }
  out += entry;
  return out;
}

}  // namespace korvalin
