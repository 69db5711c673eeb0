// MD5: the RFC 1321 test suite through the scalar code and through every lane of every
// multi-buffer kernel this machine has, and the lanes against the scalar code on streams of
// mixed lengths fed in odd pieces.
#include "common/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/md5_lanes.h"

namespace korvalin {
namespace {

struct Vector {
  std::string_view message;
  std::string_view digest;
};

// RFC 1321, appendix A.5.
constexpr Vector RFC_1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// One million times "a": long enough that every lane runs thousands of blocks side by side.
constexpr std::string_view MILLION_A_DIGEST = "7707d6ae4e027c70eea2a935c2296f21";

TEST(Md5, Rfc1321Vectors) {
  for (const Vector& v : RFC_1321) EXPECT_EQ(md5_hex(v.message.data(), v.message.size()), v.digest) << v.message;
  // Fed in uneven pieces, the digest is the same.
  const std::string text(1000, 'q');
  Md5 m;
  for (std::size_t i = 0; i < text.size(); i += 37) m.update(text.data() + i, std::min<std::size_t>(37, text.size() - i));
  EXPECT_EQ(to_hex(m.finish()), md5_hex(text.data(), text.size()));
}

TEST(Md5, SameDigestWhateverThePieces) {
  // Every split point of the longest vector, and byte by byte: the partial block carried
  // from one update to the next must not change the digest.
  const std::string_view m = RFC_1321[6].message;
  for (std::size_t cut = 0; cut <= m.size(); ++cut) {
    Md5 md5;
    md5.update(m.data(), cut);
    md5.update(m.data() + cut, m.size() - cut);
    EXPECT_EQ(to_hex(md5.finish()), RFC_1321[6].digest) << "cut at " << cut;
  }
  Md5 bytewise;
  for (const char c : m) bytewise.update(&c, 1);
  EXPECT_EQ(to_hex(bytewise.finish()), RFC_1321[6].digest);
}

TEST(Md5, MillionA) {
  const std::string a(1000000, 'a');
  EXPECT_EQ(md5_hex(a.data(), a.size()), MILLION_A_DIGEST);
}

TEST(Md5Lanes, KernelsAndLaneCounts) {
  EXPECT_TRUE(md5_kernel_available(Md5Kernel::scalar));
  EXPECT_EQ(Md5Lanes(Md5Kernel::scalar).lane_count(), 1u);
#if defined(__x86_64__)
  EXPECT_TRUE(md5_kernel_available(Md5Kernel::sse2)) << "every x86-64 processor has SSE2";
  EXPECT_EQ(Md5Lanes(Md5Kernel::sse2).lane_count(), 4u);
  EXPECT_NE(best_md5_kernel(), Md5Kernel::scalar);
#endif
  if (md5_kernel_available(Md5Kernel::avx2)) {
    EXPECT_EQ(Md5Lanes(Md5Kernel::avx2).lane_count(), 8u);
    EXPECT_EQ(best_md5_kernel(), Md5Kernel::avx2);
  }
}

// run() returns once one lane has used up its piece; the others may still hold theirs.
void run_until_all_wait(Md5Lanes& lanes) {
  for (std::size_t runs = 0; runs <= lanes.lane_count(); ++runs) {
    bool all = true;
    for (std::size_t lane = 0; lane < lanes.lane_count(); ++lane) all &= lanes.waiting(lane);
    if (all) return;
    lanes.run();
  }
  ADD_FAILURE() << "a lane still holds its piece after one run per lane";
}

// The kernels under test, each forced: the scalar one everywhere, SSE2 on every x86-64, and
// AVX2 where this processor and operating system run it.
class Md5LanesKernel : public testing::TestWithParam<Md5Kernel> {
 protected:
  void SetUp() override {
    if (!md5_kernel_available(GetParam()))
      GTEST_SKIP() << md5_kernel_name(GetParam()) << " is not available on this machine";
  }
};

TEST_P(Md5LanesKernel, Rfc1321VectorsInEveryLane) {
  Md5Lanes lanes(GetParam());
  const std::size_t n = lanes.lane_count();
  const std::size_t vectors = std::size(RFC_1321);
  // Turn r puts vector (lane + r) % 7 into each lane, so every vector passes every lane.
  for (std::size_t r = 0; r < vectors; ++r) {
    for (std::size_t lane = 0; lane < n; ++lane) {
      const Vector& v = RFC_1321[(lane + r) % vectors];
      lanes.update(lane, v.message.data(), v.message.size());
    }
    run_until_all_wait(lanes);
    for (std::size_t lane = 0; lane < n; ++lane) {
      const Vector& v = RFC_1321[(lane + r) % vectors];
      EXPECT_EQ(to_hex(lanes.finish(lane)), v.digest) << "lane " << lane << ": \"" << v.message << '"';
    }
  }
  // Only the 80-byte vector holds a whole block; in every lane at once, that block goes
  // through the vector code with all lanes in use.
  const Vector& longest = RFC_1321[vectors - 1];
  for (std::size_t lane = 0; lane < n; ++lane) lanes.update(lane, longest.message.data(), longest.message.size());
  run_until_all_wait(lanes);
  for (std::size_t lane = 0; lane < n; ++lane) EXPECT_EQ(to_hex(lanes.finish(lane)), longest.digest) << "lane " << lane;
}

TEST_P(Md5LanesKernel, MillionAInEveryLaneAtOnce) {
  // All lanes full for the whole run: the vector code does all the blocks. Pieces of 4096
  // bytes (the last one shorter: 1000000 = 244 * 4096 + 576).
  const std::string a(1000000, 'a');
  Md5Lanes lanes(GetParam());
  std::vector<std::size_t> offset(lanes.lane_count(), 0);
  for (bool more = true; more;) {
    more = false;
    for (std::size_t lane = 0; lane < lanes.lane_count(); ++lane) {
      if (!lanes.waiting(lane) || offset[lane] == a.size()) continue;
      const std::size_t take = std::min<std::size_t>(4096, a.size() - offset[lane]);
      lanes.update(lane, a.data() + offset[lane], take);
      offset[lane] += take;
    }
    lanes.run();
    for (std::size_t lane = 0; lane < lanes.lane_count(); ++lane) more |= offset[lane] != a.size() || !lanes.waiting(lane);
  }
  for (std::size_t lane = 0; lane < lanes.lane_count(); ++lane)
    EXPECT_EQ(to_hex(lanes.finish(lane)), MILLION_A_DIGEST) << "lane " << lane;
}

TEST_P(Md5LanesKernel, StreamsOfMixedLengthsMatchTheScalarDigest) {
  // More streams than lanes, lengths around the block and padding boundaries and beyond,
  // pieces of 1 to 300 bytes: lanes finish at different times and take the next stream,
  // and the vector code runs with some lanes empty.
  std::mt19937 random(20240917);
  std::vector<std::vector<std::uint8_t>> streams;
  for (const std::size_t length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 20000, 3, 70000})
    streams.emplace_back(length);
  for (auto& s : streams)
    for (auto& b : s) b = static_cast<std::uint8_t>(random());

  Md5Lanes lanes(GetParam());
  std::vector<std::size_t> offset(streams.size(), 0);
  std::vector<std::string> digest(streams.size());
  std::vector<std::size_t> order;
  md5_streams(
      lanes, streams.size(),
      [&](std::size_t stream, std::size_t) {
        const std::size_t take = std::min<std::size_t>(1 + random() % 300, streams[stream].size() - offset[stream]);
        const std::span<const std::uint8_t> piece(streams[stream].data() + offset[stream], take);
        offset[stream] += take;
        return piece;
      },
      [&](std::size_t stream, const std::array<std::uint8_t, 16>& d) {
        digest[stream] = to_hex(d);
        order.push_back(stream);
      });
  ASSERT_EQ(order.size(), streams.size()) << "every stream ends exactly once";
  for (std::size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(digest[i], md5_hex(streams[i].data(), streams[i].size())) << "stream " << i << ", "
                                                                          << streams[i].size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Kernels, Md5LanesKernel,
                         testing::Values(Md5Kernel::scalar, Md5Kernel::sse2, Md5Kernel::avx2),
                         [](const testing::TestParamInfo<Md5Kernel>& info) { return md5_kernel_name(info.param); });

}  // namespace
}  // namespace korvalin
