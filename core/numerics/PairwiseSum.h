// Sums of long traces in double precision: halves summed separately and then
// added (pairwise summation), the pieces of at most kPairwiseLeaf values in
// eight interleaved partial sums that run as vector adds. The rounding error
// grows with the logarithm of the length instead of the length, and no value
// is stored on the way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace numerics {

inline constexpr std::size_t kPairwiseLeaf = 1024;

// The sum of (a[i] + b[i]) x scale for i in [0, n); b may be null (0).
double ScaledPairwiseSum(const std::int32_t* a, const std::int32_t* b, std::size_t n, double scale);

}  // namespace numerics
