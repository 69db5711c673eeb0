/*
 * Checks the splash's window geometry, the general rules of grid_layout, the centring on a monitor
 * and the text written for a failure. The geometry test chains three layouts, feeding the size of
 * each resulting rectangle into the next, so an error in an outer layout carries into the inner
 * ones. The other layout tests and the centring test run tables of cases whose expected numbers
 * were worked out from the inputs. An empty result from grid_layout means that nothing could be
 * placed, which is distinct from placing rectangles of zero size.
 */
#include "ui/splash_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/splash_failure.h"

namespace korvalin {

// googletest finds this overload through the namespace of its argument type. That lookup does not
// reach into an unnamed namespace, so the printers stand outside the one below.
void PrintTo(const Rect& r, std::ostream* os) { *os << "(" << r.x << ", " << r.y << ") " << r.width << "x" << r.height; }
void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }

namespace {

// A failed layout is reported here, but the test goes on with an empty list, so callers assert the
// number of rectangles before they index it.
std::vector<Rect> place(const GridSpec& grid_spec, std::int32_t w, std::int32_t h, std::span<const GridCell> cells) {
  const auto placed = grid_layout(grid_spec, w, h, cells);
  EXPECT_TRUE(placed.has_value()) << w << "x" << h;
  return placed.value_or(std::vector<Rect>{});
}

// The three layouts of the splash, each applied to the client area its parent got from
// the layout before, give the fixed geometry of the window.
TEST(SplashGeometry, LayoutsGiveTheWindowGeometry) {
  const std::vector<Rect> outer = place(SPLASH_OUTER_LAYOUT, SPLASH_WIDTH, SPLASH_HEIGHT, SPLASH_OUTER_CELLS);
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer[0], (Rect{0, 0, 226, 98})) << "border_frame";

  // Only the size is handed on, so the result is relative to the parent's client area. A margin of
  // 1 on each side turns 226x98 into 224x96 at (1, 1).
  const std::vector<Rect> panel = place(SPLASH_PANEL_LAYOUT, outer[0].width, outer[0].height, SPLASH_PANEL_CELLS);
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_EQ(panel[0], (Rect{1, 1, 224, 96})) << "panel_frame";

  const std::vector<Rect> content =
      place(SPLASH_CONTENT_LAYOUT, panel[0].width, panel[0].height, SPLASH_CONTENT_CELLS);
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0], (Rect{64, 32, 32, 32})) << "spinner_frame";
  EXPECT_EQ(content[1], (Rect{96, 32, 96, 32})) << "caption_frame";

  // In window coordinates: spinner x 65..96, caption x 97..192, both y 33..64.
  EXPECT_EQ(panel[0].x + content[0].x, 65);
  // The - 1 gives the last pixel inside the frame: 1 + 64 + 32 - 1 = 96, directly before the
  // caption's first pixel at 97. The outer frame starts at 0, so its offset can be left out of
  // these sums.
  EXPECT_EQ(panel[0].x + content[0].x + content[0].width - 1, 96);
  EXPECT_EQ(panel[0].x + content[1].x, 97);
  EXPECT_EQ(panel[0].x + content[1].x + content[1].width - 1, 192);
  EXPECT_EQ(panel[0].y + content[0].y, 33);
  EXPECT_EQ(panel[0].y + content[0].y + content[0].height - 1, 64);
}

