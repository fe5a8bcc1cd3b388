// Sums of exponentials fitted to entries: one entry at a time, several with
// shared time constants, and the envelope walks. Every form prepares the
// same run (span, samples, engine, limit) and stores its results the same
// way: RunSharedRateFit.
//
// The engines see copies of the samples (plus the leak trace where the
// leak switch is off), so the stored samples are never touched, and write
// into buffers of their own that become the fit curves only afterwards.
// The engines work in samples: rates are per sample, amplitudes in sample
// units; the results are converted with the interval and scale of the
// first entry's series. Time counts from the first fitted point where a
// shift of time only scales the amplitudes, from the curve start where the
// model holds a condition there (zero slope) or converts its own (close
// exponentials); the stored amplitudes and initial value are those at the
// curve start.
#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/VudSettings.h"
#include "core/util/ScopedRestore.h"
#include "fitting/CgExpFit.h"
#include "fitting/CloseExpFit.h"
#include "fitting/ExpFitSlots.h"
#include "fitting/FitLoop.h"
#include "fitting/FixedTauExpFit.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"
#include "fitting/ZeroSlopeExpFit.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/document/VudDoc.h"
#include "shell/fitting/PlatformFitLoopIo.h"
#include "shell/frame/MainFrame.h"

namespace {

enum Engine : int { kMultiExp = 0, kFixedTau = 1, kZeroSlope = 2, kCloseExps = 3, kCgDescent = 4 };
enum class Weights { One, Segment, Zero };

using namespace exp_fit_slots;
// n + 1 basis functions of NormalEquations, and the slots' room.
constexpr int kMaxExponentials = 29;
// Every close-exponential form runs this many rounds.
constexpr int kCloseExpIterations = 200;

// The curve reaches back to the blue cursor when it lies left of the left
// green one, and starts at the left green one otherwise.
void BackwardSpan(int cursorIndex[5], int* fittedPoints, int* spanLength, int* spanStart) {
  cursorIndex[4] = std::min(cursorIndex[4], cursorIndex[2]);
  *fittedPoints = cursorIndex[3] - cursorIndex[2] + 1;
  *spanLength = cursorIndex[3] + 1 - cursorIndex[4];
  *spanStart = cursorIndex[4];
}

// Ascending time constants, their amplitudes (and `along`) moved along.
void SortTimeConstants(EntryResults& r, int n, double* along) {
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int k = 0; k + 1 < n; ++k) {
      if (!(r[kFirstTauSlot + k + 1] < r[kFirstTauSlot + k])) continue;
      std::swap(r[kFirstTauSlot + k], r[kFirstTauSlot + k + 1]);
      std::swap(r[kFirstCoefficientSlot + 1 + k], r[kFirstCoefficientSlot + 2 + k]);
      std::swap(along[k], along[k + 1]);
      exchanged = true;
    }
  }
}

// Said where the model's amplitudes at the curve start, `before` samples
// ahead of the fitted points (a fast component far back), or its value
// there, leave the doubles: the results then give them at the first
// fitted point.
std::string BeyondRangeNote(int before) {
  return "the amplitudes at the start of the curve, " + std::to_string(before) +
         " samples before the fitted points, are too large to hold: the amplitudes and the initial value are given "
         "at the first fitted point, IMax and IMin from there on";
}

// The odd components of the stored results (PoorMinimum.h), named in the
// order the page shows them; the fitted points lie at the times
// firstTime..lastTime in samples from where the amplitudes are given. The
// amplitudes go back into sample units, those of the fit's sum of squares.
std::string PoorMinimumNoteOfSlots(const EntryResults& r, int n, double interval, double scale, double firstTime,
                                   double lastTime, LowerValue lower, const FewerFits* fewer) {
  std::vector<double> rates(static_cast<std::size_t>(n)), amplitudes(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    rates[static_cast<std::size_t>(i)] = interval / r[kFirstTauSlot + i];
    amplitudes[static_cast<std::size_t>(i)] = r[kFirstCoefficientSlot + 1 + i] / scale;
  }
  return PoorMinimumNote(rates.data(), amplitudes.data(), n, firstTime, lastTime, lower, fewer);
}

