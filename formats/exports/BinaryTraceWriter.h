// The raw binary export: the traces of the selection one after the other,
// no header and nothing between them, little-endian. Code 8 writes the
// integer samples as 2 bytes each; codes 9, 10 and 11 the scaled samples as
// doubles in A, uA and pA. Each entry gives the samples of its
// TraceSelection::EntryRange, with the leak added as the selection says.
#pragma once

#include <optional>
#include <string>

#include "formats/exports/ExportFile.h"
#include "formats/exports/StopPoll.h"
#include "formats/exports/TraceSelection.h"

inline constexpr int kBinaryTwoBytes = 8;
inline constexpr int kBinaryDoubleA = 9;
inline constexpr int kBinaryDoubleMicroA = 10;
inline constexpr int kBinaryDoublePicoA = 11;

// Why the selection cannot be written in `code` (a code 8 value outside
// -32768..32767), or nothing when it can.
std::optional<std::string> BinaryTracesRefusal(const TraceSelection& selection, int code);

// STOP is polled per value; what was written before it stays.
ExportEnd WriteBinaryTraces(const TraceSelection& selection, int code, ExportFile& out, StopPoll& stop);
