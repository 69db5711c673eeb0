/*
 * Sets how many entries are digested ahead in one batch, and orders work largest first. The width
 * doubles after a batch during which no change was reported, and halves when a change wastes
 * digests already computed, staying between 1 and the widest.
 */
#include "installer/digest_batches.h"

#include <algorithm>
#include <numeric>

namespace korvalin {

DigestBatches::DigestBatches(std::size_t count, std::size_t first_width, std::size_t widest, bool have_survey)
    : count_(count),
      widest_(std::max<std::size_t>(widest, 1)),
      width_(std::clamp<std::size_t>(first_width, 1, widest_)),
      surveyed_(have_survey) {}

DigestBatch DigestBatches::next_batch(std::size_t i) {
  if (started_ && !changed_) width_ = std::min(width_ * 2, widest_);
  started_ = true;
  changed_ = false;
  first_ = i;
  last_ = current_end_ = std::min(count_, i + width_);
  return {first_, last_, surveyed_};
}

void DigestBatches::changed_from(std::size_t i) {
  // One change retires the survey for good, since it describes the folder as it was before.
  surveyed_ = false;
  changed_ = true;
  if (i >= current_end_ || i < first_) return;
  // Digests computed and now unused: the next batches are narrower.
  if (i < last_) width_ = std::max<std::size_t>(width_ / 2, 1);
  // With batch 0 to 8, a change at 3 ends it there and leaves width 4.
  current_end_ = i;
}

std::vector<std::size_t> largest_first(std::span<const std::size_t> sizes) {
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b] || (sizes[a] == sizes[b] && a < b); });
  return order;
}

}  // namespace korvalin
