// Command ids of leak subtraction: from another series or the trace
// clipboard, linear (ohmic) leak by stimulus segments, baselines and
// envelope corrections, fitted and filtered-exponential leak, and the
// protocol-specific subtractions of the SCN menu.
#pragma once

namespace leak_command {
inline constexpr int kSeriesMinusSeries = 34155;          // "&Leak Subtraction/Series - Series"
inline constexpr int kSubtractScaledBufferTrace = 34156;  // ".../subtract single scaled buffer trace\tF4"
inline constexpr int kSubtractBufferByRelSegment = 34157;  // ".../Subtract scaled trace from buffer according to rel. seg."
inline constexpr int kAverageAndSubtractLeak = 34158;     // ".../Average and subtract leak\tShift+M"
inline constexpr int kLeakSeg0Erev0 = 34161;              // ".../Segment=&0; EREV=0\tShift+0"
inline constexpr int kLinearLeakFromCoefficients = 34162;  // ".../Subtract linear leak using coefficients (in Amp)"
inline constexpr int kLinearLeakFromIV = 34163;           // ".../Subtract linear leak - from IV\tShift+I"
inline constexpr int kSubtractBaseline = 34164;           // ".../Subtract Baseline\tCtrl+B"
inline constexpr int kSubtractBaselineEnvelope = 34165;   // ".../envelope/Subtract baseline envelope"
inline constexpr int kSubtractOneOfEnvelope = 34166;      // ".../envelope/Subtract 1 of envelope"
inline constexpr int kAdjustIHold = 34167;                // ".../Adjust IHold to not p/4 subtracted value"
inline constexpr int kFitGaussiansSubtractBaseline = 34168;  // ".../Fit Gaussians - and subtract baseline"
inline constexpr int kUseLastLeakTraceFitted = 34171;     // ".../Use last leak trace - fitted - for all"
inline constexpr int kLeakSeg0Erev0Offset = 34182;        // ".../rarely used/Seg=0, EREV=0;  including offset"
inline constexpr int kLeakFromSegment = 34183;            // ".../rarely used/Subtract leak based on baseline (segments)"
inline constexpr int kLeakFromSegmentOffset = 34184;      // ".../rarely used/Sub leak based on segments including offset"
inline constexpr int kSubtractFilteredExp = 34185;        // ".../rarely used/Subtract Filtered E&xp\tALT+J"
inline constexpr int kFilterExpAndSubtract = 34186;       // ".../rarely used/Filter Exp &and subtract\tK"
}  // namespace leak_command

namespace scn_command {
inline constexpr int kTenPulseOverlayEnvelope = 34127;  // "Eve&n More Analysis/Tesk Overlay Envelope"
inline constexpr int kSsi = 34128;                      // "Eve&n More Analysis/SCN/ssi"
inline constexpr int kRfi = 34129;
inline constexpr int kSssi = 34130;
inline constexpr int kRfi2 = 34131;
inline constexpr int kBis10 = 34132;
inline constexpr int kBis10B = 34133;
inline constexpr int kOnsetCsi = 34134;
inline constexpr int kNewSssi = 34135;
inline constexpr int kNewOnsetSlowInact = 34136;
inline constexpr int kNewRecoverySlowInact = 34137;
inline constexpr int kOnsetSlowInact = 34138;
inline constexpr int kSubtractLeakSingles = 34140;
inline constexpr int kRsi = 34141;
inline constexpr int kOnsetSlowInactEqualSampleT = 34142;
inline constexpr int kAccumulatedRecovery = 34143;
}  // namespace scn_command