// The voltage step at the end of the relevant segment as applied to the
// entry; 0 for a series without segments.
double SegmentWeight(const Series& series, int relevantSegment, int position) {
  const int count = series.GetSegmentCount();
  if (count == 0) return 0.0;
  const int k = std::clamp(relevantSegment, 0, count - 1);
  const int k1 = std::clamp(k + 1, 0, count - 1);
  const StimSegment& a = series.segments[static_cast<std::size_t>(k)];
  const StimSegment& b = series.segments[static_cast<std::size_t>(k1)];
  return (a.V + position * a.DV) - (b.V + position * b.DV);
}

// The per-trace arrays of one run.
struct RunTraces {
  // Copies of the samples where the analysis gives them in a buffer of its
  // own (leak subtracted); the fit reads the entries' samples in place
  // otherwise (data).
  std::vector<std::vector<std::int32_t>> samples;
  std::vector<std::vector<std::int32_t>> curves;
  std::vector<std::array<double, kCoefficientSlots + 2>> coefficients;
  std::vector<double> weights;
  std::vector<const std::int32_t*> data;
  std::vector<std::int32_t*> curvePointers;
  std::vector<double*> coefficientPointers;

  explicit RunTraces(int m)
      : samples(static_cast<std::size_t>(m)),
        curves(static_cast<std::size_t>(m)),
        coefficients(static_cast<std::size_t>(m)),
        weights(static_cast<std::size_t>(m), 0.0) {}

  void Point() {
    for (std::size_t k = 0; k < samples.size(); ++k) {
      curvePointers.push_back(curves[k].data());
      coefficientPointers.push_back(coefficients[k].data());
    }
  }
};

// Calls part(from, to) for the stretches of `count` points in turn and the
// fit's stop check between them: a command's arrays as long as its span
// are made a stretch at a time, so that the window takes its events while
// a long one is copied.
void InStretches(std::size_t count, const FitLoopIo& io, const std::function<void(std::size_t, std::size_t)>& part) {
  constexpr std::size_t kStretch = std::size_t{1} << 18;
  for (std::size_t from = 0; from < count; from += kStretch) {
    part(from, std::min(count, from + kStretch));
    FitStopChecked(io);
  }
}

}  // namespace

struct SharedRateFitPlan {
  int engine = kMultiExp;
  int first = 0;
  int last = 0;
  int nExp = 1;
  // Extrapolation: 1 the fitted points end the span, 2 they begin it.
  int mode = 1;
  int fittedPoints = 0;
  int spanLength = 0;
  // One per entry of the run.
  std::vector<int> spanStarts;
  Weights weights = Weights::One;
  int maxIter = 100;
  bool storeLastFitError = true;
  bool sortTaus = false;
};

FitLoopIo CVudDoc::MakeFitLoopIo() const {
  // The fit asks its stop check between any two pieces of its work: the
  // window takes its events every tenth of a second however long the fit.
  return LiveFitLoopIo(Settings());
}

double CVudDoc::TimeConstantToFix() {
  const CMainFrame* frame = TheMainFrame();
  return frame ? frame->scaleHundred : 100.0;
}

void CVudDoc::CursorIndexes(int entry, int cursorIndex[5]) const {
  const int series = entry >= 0 && entry < recording.GetEntryCount() ? recording.FindSeriesOfEntry(entry) : 0;
  const VudSettings& s = Settings();
  for (int i = 0; i < 5; ++i) cursorIndex[i] = PositionToIndex(entry, series, s.Cursor[static_cast<std::size_t>(i)]);
}

