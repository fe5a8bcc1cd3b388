// What the result slots of an entry hold, and the cursor measurements that
// the tree pane computes for the selection: the x value, the mean and
// variance between the green cursors (optionally minus the mean between the
// red ones), the peak between the green cursors and the distance of the two
// horizontal cursors. Fits and analyses write the other slots.
#pragma once

class CVudDoc;
class VudSettings;

namespace entry_result {
inline constexpr int kXValue = 0;             // Recording::GetXValue of the entry
inline constexpr int kMean = 1;               // green-cursor mean (minus the red-cursor mean with ZeroSubtract)
inline constexpr int kVariance = 2;           // green-cursor variance
inline constexpr int kFitInitial = 3;         // initial value of the last fit
inline constexpr int kIntegral = 4;
inline constexpr int kIMaxAbsFit = 5;         // "IMax (absolute) (from fit)"
inline constexpr int kIMaxPositiveFit = 6;
inline constexpr int kIMinFit = 7;
inline constexpr int kIMaxAbsData = 8;        // "IMax from data (absolute)"
inline constexpr int kTMaxFit = 9;            // "tmax (from fit)"
inline constexpr int kSpecialI = 10;          // "Special I"
inline constexpr int kCm = 11;                // "Cm"
inline constexpr int kCursorMeasure = 12;     // (Level[1] - Level[0]) x scale
inline constexpr int kParameterCount = 13;    // EntryResults::parameterCount
inline constexpr int kFirstTau = 14;          // "Fast Tau"; 15 "Slow Tau", 16 "Very SlowTau"
inline constexpr int kMaxTaus = 30;
inline constexpr int kFirstCoefficient = 44;  // coefficient 0, "steady state (i.e. coeff0)"
inline constexpr int kLastCoefficient = 104;
inline constexpr int kErev = 105;             // "Erev"
inline constexpr int kRs = 106;               // "Rs" in ohm; > 0 is a fitted value
inline constexpr int kRm = 107;               // "Rm"
inline constexpr int kFinalFitValue = 108;    // "Final fit value"
}  // namespace entry_result

// Slots 0, 1, 2, 8 and 12 of entry e of series s, with the cursors, levels
// and x-value choice of `settings`. Every other slot stays. Nothing for an
// entry or series outside the recording.
void ComputeEntryResults(CVudDoc& doc, const VudSettings& settings, int entry, int series);
// Every entry of the series, in order.
void ComputeSeriesResults(CVudDoc& doc, const VudSettings& settings, int series);
// Entries first..last of the series (those in the recording), in order: a
// table or fit over a range needs the entries that were never shown.
void ComputeRangeResults(CVudDoc& doc, const VudSettings& settings, int first, int last, int series);
// The document's selection: the selected series' entries, or the selected
// entry; nothing for the root or no selection.
void ComputeSelectionResults(CVudDoc& doc, const VudSettings& settings);
