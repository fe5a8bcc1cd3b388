// The values a settings field may hold: the limits of the dialog field that
// edits it or, where no dialog limits it, the values that the record's
// invariants and the commands reading it allow. Every field has one. The
// dialogs bind their fields with these limits; Load Settings refuses a file
// with a value outside them, start-up brings such a value into them
// (SettingsFields.h), and Save Settings writes the record within them, so a
// file cannot hand the program a value that no dialog would take.
//
// The settings file has no header: its values are all that tells a settings
// file from any other file, so the wide limits of the kinds below are still
// limits (a flag is 0 or 1, a real is finite and of a size a measurement
// can have).
#pragma once

#include "core/numerics/FilterDispatch.h"

struct IntRange {
  int min;
  int max;
};

struct DoubleRange {
  double min;
  double max;
};

namespace settings_range {

inline constexpr int kAnyInt = 2147483647;

// --- kinds of fields ---
inline constexpr IntRange kFlag{0, 1};                      // check boxes
inline constexpr IntRange kSampleLevel{-kAnyInt - 1, kAnyInt};  // horizontal cursors, in sample units
inline constexpr IntRange kCount{0, 1000000000};            // iterations, points, segments, channels
inline constexpr IntRange kIndex{-1, kAnyInt};              // entries and series; -1: none
inline constexpr IntRange kKept{-1000000, 1000000};         // kept and stored, read by nothing
inline constexpr IntRange kSegmentAnswer{-1000000, 1000000};  // a segment asked for by a prompt
inline constexpr IntRange kMarkerSize{0, 1000};             // pixels
inline constexpr DoubleRange kMagnitude{-1e15, 1e15};       // currents, voltages, resistances, factors
inline constexpr DoubleRange kNonNegative{0.0, 1e15};       // widths, times, SDs, counts held as reals
inline constexpr DoubleRange kFrequency{0.0, 1e15};         // Hz; 0: none
inline constexpr DoubleRange kParameter{-1e100, 1e100};     // fit parameters and their start values

// --- limits of dialog fields ---
inline constexpr DoubleRange kDisplayGain{1e-15, 1e15};     // "Display Gain"
inline constexpr DoubleRange kLineFrequency{0.001, 1e6};    // "Line Frequency (Hz)"
inline constexpr IntRange kRelevantSegment{-2, 1000};   // "Relevant segment"
inline constexpr IntRange kNumberOfComponents{1, 12};   // "N Gauss", components of fits
inline constexpr IntRange kFilterOrder{1, 10};          // "Order"
inline constexpr IntRange kMaxFilterCoefficients{1, kMaxGaussianCoefficients};  // "Max no. of coeffs"
inline constexpr IntRange kPolyComponents{1, 8};        // "# components in poly fit"
inline constexpr IntRange kCyclesToSkip{0, 1000000};    // "Number of cycles to skip"
// "Offset X (left)" and "Offset X (right)"; together at most 1.
inline constexpr DoubleRange kOffsetX{0.0, 1.0};

// --- the record's invariants ---
inline constexpr DoubleRange kCursor{0.0, 1.0};  // fractions of the visible window
inline constexpr IntRange kActiveCursor{0, 4};
inline constexpr IntRange kActiveLevel{0, 1};
inline constexpr IntRange kViewType{0, 13};      // pages of the analysis pane
inline constexpr IntRange kCurrentChannel{0, kAnyInt};

// --- choices of radio groups and lists (their index) ---
inline constexpr IntRange kExportType{0, 12};
inline constexpr IntRange kSeriesFitFunction{0, 2};
inline constexpr IntRange kSeriesFitQuantity{0, 16};
inline constexpr IntRange kLeakOption{0, 1};
inline constexpr IntRange kImportColumnLayout{0, 2};
inline constexpr IntRange kRampExportUnit{0, 2};
inline constexpr IntRange kVarMeanCopyContent{0, 2};
inline constexpr IntRange kUseSDForIdealize{0, 1};
inline constexpr IntRange kGaussStartMode{0, 2};
inline constexpr IntRange kBinomialFitType{0, 2};
inline constexpr IntRange kFilterKind{0, 3};
inline constexpr IntRange kLinearLeakEntries{0, 7};
inline constexpr IntRange kFilteredFitFilterType{0, 2};  // 3 and 4 are not implemented
inline constexpr IntRange kSingleColumnSource{0, 1};
inline constexpr IntRange kFilteredFitFunction{0, 1};
inline constexpr IntRange kRsCmMethod{0, 1};
inline constexpr IntRange kStartProbabilities{0, 2};
inline constexpr IntRange kIdealizeGreenOnly{0, 1};
inline constexpr IntRange kGatingFitKind{0, 1};  // "Direct IV", "Tail"

// --- what the commands that read a field accept ---
inline constexpr IntRange kSpectrumHalfLength{1, 262144};  // FFT of 2 .. 524288 points
inline constexpr IntRange kCorrelationCount{1, kAnyInt};
inline constexpr IntRange kMinEventTime{1, kAnyInt};       // "min points must be > 0"
inline constexpr IntRange kStretchExcludePoints{0, kAnyInt};
inline constexpr IntRange kNumberOfExponentials{1, kAnyInt};
inline constexpr IntRange kAbfChannel{1, kAnyInt};         // 1 = the first channel
inline constexpr DoubleRange kPercent{0.0, 100.0};         // "Calculate mean from (in %)", "to (in %)"
inline constexpr DoubleRange kProbability{0.0, 1.0};       // binomial p, p2

}  // namespace settings_range