bool CVudDoc::RunSharedRateFit(const SharedRateFitPlan& plan) {
  platform::WaitCursor wait;
  const int m = plan.last - plan.first + 1;
  const int nExp = plan.engine == kCloseExps ? 2 : plan.nExp;
  if (m < 1 || plan.first < 0 || plan.last >= recording.GetEntryCount()) return false;
  if (nExp < 1 || nExp > kMaxExponentials || static_cast<int>(plan.spanStarts.size()) != m) return false;
  if (plan.fittedPoints < 1 || plan.spanLength < plan.fittedPoints) {
    MessageBoxText("There are no points to fit between the green cursors.", "Sorry");
    return false;
  }
  const int channel = Channel();
  for (int k = 0; k < m; ++k) {
    const int start = plan.spanStarts[static_cast<std::size_t>(k)];
    const int points = recording.GetEntry(plan.first + k).GetNumPoints(channel);
    if (start >= 0 && static_cast<long long>(start) + plan.spanLength <= points) continue;
    MessageBoxText("Entry " + std::to_string(plan.first + k + 1) +
                       " is too short for the fit span of the first entry. Nothing was fitted.",
                   "Sorry");
    return false;
  }

  const int series = recording.FindSeriesOfEntry(plan.first);
  const Series& ser = recording.GetSeries(series);
  const double interval = ser.SampleTime;
  const double scale = recording.GetSeriesScale(series, channel);
  const int relevant = Settings().RelevantSegment;

  FitLoopIo io = MakeFitLoopIo();
  const auto span = static_cast<std::size_t>(plan.spanLength);
  RunTraces traces(m);
  for (int k = 0; k < m; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const int entry = plan.first + k;
    const std::int32_t* samples = GetAnalysisSamples(entry, plan.spanStarts[kk]);
    const std::int32_t* own = std::as_const(recording).GetEntry(entry).GetData(channel);
    if (samples == own + plan.spanStarts[kk]) {
      traces.data.push_back(samples);
    } else {
      traces.samples[kk].resize(span);
      InStretches(span, io, [&](std::size_t from, std::size_t to) {
        std::copy(samples + from, samples + to, traces.samples[kk].begin() + static_cast<std::ptrdiff_t>(from));
      });
      traces.data.push_back(traces.samples[kk].data());
    }
    traces.curves[kk].reserve(span);
    InStretches(span, io, [&](std::size_t from, std::size_t to) {
      traces.curves[kk].insert(traces.curves[kk].end(), to - from, 0);
    });
    traces.coefficients[kk].fill(0.0);
    if (plan.weights == Weights::One) traces.weights[kk] = 1.0;
    if (plan.weights == Weights::Segment) traces.weights[kk] = SegmentWeight(ser, relevant, entry - ser.firstEntry);
  }
  traces.Point();
  const int nFit = plan.fittedPoints;
  const int N = plan.spanLength;
  const int firstFitted = plan.mode == 2 ? 0 : N - nFit;
  // The samples from the curve start to the time 0 the engine works from.
  const int shift = plan.engine == kZeroSlope || plan.engine == kCloseExps ? 0 : firstFitted;
  std::vector<double> t;
  t.reserve(span);
  InStretches(span, io, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) t.push_back(static_cast<double>(i) - shift);
  });
  std::array<double, kTauSlots> rates{};
  if (plan.engine == kFixedTau) rates[0] = TimeConstantToFix() / 1000.0 / interval;

  ShowFitProgress(io, "searching for start values");
  double value = 0.0;
  bool fitted = false;
  std::string warning;
  FitEnd end = FitEnd::Converged;
  LowerValue lower = LowerValue::Seen;
  if (plan.engine == kCloseExps) {
    CloseExpFit fit(nFit, N, m, t.data(), traces.data.data(), traces.curvePointers.data(), rates.data(),
                    traces.coefficientPointers.data(), io);
    fitted = fit.Valid();
    if (fitted) value = fit.Run(plan.maxIter);
    warning = fit.EndWarning();
    end = fit.End();
  }
  // Kept for its model where its rates have met (HasMetModel).
  std::unique_ptr<SharedRateExpFit> fit;
  if (plan.engine != kCloseExps) {
    const int layout = plan.mode;
    if (plan.engine == kMultiExp)
      fit = std::make_unique<MultiExpFit>(nExp, nFit, N, layout, m, t.data(), traces.data.data(),
                                          traces.curvePointers.data(), rates.data(),
                                          traces.coefficientPointers.data(), traces.weights.data(), io);
    else if (plan.engine == kCgDescent)
      fit = std::make_unique<CgExpFit>(nExp, nFit, N, m, t.data(), traces.data.data(), traces.curvePointers.data(),
                                       rates.data(), traces.coefficientPointers.data(), traces.weights.data(), io);
    else if (plan.engine == kFixedTau)
      fit = std::make_unique<FixedTauExpFit>(nExp, nFit, N, layout, m, t.data(), traces.data.data(),
                                             traces.curvePointers.data(), rates.data(),
                                             traces.coefficientPointers.data(), traces.weights.data(), io);
    else
      fit = std::make_unique<ZeroSlopeExpFit>(nExp, nFit, N, m, t.data(), traces.data.data(),
                                              traces.curvePointers.data(), rates.data(),
                                              traces.coefficientPointers.data(), traces.weights.data(), io);
    fitted = fit->Valid();
    if (fitted) value = fit->Run(plan.maxIter);
    warning = fit->EndWarning();
    end = fit->End();
    lower = fit->Lower();
  }
  if (fitted && end == FitEnd::Unevaluable) {
    // No result: the entries keep their earlier fit, if any.
    MessageBoxText(warning + ". Nothing was fitted.", "Sorry");
    return false;
  }
  if (!fitted) {
    // A refused fit (too few exponentials for zero slope) stores nothing.
    ClearFitCurves(plan.first, plan.last);
    return false;
  }
  if (plan.storeLastFitError) lastFitError = value;

  // A note's claim that fewer components fit as well is checked by fitting
  // them (once for all the entries).
  const FewerFits fewer = fit ? fit->Fewer() : FewerFits{};
  const int coefficientCount = plan.engine == kCloseExps ? 4 : nExp + 1;
  for (int k = 0; k < m; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    const int e = plan.first + k;
    EntryResults& r = recording.GetResults(e);
    for (int i = 0; i < kTauSlots; ++i) r[kFirstTauSlot + i] = i < nExp ? rates[static_cast<std::size_t>(i)] : 0.0;
    for (int i = 0; i < kCoefficientSlots; ++i)
      r[kFirstCoefficientSlot + i] = i < coefficientCount ? traces.coefficients[kk][static_cast<std::size_t>(i)] : 0.0;

    FitCurve& curve = recording.GetFitCurve(e);
    curve.present = 1;
    curve.start = plan.spanStarts[kk];
    curve.values = std::move(traces.curves[kk]);
    curve.warning = warning;
    // The part of the span beyond the fitted points, from the same model.
    const int last = plan.mode == 2 ? N : N - nFit;
    double atZero = 0.0;
    const bool met = fit && fit->HasMetModel();
    if (met)
      EvaluateModel(last, plan.mode, t.data(), curve.values.data(), [&](double time) { return fit->MetModelAt(k, time); },
                    &atZero);
    else
      EvaluateExponentials(last, nExp, plan.mode, t.data(), curve.values.data(), rates.data(),
                           traces.coefficients[kk].data(), &atZero);
    // The amplitudes at the curve start, where the engine's lie at the
    // first fitted point; where they or the value there leave the doubles
    // the results keep those of the first fitted point.
    std::array<double, kTauSlots> atStart{};
    bool beyond = shift > 0 && !std::isfinite(atZero);
    for (int i = 0; i < nExp && shift > 0; ++i) {
      atStart[static_cast<std::size_t>(i)] =
          AmplitudeEarlier(traces.coefficients[kk][static_cast<std::size_t>(i) + 1], rates[static_cast<std::size_t>(i)],
                           shift) * scale;
      beyond = beyond || !std::isfinite(atStart[static_cast<std::size_t>(i)]);
    }
    if (beyond) {
      const double* c = traces.coefficients[kk].data();
      double atFirst = c[0];
      if (met) atFirst = fit->MetModelAt(k, t[static_cast<std::size_t>(firstFitted)]);
      else
        for (int j = 0; j < nExp; ++j)
          atFirst += c[j + 1] * std::exp(-rates[static_cast<std::size_t>(j)] * t[static_cast<std::size_t>(firstFitted)]);
      atZero = atFirst;
    }
    r[kValueAtZeroSlot] = atZero * scale;
    // The values read off the curve come from the fit's model, as its
    // parameters give it, over the whole curve; not where the curve is
    // another model's (the close pair's expansion on the fitted points, the
    // common trace). Where the model leaves the doubles before the fitted
    // points, from the first fitted point on, as the amplitudes are given.
    ModelExtremes model;
    if (beyond) model.first = static_cast<std::size_t>(firstFitted);
    if (plan.engine != kCloseExps && !(fit && fit->CommonTraceInUse())) {
      const double* c = traces.coefficients[kk].data();
      InStretches(span, io, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = std::max(from, model.first); i < to; ++i) {
          double y = c[0];
          if (fit && fit->HasMetModel()) {
            y = fit->MetModelAt(k, t[i]);
          } else {
            for (int j = 0; j < nExp; ++j) y += c[j + 1] * std::exp(-rates[static_cast<std::size_t>(j)] * t[i]);
          }
          model.Add(y * scale);
        }
      });
    }
    for (int i = 0; i < nExp; ++i) r[kFirstTauSlot + i] = interval / r[kFirstTauSlot + i];
    for (int i = 0; i <= nExp; ++i) r[kFirstCoefficientSlot + i] *= scale;
    if (plan.sortTaus && nExp > 1) SortTimeConstants(r, nExp, atStart.data());
    const double firstTime = t[static_cast<std::size_t>(firstFitted)];
    // Two close exponentials are that fit's purpose, not a sign against it.
    if (plan.engine != kCloseExps)
      curve.warning = JoinFitNotes(
          warning, PoorMinimumNoteOfSlots(r, nExp, interval, scale, firstTime, firstTime + nFit - 1, lower, &fewer));
    if (beyond) curve.warning = JoinFitNotes(curve.warning, BeyondRangeNote(shift));
    else
      for (int i = 0; i < nExp && shift > 0; ++i) r[kFirstCoefficientSlot + 1 + i] = atStart[static_cast<std::size_t>(i)];
    StoreFitResults(e, model, {firstFitted, nFit});
    if (beyond) curve.initialAt = firstFitted;
  }
  return true;
}

