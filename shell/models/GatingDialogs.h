// The three dialogs of the gating cell: 210 (the single-family fit, which
// can also only take the parameters), 211 (adding a recorded family as the
// IV or the tail set) and 212 (the combined IV and tail fit, in model mode
// for the Markov fit). Each edits a copy of the cell; the command copies it
// back when the dialog closes with a result that takes the values.
#pragma once

#include "models/gating/GatingCell.h"
#include "platform/Dialog.h"

// Edits and "Fit" boxes shared by the three dialogs.
namespace gating_controls {
inline constexpr int kRs = 2101, kFitRs = 2102, kRm = 2103, kFitRm = 2104, kCm = 2105, kFitCm = 2106;
inline constexpr int kVHold = 2110, kVTest = 2111, kTTest = 2112, kDt = 2113, kDeltaV = 2114, kNPulses = 2115;
inline constexpr int kAlpha0 = 2120, kFitAlpha0 = 2121, kBeta0 = 2122, kFitBeta0 = 2123;
inline constexpr int kZTotal = 2124, kFitZTotal = 2125, kZAlpha = 2126, kFitZAlpha = 2127;
inline constexpr int kQMax = 2130, kFitQMax = 2131;
inline constexpr int kZK = 2132, kFitZK = 2133, kK = 2134, kFitK = 2135, kUseK = 2136;
inline constexpr int kDirectIV = 2140, kTail = 2141, kNotYet1 = 2142, kNotYet2 = 2143, kNotYet3 = 2144;
inline constexpr int kLeak = 2150, kVHoldLeak = 2151, kVTestLeak = 2152;
inline constexpr int kMaxIterations = 2160, kStepSize = 2161, kBestSD = 2162;
inline constexpr int kGetParams = 2170;
inline constexpr int kFitNow = 2171;
// The tail set's cell in dialog 212.
inline constexpr int kTailRs = 2181, kTailFitRs = 2182, kTailRm = 2183, kTailFitRm = 2184, kTailCm = 2185,
                     kTailFitCm = 2186;
}  // namespace gating_controls

// Dialog 210: closes with kResultTakeParams (Enter, "Take Params, but
// dont'fit now"), kResultCancel (Escape) or kResultFitNow ("Fit now").
class DiagGatingCharge : public platform::Dialog {
 public:
  static constexpr int kResourceId = 210;
  static constexpr int kResultTakeParams = 1;
  static constexpr int kResultCancel = 2;
  static constexpr int kResultFitNow = 3;

  // `coefficients`: the eight values alpha0, beta0, zTotal, zAlpha, qMax,
  // Rs, Rm, Cm of "Get Params from Coeffs", or null.
  DiagGatingCharge(const GatingCell& cell, const double* coefficients);

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(int id) override;

  GatingCell cell;

 private:
  bool TakeOver();
  const double* coefficients_;
};

// Dialog 211 "Add traces to gating cell".
class DiagAddTracesToGatingCell : public platform::Dialog {
 public:
  static constexpr int kResourceId = 211;
  explicit DiagAddTracesToGatingCell(const GatingCell& cell);
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  GatingCell cell;
};

// Dialog 212 "IV and Tail - Gating cell".
class DiagIVAndTailGating : public platform::Dialog {
 public:
  static constexpr int kResourceId = 212;
  DiagIVAndTailGating(const GatingCell& cell, bool modelMode);
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  GatingCell cell;

 private:
  bool modelMode_;
};
