#include "core/numerics/PairwiseSum.h"

#include <cstring>

namespace numerics {

namespace {

constexpr std::size_t kLanes = 8;
typedef std::int32_t Ints __attribute__((vector_size(kLanes * sizeof(std::int32_t))));
typedef double Doubles __attribute__((vector_size(kLanes * sizeof(double))));

// One piece of at most kPairwiseLeaf values, with the processor's widest
// vectors. Each value is rounded once (the product) and then added, on every
// path: this file is compiled without fused multiply-add (CMakeLists.txt).
__attribute__((target_clones("avx512f", "avx2", "default"))) double Leaf(const std::int32_t* a,
                                                                         const std::int32_t* b, std::size_t n,
                                                                         double scale) {
  Doubles lanes = {};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    Ints x;
    std::memcpy(&x, a + i, sizeof x);
    Doubles v = __builtin_convertvector(x, Doubles);
    if (b) {
      Ints y;
      std::memcpy(&y, b + i, sizeof y);
      v += __builtin_convertvector(y, Doubles);
    }
    lanes += v * scale;
  }
  double rest = 0.0;
  for (; i < n; ++i) rest += (static_cast<double>(a[i]) + (b ? b[i] : 0)) * scale;
  return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7])) + rest;
}

}  // namespace

double ScaledPairwiseSum(const std::int32_t* a, const std::int32_t* b, std::size_t n, double scale) {
  if (n <= kPairwiseLeaf) return Leaf(a, b, n, scale);
  // Halves at a multiple of the leaf keep the leaves whole.
  const std::size_t half = (n + kPairwiseLeaf) / (2 * kPairwiseLeaf) * kPairwiseLeaf;
  return ScaledPairwiseSum(a, b, half, scale) + ScaledPairwiseSum(a + half, b ? b + half : nullptr, n - half, scale);
}

}  // namespace numerics
