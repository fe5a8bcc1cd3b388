// Products of exponentials fitted to entries: the product of two
// exponential factors (one entry), and the special product of the parameter
// array (a range of entries); and the free parameters of the parameter
// array. The engines see copies of the samples (plus the leak trace where
// the leak switch is off) and their own curve buffers.
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/VudSettings.h"
#include "fitting/CurveValue.h"
#include "fitting/FitLoop.h"
#include "fitting/FreeParameters.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ProductExpFit.h"
#include "fitting/SpecialProductFit.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/document/VudDoc.h"

namespace {

// Rounds of the product fit with and without the first time constant fixed.
constexpr int kProductIterationsFixed = 250;
constexpr int kProductIterationsFree = 350;

// The result slots of the product of two exponentials, as they go into the
// parameter array.
constexpr std::array<int, 5> kProductParameters{14, 15, 44, 45, 46};

void ClearFitSlots(EntryResults& r) {
  for (int i = 14; i < 74; ++i) r[i] = 0.0;
}

}  // namespace

void CVudDoc::PackFreeParameters(double* out, int m) const { ::PackFreeParameters(Settings(), out, m); }

void CVudDoc::UnpackFreeParameters(const double* in, int m) { ::UnpackFreeParameters(Settings(), in, m); }

bool CVudDoc::FitProductTwoExps(int entry, int cursorIndex[5], bool fixFirstTau) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return false;
  platform::WaitCursor wait;
  cursorIndex[4] = std::min(cursorIndex[4], cursorIndex[2]);
  const int start = cursorIndex[4];
  const int fitted = cursorIndex[3] - cursorIndex[2] + 1;
  const int span = cursorIndex[3] + 1 - start;
  const int channel = Channel();
  if (fitted < 1 || start < 0 || cursorIndex[3] >= recording.GetEntry(entry).GetNumPoints(channel)) return false;

  const int series = recording.FindSeriesOfEntry(entry);
  const double interval = recording.GetSeries(series).SampleTime;
  const double scale = recording.GetSeriesScale(series, channel);
  const std::int32_t* from = GetAnalysisSamples(entry, start);
  if (!from) return false;
  // Read in place where the analysis has no buffer of its own (leak
  // subtracted), which a later call would fill again.
  const std::int32_t* own = std::as_const(recording).GetEntry(entry).GetData(channel);
  std::vector<std::int32_t> copied;
  if (from != own + start) copied.assign(from, from + span);
  const std::int32_t* samples = copied.empty() ? from : copied.data();
  std::vector<std::int32_t> curve(static_cast<std::size_t>(span), 0);
  std::vector<double> t(static_cast<std::size_t>(span));
  std::iota(t.begin(), t.end(), 0.0);
  double taus[2] = {};
  double coef[3] = {};
  const double fixedTau = fixFirstTau ? TimeConstantToFix() / 1000.0 / interval : 0.0;

  FitLoopIo io = MakeFitLoopIo();
  ProductExpFit fit(fixFirstTau ? 1 : 0, fixedTau, fitted, span, t.data(), samples, curve.data(), taus, coef, io);
  if (!fit.Valid()) return false;
  const double value = fit.Run(fixFirstTau ? kProductIterationsFixed : kProductIterationsFree);
  if (fit.End() == FitEnd::Unevaluable) {
    MessageBoxText(fit.EndWarning() + ". Nothing was fitted.", "Sorry");
    return false;
  }
  lastFitError = value;

  // The model of the parameters over the curve (times in samples from its
  // start), whose first value is the initial value; a stretch at a time,
  // so that the window takes its events on a long one.
  ModelExtremes model;
  double initial = 0.0;
  const auto modelAt = [&](double time) {
    return scale * coef[0] * (1.0 + coef[1] * std::exp(-time / taus[0])) * (1.0 + coef[2] * std::exp(-time / taus[1]));
  };
  initial = modelAt(t.front());
  constexpr int kStretch = 1 << 18;
  for (int from = 0; from < span; from += kStretch) {
    for (int i = from; i < std::min(span, from + kStretch); ++i) model.Add(modelAt(t[static_cast<std::size_t>(i)]));
    FitStopChecked(io);
  }
  EntryResults& r = recording.GetResults(entry);
  ClearFitSlots(r);
  r[3] = initial;
  r[14] = taus[0] * interval;
  r[15] = taus[1] * interval;
  r[44] = coef[0] * scale;
  r[45] = coef[1];
  r[46] = coef[2];
  // The parameter array shows what was fitted, in the order "Put taus and
  // coeffs in array" gives for two components: tauA, tauB, amp, d, e.
  auto& a = Settings().A;
  for (std::size_t i = 0; i < kProductParameters.size(); ++i) a[i] = r[kProductParameters[i]];
  FitCurve& stored = recording.GetFitCurve(entry);
  stored.present = kFitCurveProduct;
  stored.start = start;
  stored.values = std::move(curve);
  stored.warning = JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf());
  StoreFitResults(entry, model, {span - fitted, fitted});
  return true;
}

bool CVudDoc::FitSpecialProduct(int firstEntry, int lastEntry, int* cursors) {
  if (firstEntry < 0 || firstEntry > lastEntry || lastEntry >= recording.GetEntryCount()) return false;
  VudSettings& settings = Settings();
  if (settings.A[2] == 0.0 || settings.A[4] == 0.0) {
    MessageBoxText("A[2] and A[4] are time constants of the product and must not be 0.", "Sorry");
    return false;
  }
  platform::WaitCursor wait;
  const int fitStart = cursors[2];
  const int fitEnd = cursors[3];
  const int curveStart = std::min(cursors[4], fitStart);
  const int count = fitEnd - curveStart + 1;
  const int fitted = fitEnd - fitStart + 1;
  if (fitted < 1 || curveStart < 0) return false;

  const int channel = Channel();
  FitLoopIo io = MakeFitLoopIo();
  std::vector<double> y(static_cast<std::size_t>(count));
  std::vector<double> model(static_cast<std::size_t>(count));
  bool any = false;
  for (int e = firstEntry; e <= lastEntry; ++e) {
    // An entry that ends inside the span has nothing to fit there.
    if (fitEnd >= recording.GetEntry(e).GetNumPoints(channel)) continue;
    const int series = recording.FindSeriesOfEntry(e);
    const double scale = recording.GetSeriesScale(series, channel);
    const std::int32_t* samples = GetAnalysisSamples(e, curveStart);
    for (int i = 0; i < count; ++i) y[static_cast<std::size_t>(i)] = scale * samples[i];
    EntryResults& r = recording.GetResults(e);
    for (int i = 14; i <= 17; ++i) r[i] = 0.0;
    for (int i = 44; i <= 47; ++i) r[i] = 0.0;

    const SpecialProductTrace trace{y.data(), count, fitted, recording.GetSeries(series).SampleTime};
    const FitResult fitted = FitSpecialProductTrace(settings, trace, model.data(), io);
    lastFitError = fitted.value;
    any = true;

    FitCurve& curve = recording.GetFitCurve(e);
    curve.present = kFitCurveSpecialProduct;
    curve.start = curveStart;
    curve.values.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      curve.values[static_cast<std::size_t>(i)] = ClampedCurveValue(model[static_cast<std::size_t>(i)] / scale);
    curve.warning = FitEndWarning(fitted.end, settings.MaxIter);
    r[3] = model[0];
    r.parameterCount = 5;
    for (int i = 0; i < 5; ++i) r[44 + i] = settings.A[static_cast<std::size_t>(i)];
    StoreFitResults(e, model, {fitStart - curveStart, fitEnd - fitStart + 1});
  }
  return any;
}