namespace {

bool ValidRange(const Recording& recording, int first, int last) {
  return first >= 0 && first <= last && last < recording.GetEntryCount();
}

// Entries first..last on the span of the first entry's cursor indexes:
// the span of GetFitCurveSpan (forward), or one that always reaches back to
// the blue cursor.
SharedRateFitPlan RangePlan(const CVudDoc& doc, int engine, int first, int last, int cursorIndex[5], int nExp,
                            bool forward) {
  SharedRateFitPlan plan;
  int start = 0;
  if (forward) doc.GetFitCurveSpan(cursorIndex, &plan.mode, &plan.fittedPoints, &plan.spanLength, &start);
  else BackwardSpan(cursorIndex, &plan.fittedPoints, &plan.spanLength, &start);
  plan.engine = engine;
  plan.first = first;
  plan.last = last;
  plan.nExp = nExp;
  plan.spanStarts.assign(static_cast<std::size_t>(std::max(last - first + 1, 0)), start);
  plan.weights = Weights::Segment;
  plan.maxIter = engine == kCloseExps ? kCloseExpIterations : ExpFitIterationLimit(nExp);
  return plan;
}

}  // namespace

// --- one entry ---

bool CVudDoc::FitMultiExponential(bool fixFirstTau, int entry, int cursorIndex[5], int nExp) {
  if (!ValidRange(recording, entry, entry)) return false;
  SharedRateFitPlan plan = RangePlan(*this, fixFirstTau ? kFixedTau : kMultiExp, entry, entry, cursorIndex, nExp, true);
  plan.weights = Weights::One;
  plan.sortTaus = !fixFirstTau;
  return RunSharedRateFit(plan);
}

