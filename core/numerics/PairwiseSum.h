// Sums of long sequences in double precision: halves summed separately and
// then added (pairwise summation), the pieces of at most kLeaf values in
// eight interleaved partial sums that the compiler turns into vector adds.
// The rounding error grows with the logarithm of the length instead of the
// length, and no value is stored on the way.
#pragma once

#include <cstddef>

namespace numerics {

inline constexpr std::size_t kPairwiseLeaf = 1024;

// The sum of value(i) for i in [first, end).
template <typename Value>
double PairwiseSum(std::size_t first, std::size_t end, const Value& value) {
  if (end <= first) return 0.0;
  if (end - first > kPairwiseLeaf) {
    // Halves at a multiple of the leaf keep the leaves whole.
    const std::size_t half = first + (end - first + kPairwiseLeaf) / (2 * kPairwiseLeaf) * kPairwiseLeaf;
    return PairwiseSum(first, half, value) + PairwiseSum(half, end, value);
  }
  double lanes[8] = {};
  std::size_t i = first;
  for (; i + 8 <= end; i += 8)
    for (std::size_t k = 0; k < 8; ++k) lanes[k] += value(i + k);
  double rest = 0.0;
  for (; i < end; ++i) rest += value(i);
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])) + rest;
}

}  // namespace numerics
