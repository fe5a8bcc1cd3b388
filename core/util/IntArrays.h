// Integer array helpers of the clipboard, editing and filter code.
#pragma once

#include <cstdint>

void CopyInts(const std::int32_t* src, std::int32_t* dst, int n);
// The mean truncated toward zero (0 for n <= 0).
int MeanOfInts(const std::int32_t* values, int n);
// 0 for n <= 0.
int MaxOfInts(const std::int32_t* values, int n);
int MinOfInts(const std::int32_t* values, int n);