TEST(GridLayout, SharesRemainderWithFirstTracksAndAddsSpacing) {
  struct Case {
    const char* name;
    GridSpec grid_spec;
    std::int32_t width, height;
    // A cell is column, row, column span, row span. The expected rectangles follow the order of
    // the cells, not their order in the grid.
    std::vector<GridCell> cells;
    std::vector<Rect> expected;
  };
  // In the spacing case the first column starts at 3 + 2 = 5 and the second at 5 + 14 + 2 + 2 =
  // 23. A cell over both columns also takes the spacing between them: 14 + 4 + 14 = 32.
  const Case cases[] = {
      // 10 over 3 columns: 4, 3, 3.
      {"remainder to the first column", {.max_columns = 3, .max_rows = 1}, 10, 5,
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}},
       {{0, 0, 4, 5}, {4, 0, 3, 5}, {7, 0, 3, 5}}},
      // 11 over 3 columns: 4, 4, 3; rows 7 over 2: 4, 3.
      {"remainder to the first two columns and first row", {.max_columns = 3, .max_rows = 2}, 11, 7,
       {{2, 1, 1, 1}, {0, 0, 2, 1}},
       {{8, 4, 3, 3}, {0, 0, 8, 4}}},
      // Counts derived from the children when no maximum is given.
      {"counts from the children", {}, 9, 4, {{0, 0, 1, 1}, {2, 1, 1, 1}},
       {{0, 0, 3, 2}, {6, 2, 3, 2}}},
      // Margins (top, right, bottom, left) and spacing 2: each track has 2 pixels on both sides.
      // width 40 - left 3 - right 1 - 2 columns * 4 = 28 -> 14 each; height 30 - 2 - 4 - 4 = 20.
      {"margins and spacing", {.max_columns = 2, .max_rows = 1, .margins = {2, 1, 4, 3}, .spacing = 2}, 40, 30,
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 0, 2, 1}},
       {{5, 4, 14, 20}, {23, 4, 14, 20}, {5, 4, 32, 20}}},
      // The client size is clamped before anything else.
      {"clamped to the maximum size", {.max_columns = 1, .max_rows = 1, .max_width = 50, .max_height = 20}, 500, 300,
       {{0, 0, 1, 1}},
       {{0, 0, 50, 20}}},
      {"clamped to the minimum size", {.max_columns = 2, .max_rows = 1, .min_width = 30, .min_height = 10}, 4, 2,
       {{1, 0, 1, 1}},
       {{15, 0, 15, 10}}},
      // Exactly the fixed part: every track is 0 wide, still placed.
      {"zero-size tracks", {.max_columns = 2, .max_rows = 1, .margins = {1, 1, 1, 1}, .spacing = 1}, 6, 4,
       {{1, 0, 1, 1}},
       {{4, 2, 0, 0}}},
  };
  for (const Case& c : cases) {
    const auto placed = grid_layout(c.grid_spec, c.width, c.height, c.cells);
    // Must be an assertion, because the next line dereferences the result.
    ASSERT_TRUE(placed.has_value()) << c.name;
    EXPECT_EQ(*placed, c.expected) << c.name;
  }
}

// The fixed part is the margins plus twice the spacing for each track, and a client area of
// exactly that size still places.
TEST(GridLayout, NothingPlacedWhenMarginsAndSpacingDoNotFit) {
  const GridCell one[] = {{0, 0, 1, 1}};
  struct Case {
    GridSpec grid_spec;
    std::int32_t width, height;
    bool placed;
  };
  // The case with a minimum of 5 shows that clamping comes before the fit check: 0 is raised to 5,
  // which covers the 4 pixels of spacing.
  const Case cases[] = {
      {SPLASH_PANEL_LAYOUT, 2, 2, true},    // margins 1 + 1 exactly
      {SPLASH_PANEL_LAYOUT, 1, 2, false},   // narrower than the margins
      {SPLASH_PANEL_LAYOUT, 2, 1, false},   // lower than the margins
      {SPLASH_PANEL_LAYOUT, 0, 0, false},
      {{.max_columns = 3, .max_rows = 1, .spacing = 2}, 11, 4, false},  // 3 columns need 12
      {{.max_columns = 3, .max_rows = 1, .spacing = 2}, 12, 4, true},
      {{.max_columns = 1, .max_rows = 2, .spacing = 1}, 2, 3, false},   // 2 rows need 4
      {{.max_columns = 1, .max_rows = 1, .spacing = 2, .min_width = 5, .min_height = 5}, 0, 0, true},
      {SPLASH_OUTER_LAYOUT, 0, 0, true},    // no margins: even an empty client area places
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid_layout(c.grid_spec, c.width, c.height, one).has_value(), c.placed) << c.width << "x" << c.height;
  }
}

