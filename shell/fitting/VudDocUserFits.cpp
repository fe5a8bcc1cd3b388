// Fits of one entry beside the exponentials: the user's function of the
// parameter array (directly, or through the recording filter, with or
// without the kinetic model's current as w[0]) and the polynomial.
//
// Every check comes before the entry is touched, so a refused fit leaves
// the fit curve and the results as they were.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/expression/FunctionParser.h"
#include "core/settings/VudSettings.h"
#include "fitting/CurveValue.h"
#include "fitting/FitLoop.h"
#include "fitting/PolynomialTraceFit.h"
#include "fitting/UserFunctionFit.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/App.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/VudDoc.h"
#include "shell/fitting/PlatformFitLoopIo.h"

namespace {

constexpr int kValueAtZeroSlot = 3;
constexpr int kFirstTauSlot = 14;
constexpr int kFirstCoefficientSlot = 44;
// Slots 44..104 hold at most this many fitted parameters.
constexpr int kMaxStoredParameters = 61;

// The time constants and coefficients of an earlier fit are none of this
// fit's results.
void ClearParameterSlots(EntryResults& r) {
  // Covers slots 14 to 104 (44 + 61 - 1) in one sweep. Slot 3 lies outside it, so both fits write
  // that one themselves.
  for (int i = kFirstTauSlot; i < kFirstCoefficientSlot + kMaxStoredParameters; ++i) r[i] = 0.0;
}

bool SpanInside(int start, int length, int points) {
  // The sum is taken in 64 bits so that a large start cannot overflow int. Start 90 with length 10
  // fits in 100 points, length 11 does not; an empty span is refused.
  return start >= 0 && length >= 1 && static_cast<long long>(start) + length <= points;
}

Model* KineticModel() {
  // The model stays the application's; the result is null when there is no application object, and
  // the caller has to test for that.
  CVudApp* app = TheApp();
  return app ? &app->model : nullptr;
}

}  // namespace

bool CVudDoc::FitUserFunction(int entry, int* cursors, int, int useGivenTree, int filtered, const ExprNode* tree) {
  if (entry < 0 || entry >= recording.GetEntryCount() || !cursors) return false;
  VudSettings& s = Settings();
  // Owns the tree parsed here until the function returns, because the setup and the fit only get a
  // raw pointer to it. A tree passed in remains the caller's.
  std::unique_ptr<ExprNode> parsed;
  if (!useGivenTree) {
    parsed = FunctionParser().Parse(s.UserFunction);
    tree = parsed.get();
  }
  if (!tree) {
    Sorry("Function not valid");
    return false;
  }

  const int channel = Channel();
  const int series = recording.FindSeriesOfEntry(entry);
  const Series& ser = recording.GetSeries(series);
  const int points = recording.GetEntry(entry).GetNumPoints(channel);
  UserFunctionFitSetup setup;
  setup.tree = tree;
  setup.filtered = filtered != 0;
  int curveStart = 0;
  if (setup.filtered) {
    // Everything is counted from cursor 0, where the curve starts. With cursors 100, 120, 150,
    // 400, 130 the curve has 301 points, the last 251 are fitted, the start is at 30 and may move
    // by 10.
    curveStart = cursors[0];
    setup.N = cursors[3] - cursors[0] + 1;
    setup.nFit = cursors[3] - cursors[2] + 1;
    setup.t0s = cursors[4] - cursors[0];
    setup.maxMove = std::abs(cursors[4] - cursors[1]);
    setup.fitStart = s.FitTimeZero != 0;
  } else {
    GetFitCurveSpan(cursors, &setup.layout, &setup.nFit, &setup.N, &curveStart);
  }
  // Has to precede the loop that reads N samples from curveStart. The bound on nFit also keeps N -
  // nFit, the first fitted point further down, from going negative.
  if (!SpanInside(curveStart, setup.N, points) || setup.nFit < 1 || setup.nFit > setup.N) {
    Sorry("The fit window does not lie inside the curve of the cursors. Nothing was fitted.");
    return false;
  }

  setup.dt = ser.SampleTime;
  const double scale = recording.GetSeriesScale(series, channel);
  const std::int32_t* samples = GetAnalysisSamples(entry, curveStart);
  setup.y.resize(static_cast<std::size_t>(setup.N));
  // The fit works in scaled values, so its curve is divided by the same factor again before it is
  // stored as sample values.
  for (int i = 0; i < setup.N; ++i) setup.y[static_cast<std::size_t>(i)] = scale * samples[i];
  setup.entryX = recording.GetXValue(entry, -1, series, {s.RelevantSegment, s.SegmentVoltageAxis != 0});
  setup.baseline = MeanBetweenPositions(entry, s.Cursor[0], s.Cursor[1], nullptr);
  setup.filterType = s.FilteredFitFilterType;
  setup.frequency = s.RCFilterFrequency;
  setup.besselOrder = s.FilterOrder;
  setup.digital = DigitalFilterOf(s);
  if (s.UseMarkov) {
    setup.model = KineticModel();
    if (!setup.model || !setup.model->IsReady()) {
      Sorry("Model not ready");
      return false;
    }
    setup.startProbabilities = s.StartProbabilities;
    // The holding voltage and the stimulus trace get the same factor of 1000, so the model sees
    // both in one unit.
    setup.holdingVoltage = ser.VHold * 1000.0;
    recording.GetStimulusTrace(entry, channel, setup.sweepVoltages);
    for (double& v : setup.sweepVoltages) v *= 1000.0;
    setup.curveStart = curveStart;
  }

  // The fitted points end the span but where the fit runs forward to the
  // blue cursor (layout 2); a filtered fit's end it.
  const bool lastPoints = setup.filtered || setup.layout != 2;
  // Taken before the setup is moved into the fit, after which its fields can't be relied on. With
  // N = 301 and nFit = 251 the fitted points begin at 50, in layout 2 at 0.
  const FittedPoints fittedPoints{lastPoints ? setup.N - setup.nFit : 0, setup.nFit};
  FitLoopIo io = LiveFitLoopIo(s);
  UserFunctionFit fit(s, std::move(setup), io);
  if (!fit.Refusal().empty()) {
    Sorry(fit.Refusal());
    return false;
  }
  const double value = fit.Run(s.MaxIter);
  lastFitError = value;

  const std::vector<double>& model = fit.Curve();
  FitCurve& curve = recording.GetFitCurve(entry);
  curve.present = kFitCurveParameters;
  curve.start = curveStart;
  curve.values.resize(model.size());
  for (std::size_t i = 0; i < model.size(); ++i) curve.values[i] = ClampedCurveValue(model[i] / scale);
  curve.warning = fit.EndWarning();
  EntryResults& r = recording.GetResults(entry);
  ClearParameterSlots(r);
  r[kValueAtZeroSlot] = model.empty() ? 0.0 : model.front();
  // The highest index decides the count, so unused parameters below it are stored as well: index 4
  // gives five values, in slots 44 to 48. The cap keeps the copy inside the slots cleared above.
  const int count = std::min(fit.HighestParameter() + 1, kMaxStoredParameters);
  r.parameterCount = static_cast<std::int16_t>(count);
  // Read only after Run, since the settings' parameter array is where the fitted values are taken
  // from.
  for (int i = 0; i < count; ++i) r[kFirstCoefficientSlot + i] = s.A[static_cast<std::size_t>(i)];
  if (filtered && s.MoveBlueCursor) {
    // The start index counts from the window's first sample, so cursor 0 is added before
    // converting it to a cursor position, which is held between 0 and 1.
    const double position = IndexToPosition(entry, series, cursors[0] + fit.StartIndex());
    s.Cursor[4] = std::clamp(position, 0.0, 1.0);
  }
  StoreFitResults(entry, model, fittedPoints);
  return true;
}

