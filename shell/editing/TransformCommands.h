// Command ids of the trace transforms (filters, resampling, arithmetic,
// peaks) and of the leak-trace, P/n and baseline-point commands.
#pragma once

namespace transform_command {
inline constexpr int kFilter = 34025;                  // "&Edit/&Filter\tF12"
inline constexpr int kFilterWholeFile = 34026;         // "&Edit/Filter whole file\tCtrl+F12"
inline constexpr int kFilterBessel = 34027;            // "&Edit/Filter Bessel"
inline constexpr int kUndersample = 34028;             // "&Edit/Undersamp&le\tF10"
inline constexpr int kUndersampleAverage = 34029;      // "&Edit/Undersample and Avera&ge"
inline constexpr int kUndersampleWholeFile = 34030;    // "&Edit/Undersample whole file\tCtrl+F10"
inline constexpr int kReverseTime = 34031;             // "&Edit/Re&verse Time\tShift+T"
inline constexpr int kEqualizeGain = 34032;            // "&Edit/Equalize gain for all series"
inline constexpr int kZeroPositiveCurrents = 34033;    // "&Edit/Zero positive currents\tCtrl+6"
inline constexpr int kSubtractFit = 34034;             // "&Edit/Su&btract Fit"
inline constexpr int kFilterDft = 34040;               // "&Edit/rarely used/Filter DFT"
inline constexpr int kFilterAfterSubtractFit = 34041;  // "&Edit/rarely used/Filter After Subtract Fit"
inline constexpr int kAddWhiteNoise = 34042;           // "&Edit/rarely used/Add White Noise"
inline constexpr int kSubtractFitMinusI0 = 34043;      // "&Edit/rarely used/Subtract (Fit - I&0)"
inline constexpr int kAdd2Traces = 34044;              // "&Edit/rarely used/Add &2 Traces"
inline constexpr int kScaleTrace = 34092;              // "&MoreAnalysis/&ScaleTrace"
inline constexpr int kScaleWholeFile = 34093;          // "&MoreAnalysis/Scale whole file"
inline constexpr int kScaleTails = 34094;              // "&MoreAnalysis/Scale &Tails"
inline constexpr int kGetPeaks = 34097;                // "&MoreAnalysis/Get Peaks"
inline constexpr int kOverlayEnvelope = 34124;         // "Eve&n More Analysis/&Overlay envelope"
inline constexpr int kMultiplyI0OverMean = 34151;      // ".../Multilply with I0 and divide by mean\tU"
inline constexpr int kAddTenMsStretches = 34225;       // "Edit 2/Add 10 ms stretches"
inline constexpr int kNumberOfBaselinePoints = 33226;  // "&File/Export Analysis/Number Of Baseline Points"
}  // namespace transform_command

namespace leak_trace_command {
inline constexpr int kDiscardLeak = 34036;             // "&Edit/&Discard leak\tShift+D"
inline constexpr int kSwapDataLeak = 34037;            // "&Edit/Swap Data - Leak"
inline constexpr int kCopyDataWithoutLeak = 34038;     // "&Edit/Copy data without leak"
inline constexpr int kExtractLeakAsTraces = 34098;     // "&MoreAnalysis/Extract Leak as Traces"
inline constexpr int kAddSecondHalf = 34159;           // "&Leak Subtraction/Add second half"
inline constexpr int kSubtractPnFlanking = 34160;      // "&Leak Subtraction/Subtract P/4 using flanking entries"
inline constexpr int kCalculateBaseline = 34169;       // "&Leak Subtraction/Calculate Baseline from baselinepoints"
inline constexpr int kDeleteAllBaselinePoints = 34170;  // "&Leak Subtraction/Delete all baseline points"
inline constexpr int kSubtractSelectedRecords = 34181;  // "&Leak Subtraction/rarely used/Subtract selected recs"
}  // namespace leak_trace_command