bool CVudDoc::FitExponential(int entry, int cursorIndex[5], int nExp) {
  return FitMultiExponential(false, entry, cursorIndex, nExp);
}

// The span always reaches back to the blue cursor (never into the fit window).
bool CVudDoc::FitExpsCgDescent(int entry, int* cursors, int n) {
  if (!ValidRange(recording, entry, entry)) return false;
  SharedRateFitPlan plan = RangePlan(*this, kCgDescent, entry, entry, cursors, n, false);
  plan.weights = Weights::One;
  return RunSharedRateFit(plan);
}

bool CVudDoc::FitTwoCloseExps(int entry, int cursorIndex[5]) {
  if (!ValidRange(recording, entry, entry)) return false;
  return RunSharedRateFit(RangePlan(*this, kCloseExps, entry, entry, cursorIndex, 2, false));
}

// --- several entries with shared time constants ---

bool CVudDoc::FitCommonExponentials(int first, int last, int cursorIndex[5], int nExp) {
  if (!ValidRange(recording, first, last)) return false;
  return RunSharedRateFit(RangePlan(*this, kMultiExp, first, last, cursorIndex, nExp, true));
}

bool CVudDoc::FitExpsZeroInitialDerivative(int first, int last, int cursorIndex[5], int nExp) {
  if (!ValidRange(recording, first, last)) return false;
  return RunSharedRateFit(RangePlan(*this, kZeroSlope, first, last, cursorIndex, nExp, false));
}

