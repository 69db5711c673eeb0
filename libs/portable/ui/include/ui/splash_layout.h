// Geometry of the splash window: the grid layout rule and the centring on a monitor.
// Pure arithmetic, shared by the Win32 window code and the tests.
#pragma once

#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvalin {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A monitor rectangle as Windows reports it: left/top inclusive, right/bottom exclusive.
struct MonitorRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

struct Margins {
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t left = 0;
};

// One child of a grid layout: its cell and how many columns and rows it spans.
struct GridCell {
  std::int32_t column = 0;
  std::int32_t row = 0;
  std::int32_t column_span = 1;
  std::int32_t row_span = 1;
};

// A grid layout's parameters. A maximum count of 0 means "as many as the children need".
struct GridSpec {
  std::int32_t max_columns = 0;
  std::int32_t max_rows = 0;
  Margins margins{};
  std::int32_t spacing = 0;
  std::int32_t min_width = 0;
  std::int32_t min_height = 0;
  std::int32_t max_width = INT32_MAX;
  std::int32_t max_height = INT32_MAX;
};

// Places `cells` in a parent whose client area is `width` x `height`. Returns one
// rectangle per cell, in the cells' order, relative to the parent's client area; nothing
// when the client area is too small for the margins and spacing (then no child moves).
std::optional<std::vector<Rect>> grid_layout(const GridSpec& grid_spec, std::int32_t width, std::int32_t height,
                                             std::span<const GridCell> cells);

// Top-left corner that centres a `width` x `height` window on `monitor`, in signed 32-bit
// arithmetic with division truncating toward zero (a monitor smaller than the window gives
// a negative offset rounded toward the monitor's origin).
Point centre_on_monitor(const MonitorRect& monitor, std::int32_t width, std::int32_t height);

// The splash window's fixed client size, in device pixels (never scaled for DPI).
inline constexpr std::int32_t SPLASH_WIDTH = 226;
inline constexpr std::int32_t SPLASH_HEIGHT = 98;
// Where the window is created before it is centred; the monitor nearest to this
// rectangle is the one it is centred on.
inline constexpr Point SPLASH_FIRST_POSITION{300, 300};

// The splash's three layouts and their children.
// outer: the window holds border_frame in one cell.
inline constexpr GridSpec SPLASH_OUTER_LAYOUT = [] {
  GridSpec s;
  s.max_columns = 1;
  s.max_rows = 1;
  return s;
}();
inline constexpr GridCell SPLASH_OUTER_CELLS[] = {{0, 0, 1, 1}};
// panel: border_frame holds panel_frame with a 1-pixel margin, which leaves the outline.
inline constexpr GridSpec SPLASH_PANEL_LAYOUT = [] {
  GridSpec s;
  s.max_columns = 1;
  s.max_rows = 1;
  s.margins = {1, 1, 1, 1};
  return s;
}();
inline constexpr GridCell SPLASH_PANEL_CELLS[] = {{0, 0, 1, 1}};
// content: panel_frame is a 7 x 3 grid; spinner_frame in (2, 1), caption_frame in (3, 1)
// spanning three columns.
inline constexpr GridSpec SPLASH_CONTENT_LAYOUT = [] {
  GridSpec s;
  s.max_columns = 7;
  s.max_rows = 3;
  return s;
}();
inline constexpr GridCell SPLASH_CONTENT_CELLS[] = {{2, 1, 1, 1}, {3, 1, 3, 1}};

}  // namespace korvalin
