/*
 * Turns grid cells into pixel rectangles and finds the corner that centres a window. grid_layout
 * clamps the size, takes off margins and spacing, has share split what is left into column and row
 * tracks, and adds those up with track_sum for each cell. That path computes in 64 bits and
 * narrows only when a rectangle is stored. centre_on_monitor stands apart, in 32-bit arithmetic,
 * and no state is kept between calls.
 */
#include "ui/splash_layout.h"

#include <algorithm>

namespace korvalin {
namespace {

// Sizes of `count` tracks sharing `remaining` pixels: integer division, the remainder
// going one pixel each to the first tracks.
std::vector<std::int64_t> share(std::int64_t remaining, std::int32_t count) {
  std::vector<std::int64_t> sizes(static_cast<std::size_t>(count), 0);
  // No tracks means no division: a count of 0 would otherwise divide by zero below.
  if (count <= 0) return sizes;
  const std::int64_t base = remaining / count;
  const std::int64_t extra = remaining % count;
  // For example, 10 pixels over 3 tracks give base 3 and extra 1, so the sizes are 4, 3 and 3.
  for (std::int32_t i = 0; i < count; ++i) sizes[static_cast<std::size_t>(i)] = base + (i < extra ? 1 : 0);
  return sizes;
}

// Sum of the tracks in [first, first + span); tracks past the grid count as 0.
std::int64_t track_sum(const std::vector<std::int64_t>& sizes, std::int64_t first, std::int64_t span) {
  std::int64_t sum = 0;
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i < first + span; ++i) {
    if (i >= static_cast<std::int64_t>(sizes.size())) break;
    sum += sizes[static_cast<std::size_t>(i)];
  }
  return sum;
}

}  // namespace

std::optional<std::vector<Rect>> grid_layout(const GridSpec& grid_spec, std::int32_t width, std::int32_t height,
                                             std::span<const GridCell> cells) {
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires; the minimum wins over a smaller maximum.
  const std::int64_t w = std::clamp(width, grid_spec.min_width, std::max(grid_spec.min_width, grid_spec.max_width));
  const std::int64_t h = std::clamp(height, grid_spec.min_height, std::max(grid_spec.min_height, grid_spec.max_height));

  std::int32_t columns = grid_spec.max_columns;
  std::int32_t rows = grid_spec.max_rows;
  if (columns <= 0) {
    columns = 0;
    for (const GridCell& c : cells) columns = std::max(columns, c.column + c.column_span);
  }
  if (rows <= 0) {
    rows = 0;
    for (const GridCell& c : cells) rows = std::max(rows, c.row + c.row_span);
  }

  const Margins& m = grid_spec.margins;
  const std::int64_t s = grid_spec.spacing;
  // Every track carries the spacing on both of its sides, hence twice per column, and neighbouring
  // tracks end up two spacings apart.
  const std::int64_t fixed_w = std::int64_t{m.left} + m.right + std::int64_t{columns} * 2 * s;
  const std::int64_t fixed_h = std::int64_t{m.top} + m.bottom + std::int64_t{rows} * 2 * s;
  if (w < fixed_w || h < fixed_h) return std::nullopt;

  const std::vector<std::int64_t> col_w = share(w - fixed_w, columns);
  const std::vector<std::int64_t> row_h = share(h - fixed_h, rows);

  std::vector<Rect> placed;
  placed.reserve(cells.size());
  for (const GridCell& c : cells) {
    const std::int64_t x = m.left + s + std::int64_t{c.column} * 2 * s + track_sum(col_w, 0, c.column);
    const std::int64_t y = m.top + s + std::int64_t{c.row} * 2 * s + track_sum(row_h, 0, c.row);
    // A spanning cell also covers the gaps between its tracks. With 224 x 96 pixels, 7 x 3 tracks
    // and no spacing, each track is 32 x 32, so cell {3, 1, 3, 1} lands at (96, 32) with size 96 x
    // 32.
    const std::int64_t cw = track_sum(col_w, c.column, c.column_span) + (std::int64_t{c.column_span} - 1) * 2 * s;
    const std::int64_t ch = track_sum(row_h, c.row, c.row_span) + (std::int64_t{c.row_span} - 1) * 2 * s;
    placed.push_back(Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(cw),
                          static_cast<std::int32_t>(ch)});
  }
  return placed;
}

Point centre_on_monitor(const MonitorRect& monitor, std::int32_t width, std::int32_t height) {
  // Wrapping 32-bit differences, as the system's own signed arithmetic would give; C++
  // division already truncates toward zero.
  const auto diff = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
  };
  const auto add = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
  };
  // On a monitor from 0 to 1920, a width of 226 gives 1694 / 2 = 847; on one only 200 wide, -26 /
  // 2 = -13.
  const std::int32_t x = add(monitor.left, diff(diff(monitor.right, monitor.left), width) / 2);
  const std::int32_t y = add(monitor.top, diff(diff(monitor.bottom, monitor.top), height) / 2);
  return Point{x, y};
}

}  // namespace korvalin