bool CVudDoc::FitCommonExpsOneFixed(int first, int last, int cursorIndex[5], int nExp) {
  if (!ValidRange(recording, first, last)) return false;
  SharedRateFitPlan plan = RangePlan(*this, kFixedTau, first, last, cursorIndex, nExp, false);
  plan.storeLastFitError = false;
  return RunSharedRateFit(plan);
}

bool CVudDoc::FitTwoCommonCloseExps(int first, int last, int cursorIndex[5]) {
  if (!ValidRange(recording, first, last)) return false;
  SharedRateFitPlan plan = RangePlan(*this, kCloseExps, first, last, cursorIndex, 2, false);
  plan.storeLastFitError = false;
  return RunSharedRateFit(plan);
}

// --- envelope walks ---

bool CVudDoc::FitEnvelopeShared(int first, int last, int nExp, int engine) {
  if (!ValidRange(recording, first, last)) return false;
  int cursorIndex[5];
  CursorIndexes(first, cursorIndex);
  SharedRateFitPlan plan = RangePlan(*this, engine, first, last, cursorIndex, nExp, false);
  plan.weights = Weights::Zero;
  plan.storeLastFitError = engine != kCloseExps;
  {
    // Each entry's span starts where the cursors, moved by the growth of the
    // relevant segment, put it; its length is the first entry's.
    VudSettings& settings = Settings();
    ScopedRestore restore(settings.Cursor);
    for (int e = first; e <= last; ++e) {
      CursorIndexes(e, cursorIndex);
      plan.spanStarts[static_cast<std::size_t>(e - first)] = std::min(cursorIndex[4], cursorIndex[2]);
      double shift = 0.0;
      GetEntrySegmentShift(e, &shift);
      for (double& c : settings.Cursor) c += shift;
    }
  }
  return RunSharedRateFit(plan);
}

bool CVudDoc::FitEnvelopeEach(int first, int last, bool close, int nExp) {
  if (!ValidRange(recording, first, last)) return false;
  VudSettings& settings = Settings();
  ScopedRestore restore(settings.Cursor);
  bool fitted = false;
  for (int e = first; e <= last; ++e) {
    int cursorIndex[5];
    CursorIndexes(e, cursorIndex);
    fitted = (close ? FitTwoCloseExps(e, cursorIndex) : FitExponential(e, cursorIndex, nExp)) || fitted;
    double shift = 0.0;
    GetEntrySegmentShift(e, &shift);
    for (double& c : settings.Cursor) c += shift;
  }
  return fitted;
}

bool CVudDoc::FitEnvelopeCommonTaus(int first, int last, int nExp) {
  return FitEnvelopeShared(first, last, nExp, kMultiExp);
}

bool CVudDoc::FitEnvelopeZeroInitialDerivative(int first, int last, int nExp) {
  return FitEnvelopeShared(first, last, nExp, kZeroSlope);
}

bool CVudDoc::FitEnvelopeFreeTaus(int first, int last, int nExp) { return FitEnvelopeEach(first, last, false, nExp); }

bool CVudDoc::FitCloseExpsEnvelopeCommonTau(int first, int last) { return FitEnvelopeShared(first, last, 2, kCloseExps); }

bool CVudDoc::FitCloseExpsEnvelopeFreeTau(int first, int last) { return FitEnvelopeEach(first, last, true, 2); }
