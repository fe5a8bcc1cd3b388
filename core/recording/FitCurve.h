// The fitted or idealised trace of one entry, in sample units of the
// entry's current channel, starting at sample `start` of the entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What `present` holds: 0 no curve, else what kind of curve. Every kind
// is "present" (nonzero) to every reader; the analysis pane shows the
// results of a fit only beside a fitted curve, and reads the results of
// the two products by their own layout rather than as a sum of
// exponentials. The kind is saved with the curve.
inline constexpr std::int16_t kFitCurveFitted = 1;
inline constexpr std::int16_t kFitCurveIdealised = 2;
// amp (1 + d exp(-t/tauA)) (1 + e exp(-t/tauB)): tauA, tauB in slots 14
// and 15, amp, d, e in 44..46.
inline constexpr std::int16_t kFitCurveProduct = 3;
// A0 (1 - A1 exp(-t/A2))^2 (1 + A3 exp(-t/A4)): A0..A4 in slots 44..48.
inline constexpr std::int16_t kFitCurveSpecialProduct = 4;
// The one exponential of "Get Rs / Cm from step response", with the Cm
// (F), Rs and Rm (ohm) it gave in slots 11, 106 and 107.
inline constexpr std::int16_t kFitCurveStepResponse = 5;
// A sum of exponentials seen through a filter (Filtered Exp, the RC fit):
// slots as kFitCurveFitted, but no initial value (the curve begins at the
// baseline, and the response at a fitted sample).
inline constexpr std::int16_t kFitCurveFiltered = 6;
// A fit of the parameter array (the user's function, the slow component
// of a sodium current): A[0..] in slots 44.. with their count in
// EntryResults::parameterCount.
inline constexpr std::int16_t kFitCurveParameters = 7;
// Fit Polynomial: the coefficients of t^k (t in s from the middle of the
// curve) in slots 44.. with their count in EntryResults::parameterCount,
// the curve's length after them.
inline constexpr std::int16_t kFitCurvePolynomial = 8;
// A curve whose values no fit of the entry's results made: pasted as a
// fit, a baseline from marked points, a gating cell's family (whose
// results the first entry alone holds). The entry's slots say nothing of
// it.
inline constexpr std::int16_t kFitCurveWithoutResults = 9;

struct FitCurve {
  std::int16_t present = 0;
  std::int32_t start = 0;
  std::vector<std::int32_t> values;  // the count is values.size()
  // The line shown beside the fit's results when the fit that made the
  // curve did not converge; empty otherwise. It lives with the document
  // and is not part of the file, so two curves compare without it.
  std::string warning;
  // Where a fit's figures lie among the values: its fitted points,
  // fittedCount of them from index fittedFirst (0 where not known, as for
  // a curve read from a file), and the points its IMax and IMin were read
  // at. Like the warning, they live with the document.
  std::int32_t fittedFirst = 0;
  std::int32_t fittedCount = 0;
  std::int32_t peakAt = 0;
  std::int32_t lowestAt = 0;
  // The point the fit's initial value was given at: the first, unless the
  // model is too large to hold there.
  std::int32_t initialAt = 0;

  int Count() const { return static_cast<int>(values.size()); }
  // How many points value i lies before the fitted points (negative) or
  // after them (positive); 0 inside them, or where they are not known.
  int BeyondFitted(int i) const {
    if (fittedCount <= 0) return 0;
    if (i < fittedFirst) return i - fittedFirst;
    const int lastFitted = fittedFirst + fittedCount - 1;
    return i > lastFitted ? i - lastFitted : 0;
  }
  bool Idealised() const { return present == kFitCurveIdealised; }

  bool operator==(const FitCurve& other) const {
    return present == other.present && start == other.start && values == other.values;
  }
};