TEST(CentreOnMonitor, TruncatesTowardZeroInSigned32Bit) {
  struct Case {
    const char* name;
    // Holds left, top, right and bottom edges, not a size: {100, 0, 325, 98} is 225 wide.
    MonitorRect monitor;
    Point expected;
  };
  // The expected value is the origin plus half of the difference in size, halved before the origin
  // is added. For 225 wide at x 100 that is 100 + (-1 / 2) = 100, whereas halving the sum 100 +
  // 325 - 226 = 199 would give 99. A shift in place of the division would also differ, as it
  // rounds -1 down to -1.
  const Case cases[] = {
      {"1920x1080 primary", {0, 0, 1920, 1080}, {847, 491}},
      {"odd remainder", {0, 0, 1921, 1081}, {847, 491}},
      {"exactly the window", {0, 0, 226, 98}, {0, 0}},
      {"224 wide: -2 / 2", {0, 0, 224, 98}, {-1, 0}},
      {"225 wide: -1 / 2 truncates to 0", {0, 0, 225, 98}, {0, 0}},
      {"225 wide at x 100", {100, 0, 325, 98}, {100, 0}},
      {"224 wide at x 100", {100, 0, 324, 98}, {99, 0}},
      {"97 high", {0, 0, 226, 97}, {0, 0}},
      {"96 high", {0, 0, 226, 96}, {0, -1}},
      {"1 high", {0, 0, 226, 1}, {0, -48}},
      {"empty monitor", {0, 0, 0, 0}, {-113, -49}},
      {"left of the primary", {-1280, 0, 0, 1024}, {-753, 463}},
      {"above and left, odd sizes", {-1367, -769, -1, -1}, {-797, -434}},
      {"negative origin, narrower than the window", {-500, -300, -275, -203}, {-500, -300}},
      {"negative origin, 224 wide, 96 high", {-500, -300, -276, -204}, {-501, -301}},
      {"second monitor to the right", {1920, 0, 4480, 1440}, {3087, 671}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(centre_on_monitor(c.monitor, SPLASH_WIDTH, SPLASH_HEIGHT), c.expected) << c.name;
  }
}

TEST(SplashFailureLine, KindStatusAndMessage) {
  // Without a status the parentheses hold just the quoted message, with no placeholder or comma.
  // The line break is part of the returned text.
  EXPECT_EQ(splash_failure_line({SPLASH_INITIALIZATION_ERROR, std::nullopt, "CoInitialize failed"}),
            "InitializationError(\"CoInitialize failed\")\n");
  EXPECT_EQ(splash_failure_line({SPLASH_RESOURCE_CREATION_ERROR, std::nullopt, "Failed to create a image factory"}),
            "ResourceCreationError(\"Failed to create a image factory\")\n");
  EXPECT_EQ(splash_failure_line({SPLASH_IMAGE_DECODER_ERROR, -1, "no gif images"}),
            "ImageDecoderError(-1, \"no gif images\")\n");
  // An HRESULT such as E_FAIL is written as a signed number.
  EXPECT_EQ(splash_failure_line({SPLASH_IMAGE_DECODER_ERROR, static_cast<std::int32_t>(0x80004005u),
                                 "Could not write to bitmap"}),
            "ImageDecoderError(-2147467259, \"Could not write to bitmap\")\n");
  // A status of 0 is still written; what drops the number is an empty optional, not a zero value.
  EXPECT_EQ(splash_failure_line({SPLASH_IMAGE_DECODER_ERROR, 0, "Could not create a bitmap"}),
            "ImageDecoderError(0, \"Could not create a bitmap\")\n");
}

}  // namespace
}  // namespace korvalin
