#include "installer/digest_batches.h"

#include <numeric>

namespace korvalin {

std::vector<std::size_t> largest_first(std::span<const std::size_t> sizes) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b] || (sizes[a] == sizes[b] && a < b); });
  return order;
}

}  // namespace korvalin
