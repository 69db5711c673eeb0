#include "pack/progress.h"

#include <algorithm>
#include <cstdio>

namespace korvalin {
namespace {

std::string megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
  return text;
}

std::string duration(double seconds) {
  char text[32];
  if (seconds < 60)
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
  return text;
}

}  // namespace

std::optional<double> seconds_left(double elapsed, std::uint64_t total, std::uint64_t done,
                                   std::span<const RunningStream> running) {
  if (done >= total) return 0.0;
  if (elapsed < 1 || done == 0) return std::nullopt;
  double left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
  for (const RunningStream& r : running) {
    if (r.seconds < 1 || r.done == 0 || r.done >= r.size) continue;
    left = std::max(left, r.seconds * static_cast<double>(r.size - r.done) / static_cast<double>(r.done));
  }
  return left;
}

Progress::Progress(bool enabled, std::size_t files, std::uint64_t bytes)
    : enabled_(enabled), files_(files), bytes_(bytes), start_(std::chrono::steady_clock::now()) {}

double Progress::elapsed() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::draw(std::size_t files_done, std::uint64_t bytes_done, std::uint64_t bytes_out,
                    std::span<const RunningStream> running, bool now) {
  if (!enabled_) return;
  const auto at = std::chrono::steady_clock::now();
  if (!now && drawn_width_ != 0 && at - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = at;
  const double seconds = elapsed();
  const std::optional<double> estimate = seconds_left(seconds, bytes_, bytes_done, running);
  const std::string left = estimate ? duration(*estimate) : "--";
  const std::string line = std::to_string(files_done) + "/" + std::to_string(files_) + " files, " +
                           megabytes(bytes_done) + "/" + megabytes(bytes_) + " MB in, " + megabytes(bytes_out) +
                           " MB out, " + duration(seconds) + " elapsed, " + left + " left";
  // Blanks over the rest of a longer line drawn before (no terminal escapes: a Windows
  // console shows them as text).
  const std::size_t width = line.size();
  std::fprintf(stderr, "\r%s%*s", line.c_str(), static_cast<int>(drawn_width_ > width ? drawn_width_ - width : 0), "");
  std::fflush(stderr);
  drawn_width_ = std::max<std::size_t>(width, 1);
}

void Progress::finish() {
  if (drawn_width_ != 0) std::fputc('\n', stderr);
  drawn_width_ = 0;
}

std::string summary_line(std::string_view what, std::uint64_t bytes_in, std::uint64_t bytes_out, double seconds) {
  char ratio[32] = "-";
  if (bytes_in > 0)
    std::snprintf(ratio, sizeof ratio, "%.3f", static_cast<double>(bytes_out) / static_cast<double>(bytes_in));
  char time[32];
  std::snprintf(time, sizeof time, "%.2f", seconds);
  return std::string(what) + ": " + std::to_string(bytes_in) + " bytes in, " + std::to_string(bytes_out) +
         " bytes out, ratio " + ratio + ", " + time + " s";
}

}  // namespace korvalin
