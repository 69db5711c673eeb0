/*
 * Keeps one status line on standard error up to date by redrawing it in place, and formats the
 * closing summary. The constructor fixes the totals and the start time, draw() measures against
 * them, and finish() ends the line so that later output starts on a fresh one.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace korvalin {
namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  // Decimal megabytes: 1,500,000 bytes give "1.5".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string duration(double seconds) {
  char text[32];
  // From a minute on, fractions are cut off: 125.7 gives "2 min 05 s".
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  return text;
}

}  // namespace

Progress::Progress(bool enabled, std::size_t files, std::uint64_t bytes)
    : enabled_(enabled), files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()) {}

double Progress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::draw(std::size_t files_done, std::uint64_t bytes_done, std::uint64_t bytes_out, bool now) {
  if (!enabled_) return;
  const auto at = std::chrono::steady_clock::now();
  // A width of 0 means no line is on screen, so the first draw is not held back by the 100 ms
  // limit; `now` skips the limit too.
  if (!now && drawn_width_ != 0 && at - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = at;
  const double seconds = elapsed();
  // The rate so far, over what is left; there is no estimate until a second has passed
  // and some content is done.
  std::string left = "--";
  // Tested first so that the unsigned subtraction below cannot wrap. After 10 s with 25 of 100 MB
  // done, the estimate is 10 * 75 / 25 = 30 s.
  if (bytes_done >= bytes_)
    left = "0 s";
  else if (seconds >= 1 && bytes_done > 0)
    left = duration(seconds * static_cast<double>(bytes_ - bytes_done) / static_cast<double>(bytes_done));
  const std::string line = std::to_string(files_done) + "/" + std::to_string(files_) + " files, " +
                           megabytes(bytes_done) + "/" + megabytes(bytes_) + " MB in, " + megabytes(bytes_out) +
                           " MB out, " + duration(seconds) + " elapsed, " + left + " left";
  // Blanks over the rest of a longer line drawn before (no terminal escapes: a Windows
  // console shows them as text).
  const std::size_t width = line.size();
  // A 66 character line after one of 70 gets 4 blanks; without them the old tail would stay
  // visible.
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(drawn_width_ > width ? drawn_width_ - width : 0), "");
  std::fflush(stderr);
  drawn_width_ = std::max<std::size_t>(width, 1);
}

void Progress::finish() {
  // Resetting the width makes a second call print nothing.
  if (drawn_width_ != 0) std::fputc('\n', stderr);
  drawn_width_ = 0;
}

std::string summary_line(std::string_view what, std::uint64_t bytes_in, std::uint64_t bytes_out, double seconds) {
  // Empty input keeps the "-", which avoids dividing by zero; 1000 bytes in and 250 out give
  // "0.250".
  char ratio[32] = "-";
  if (bytes_in > 0)
    std::snprintf(ratio, sizeof ratio, "%.3f", static_cast<double>(bytes_out) / static_cast<double>(bytes_in));
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  return std::string(what) + ": " + std::to_string(bytes_in) + " bytes in, " + std::to_string(bytes_out) +
         " bytes out, ratio " + ratio + ", " + time + " s";
}

}  // namespace korvalin
