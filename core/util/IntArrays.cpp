/*
 * Copies blocks of 32-bit integers and reduces them to a mean, maximum or minimum; a null pointer
 * or a count below one copies nothing or yields 0.
 */
#include "core/util/IntArrays.h"

#include <algorithm>

void CopyInts(const std::int32_t* src, std::int32_t* dst, int n) {
  if (n <= 0 || src == nullptr || dst == nullptr) return;
  std::copy(src, src + n, dst);
}

int MeanOfInts(const std::int32_t* values, int n) {
  if (n <= 0 || values == nullptr) return 0;
  // A floating sum cannot overflow as an int sum would; the cast then drops the fraction, so -3
  // and -4 give -3.
  long double sum = 0;
  for (int i = 0; i < n; ++i) sum += values[i];
  return static_cast<int>(sum / n);
}

int MaxOfInts(const std::int32_t* values, int n) {
  if (n <= 0 || values == nullptr) return 0;
  return *std::max_element(values, values + n);
}

int MinOfInts(const std::int32_t* values, int n) {
  if (n <= 0 || values == nullptr) return 0;
  return *std::min_element(values, values + n);
}
