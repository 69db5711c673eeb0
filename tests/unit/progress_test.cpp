/*
 * Checks the estimate of the seconds left in a pack: the rate of the whole gives one figure, and a
 * running stream that needs longer at its own rate raises it.
 */
#include "pack/progress.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace korvalin {
namespace {

TEST(SecondsLeft, AtLeastWhatTheRunningStreamsNeedAtTheirRate) {
  constexpr std::uint64_t MB = 1000000;
  // The whole gives elapsed * (total - done) / done, and a stream the same from its own numbers: 9
  // * 450 / 50 = 81 against 10 * 100 / 900, about 1.1, so 81 counts. Finished work gives 0 even
  // when no time has passed.
  const struct {
    const char* what;
    double elapsed;
    std::uint64_t total, done;
    std::vector<RunningStream> running;
    std::optional<double> left;
  } cases[] = {
      {"nothing done yet", 5, 100 * MB, 0, {}, std::nullopt},
      {"under a second", 0.5, 100 * MB, 50 * MB, {}, std::nullopt},
      {"all done", 0, 100 * MB, 100 * MB, {}, 0.0},
      {"an empty pack", 0, 0, 0, {}, 0.0},
      {"half in 10 s, no stream measured", 10, 100 * MB, 50 * MB, {}, 10.0},
      // Many small files went fast; one large file has done a tenth in 9 s on its thread.
      {"a large stream left", 10, 1000 * MB, 900 * MB, {{500 * MB, 50 * MB, 9}}, 81.0},
      {"two large streams: the slower counts", 10, 1000 * MB, 800 * MB,
       {{300 * MB, 100 * MB, 5}, {300 * MB, 30 * MB, 6}}, 54.0},
      {"a stream ahead of the whole adds nothing", 10, 100 * MB, 50 * MB, {{10 * MB, 9 * MB, 9}}, 10.0},
      {"a stream under a second is not measured", 10, 100 * MB, 50 * MB, {{100 * MB, 1, 0.5}}, 10.0},
      {"a stream with nothing done is not measured", 10, 100 * MB, 50 * MB, {{100 * MB, 0, 5}}, 10.0},
      {"a stream done is not counted", 10, 100 * MB, 50 * MB, {{10 * MB, 10 * MB, 50}}, 10.0},
  };
  for (const auto& c : cases) {
    const std::optional<double> left = seconds_left(c.elapsed, c.total, c.done, c.running);
    // Presence is compared first, so both optionals hold a value when they are dereferenced below.
    ASSERT_EQ(left.has_value(), c.left.has_value()) << c.what;
    if (left) {
      EXPECT_DOUBLE_EQ(*left, *c.left) << c.what;
    }
  }
}

}  // namespace
}  // namespace korvalin
