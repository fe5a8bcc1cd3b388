// Which vector instructions the hot loops of the filters and the FFT may use.
// Each such loop is written once with GCC vector types and compiled for every
// level; the level is chosen once per process from what the processor offers.
// Every level does the same arithmetic in the same order, so all of them give
// the same bits.
#pragma once

namespace numerics {

enum class SimdLevel { Base = 0, Avx2 = 1, Avx512 = 2 };

// The level in force: the best the processor supports, unless a test forced another.
SimdLevel CurrentSimdLevel();

// Caps the level (tests run every path this way); a level the processor lacks
// is lowered to the best it has.
void ForceSimdLevel(SimdLevel level);

// Back to the processor's best level.
void ResetSimdLevel();

}  // namespace numerics
