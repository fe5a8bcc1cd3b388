#include "core/recording/SampleSummary.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::size_t kFanOut = SampleSummary::kFanOut;

// Smallest of low[a, b) and largest of high[a, b) folded into the running
// extremes. Written for the vectoriser; the processor's widest integer
// min/max is picked at load time.
__attribute__((target_clones("avx512f", "avx2", "default"))) void Fold(const std::int32_t* low,
                                                                          const std::int32_t* high, std::size_t a,
                                                                          std::size_t b, std::int32_t& lo,
                                                                          std::int32_t& hi) {
  std::int32_t l = lo;
  std::int32_t h = hi;
  for (std::size_t i = a; i < b; ++i) l = std::min(l, low[i]);
  for (std::size_t i = a; i < b; ++i) h = std::max(h, high[i]);
  lo = l;
  hi = h;
}

// One level from the one below: block j covers below[j F, (j + 1) F), the
// last block what is left.
void Reduce(const std::int32_t* low, const std::int32_t* high, std::size_t count, std::vector<std::int32_t>& outLow,
            std::vector<std::int32_t>& outHigh) {
  const std::size_t blocks = (count + kFanOut - 1) / kFanOut;
  outLow.resize(blocks);
  outHigh.resize(blocks);
  for (std::size_t j = 0; j < blocks; ++j) {
    std::int32_t l = std::numeric_limits<std::int32_t>::max();
    std::int32_t h = std::numeric_limits<std::int32_t>::min();
    Fold(low, high, j * kFanOut, std::min(count, (j + 1) * kFanOut), l, h);
    outLow[j] = l;
    outHigh[j] = h;
  }
}

}  // namespace

SampleSummary::SampleSummary(std::span<const std::int32_t> samples) : count_(samples.size()) {
  // A level is only worth having when a query can use two of its blocks.
  const std::int32_t* low = samples.data();
  const std::int32_t* high = samples.data();
  std::size_t count = count_;
  while (count >= 2 * kFanOut) {
    Level& level = levels_.emplace_back();
    Reduce(low, high, count, level.low, level.high);
    low = level.low.data();
    high = level.high.data();
    count = level.low.size();
  }
}

void SampleSummary::Extremes(const std::int32_t* samples, std::size_t first, std::size_t end, std::int32_t& low,
                             std::int32_t& high) const {
  low = std::numeric_limits<std::int32_t>::max();
  high = std::numeric_limits<std::int32_t>::min();
  // [a, b) runs over the elements of one level, from the samples upwards:
  // the ends that do not fill a block of the next level are read here, the
  // whole blocks between them on the next level.
  const std::int32_t* lows = samples;
  const std::int32_t* highs = samples;
  std::size_t a = first;
  std::size_t b = std::min(end, count_);
  for (const Level& level : levels_) {
    if (a >= b || b - a < 2 * kFanOut) break;
    const std::size_t up = (a + kFanOut - 1) / kFanOut;
    const std::size_t down = b / kFanOut;
    Fold(lows, highs, a, up * kFanOut, low, high);
    Fold(lows, highs, down * kFanOut, b, low, high);
    lows = level.low.data();
    highs = level.high.data();
    a = up;
    b = down;
  }
  if (a < b) Fold(lows, highs, a, b, low, high);
}

const SampleSummary& SampleSummaryCache::Get(std::span<const std::int32_t> samples) const {
  if (!summary_ || summary_->SampleCount() != samples.size()) summary_ = std::make_shared<const SampleSummary>(samples);
  return *summary_;
}
