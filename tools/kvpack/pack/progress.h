// What kvpack shows while it works and when it is done: the progress line on a terminal
// and the summary line at the end of pack and verify.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvalin {

// A stream still being made on its thread: its content's size, the bytes of content taken
// in so far, and the seconds since it started.
struct RunningStream {
  std::uint64_t size = 0;
  std::uint64_t done = 0;
  double seconds = 0;
};

// The seconds left of a pack that has taken `elapsed` seconds for `done` bytes of `total`:
// the rest at the rate so far, and at least what each stream still running needs at its own
// measured rate (a few large files left on their threads are not done sooner for the other
// cores being free). A stream counts once it has run a second and taken in some content.
// Nothing until a second has passed and some content is done; 0 when all is.
std::optional<double> seconds_left(double elapsed, std::uint64_t total, std::uint64_t done,
                                   std::span<const RunningStream> running);

// One line on standard error, redrawn in place: files done of the total, MB of content
// done of the total, MB written, time elapsed and an estimate of the time left. Draws
// nothing when not enabled (standard error is not a terminal, or --quiet).
class Progress {
 public:
  Progress(bool enabled, std::size_t files, std::uint64_t bytes);

  // Redraws the line, at most every tenth of a second unless `now` is set. `running`: the
  // streams still being made, for the time left (seconds_left).
  void draw(std::size_t files_done, std::uint64_t bytes_done, std::uint64_t bytes_out,
            std::span<const RunningStream> running, bool now = false);

  // Ends the line, so that what follows starts on a line of its own.
  void finish();

  // Seconds since the start.
  double elapsed() const;

 private:
  bool enabled_;
  std::size_t files_;
  std::uint64_t bytes_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  std::size_t drawn_width_ = 0;  // of the line on screen; 0 when none is
};

// The summary line (without its line break): "<what>: <in> bytes in, <out> bytes out,
// ratio <out / in>, <seconds> s". `what` says what was done ("12 files packed").
std::string summary_line(std::string_view what, std::uint64_t bytes_in, std::uint64_t bytes_out, double seconds);

}  // namespace korvalin
