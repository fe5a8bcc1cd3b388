#include "core/numerics/SimdLevel.h"

namespace numerics {

namespace {

SimdLevel DetectedLevel() {
  static const SimdLevel detected = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return SimdLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
    return SimdLevel::Base;
  }();
  return detected;
}

// The one place that holds the level in force (main thread only, like the
// rest of the numerics state).
SimdLevel gForcedLevel = SimdLevel::Avx512;

}  // namespace

SimdLevel CurrentSimdLevel() {
  const SimdLevel best = DetectedLevel();
  return static_cast<int>(gForcedLevel) < static_cast<int>(best) ? gForcedLevel : best;
}

void ForceSimdLevel(SimdLevel level) { gForcedLevel = level; }

void ResetSimdLevel() { gForcedLevel = SimdLevel::Avx512; }

}  // namespace numerics
