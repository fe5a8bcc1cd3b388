// The raw binary export: the traces of the selection one after the other,
// no header and nothing between them, little-endian. Code 8 writes the
// samples as 2 bytes each, on the 16-bit grid their range needs
// (SixteenBitGrid); codes 9, 10 and 11 the scaled samples as doubles in A,
// uA and pA. Each entry gives the samples of its TraceSelection::EntryRange,
// with the leak added as the selection says.
#pragma once

#include "formats/exports/ExportFile.h"
#include "formats/exports/SixteenBitSamples.h"
#include "formats/exports/StopPoll.h"
#include "formats/exports/TraceSelection.h"

inline constexpr int kBinaryTwoBytes = 8;
inline constexpr int kBinaryDoubleA = 9;
inline constexpr int kBinaryDoubleMicroA = 10;
inline constexpr int kBinaryDoublePicoA = 11;

// STOP is polled per value; what was written before it stays. `grid`
// (SixteenBitGridOf the selection) is used by code 8 only.
ExportEnd WriteBinaryTraces(const TraceSelection& selection, int code, const SixteenBitGrid& grid, ExportFile& out,
                            StopPoll& stop);