bool CVudDoc::FitPolynomial(int entry) {
  VudSettings& s = Settings();
  const int m = s.NumberOfComponents;
  // The upper bound protects the fixed-size coefficient array below.
  if (m < 1 || m > kMaxPolynomialCoefficients || entry < 0 || entry >= recording.GetEntryCount()) return false;
  platform::WaitCursor wait;
  int cursorIndex[5];
  CursorIndexes(entry, cursorIndex);
  int mode = 1, fitted = 0, length = 0, start = 0;
  GetFitCurveSpan(cursorIndex, &mode, &fitted, &length, &start);
  const int channel = Channel();
  if (!SpanInside(start, length, recording.GetEntry(entry).GetNumPoints(channel)) || fitted < 1) {
    Sorry("The fit window does not lie inside the curve of the cursors. Nothing was fitted.");
    return false;
  }
  const int series = recording.FindSeriesOfEntry(entry);
  const double interval = recording.GetSeries(series).SampleTime;
  const double scale = recording.GetSeriesScale(series, channel);

  std::vector<std::int32_t> values(static_cast<std::size_t>(length));
  std::vector<double> model(static_cast<std::size_t>(length));
  std::array<double, kMaxPolynomialCoefficients> coef{};
  // An empty string means success. The fit runs on unscaled samples, so the curve and the
  // coefficients are both multiplied by the scale afterwards; a polynomial is linear in its
  // coefficients, so the two still agree.
  const std::string refusal = FitSpanPolynomial(m, GetAnalysisSamples(entry, start), length, mode, fitted, interval,
                                                coef.data(), values.data(), model.data());
  if (!refusal.empty()) {
    // The entry keeps its earlier results; none of them is this fit's.
    Sorry(refusal);
    return false;
  }

  for (double& y : model) y *= scale;
  EntryResults& r = recording.GetResults(entry);
  ClearParameterSlots(r);
  for (int k = 0; k < m; ++k) r[kFirstCoefficientSlot + k] = coef[static_cast<std::size_t>(k)] * scale;
  // The curve length goes into the slot after the last coefficient, 47 when m is 3, and is not
  // included in parameterCount.
  r[kFirstCoefficientSlot + m] = length;
  r.parameterCount = static_cast<std::int16_t>(m);
  // The span check guarantees at least one point, and the model is already scaled here.
  r[kValueAtZeroSlot] = model.front();
  FitCurve& curve = recording.GetFitCurve(entry);
  curve.present = kFitCurvePolynomial;
  curve.start = start;
  curve.values = std::move(values);
  // Otherwise the warning of an earlier fit would stay with this curve.
  curve.warning.clear();
  StoreFitResults(entry, model, {mode == 2 ? 0 : length - fitted, fitted});
  return true;
}
