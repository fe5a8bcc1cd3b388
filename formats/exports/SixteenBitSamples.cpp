#include "formats/exports/SixteenBitSamples.h"

#include <algorithm>

std::int64_t DivideRounded(std::int64_t v, std::int64_t k) {
  if (v < 0) return -DivideRounded(-v, k);
  return (2 * v + k) / (2 * k);
}

namespace {

// Smallest k with DivideRounded(m, k) <= limit, for m > limit >= 0.
std::int64_t DivisorFor(std::int64_t m, std::int64_t limit) {
  // round(m / k) <= limit  <=>  m / k < limit + 1/2  <=>  k > 2m / (2 limit + 1).
  std::int64_t k = 2 * m / (2 * limit + 1) + 1;
  while (k > 1 && DivideRounded(m, k - 1) <= limit) --k;
  while (DivideRounded(m, k) > limit) ++k;
  return k;
}

}  // namespace

std::int64_t SixteenBitDivisor(const ValueSpan& span) {
  if (!span.any) return 1;
  std::int64_t k = 1;
  if (span.max > 32767) k = std::max(k, DivisorFor(span.max, 32767));
  if (span.min < -32768) k = std::max(k, DivisorFor(-span.min, 32768));
  return k;
}
