// Two-byte sample formats hold -32768..32767. Exports to them never cut a
// sample to its low 16 bits: the raw export refuses values outside that
// range, and the formats with a scale in their header divide every value
// by the smallest whole k that brings all of them in range and multiply the
// header's scale by k.
#pragma once

#include <cstdint>

#include "formats/exports/TraceSelection.h"

inline bool FitsSixteenBits(std::int64_t v) { return v >= -32768 && v <= 32767; }

// v / k rounded to the nearest whole number, halves away from zero.
std::int64_t DivideRounded(std::int64_t v, std::int64_t k);

// The smallest k >= 1 for which every value of the span, divided by k and
// rounded, lies in -32768..32767.
std::int64_t SixteenBitDivisor(const ValueSpan& span);
