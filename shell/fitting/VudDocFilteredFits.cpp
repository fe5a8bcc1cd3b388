// Exponentials seen through the recording filter: one entry with a fitted
// start of the response (FilteredExpFit), and a range of entries with
// common rates plus the capacitive transient of each voltage step through
// the series resistance into the membrane (MultiTraceFilteredExpFit).
//
// The engines work in samples on copies of the samples (plus the leak trace
// where the leak switch is off); every refusal comes before the entries
// are touched. Only the RC fit's "Subtract RC" changes stored samples, and
// it copies the entries into the trace clipboard first.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/numerics/FilterDispatch.h"
#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"
#include "editing/SampleValue.h"
#include "fitting/FilteredExpFit.h"
#include "fitting/MultiTraceFilteredExpFit.h"
#include "fitting/FitLoop.h"
#include "fitting/PoorMinimum.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr int kInitialValueSlot = 3;
constexpr int kFirstTauSlot = 14;
constexpr int kFirstCoefficientSlot = 44;
// Slots 14..73 hold the time constants and the coefficients of these fits.
constexpr int kClearedSlots = 60;
constexpr int kMaxRates = 30;

bool SpanInside(int start, int length, int points) {
  return start >= 0 && length >= 1 && static_cast<long long>(start) + length <= points;
}

// Voltage (V) of segment k at position j of its series.
double SteppedVoltage(const StimSegment& segment, int j) { return segment.V + j * segment.DV; }

void ClearFitSlots(EntryResults& r) {
  for (int i = kFirstTauSlot; i < kFirstTauSlot + kClearedSlots; ++i) r[i] = 0.0;
}

std::string Milliseconds(double seconds) { return ShortNumberText(seconds * 1e3, 6) + " ms"; }

// What the filtered fit took from the cursors: the baseline, and where the
// start of the response was sought (times from the entry's start). The
// start may move from `t0s` by `maxShift` samples either way, within the
// window of N samples from `c0`; a range that reached past the window
// (`beyond`: also the blue cursor beyond the right green one) is said to
// end at its edge.
std::string CursorNote(double baseline, const std::string& unit, int c0, int N, int t0s, int maxShift, int start,
                       bool fromArray, bool beyond, double dt) {
  const long long lowest = static_cast<long long>(t0s) - maxShift;
  const long long highest = static_cast<long long>(t0s) + maxShift;
  const int first = static_cast<int>(std::max<long long>(lowest, 0));
  const int last = static_cast<int>(std::min<long long>(highest, N - 1));
  const auto time = [&](int index) { return Milliseconds((static_cast<double>(c0) + index) * dt); };
  std::string note = "Baseline " + ShortNumberText(baseline, 6) + " " + unit + ": the mean between the red cursors. ";
  note += "Start of the response " + time(start);
  if (maxShift == 0)
    return note + (fromArray ? " (from the parameter array; the blue cursor lies on the left green one)."
                             : " (the left green cursor; the blue cursor lies on it).");
  note += ", sought from " + time(first) + " to " + time(last) +
          (fromArray ? " (the start from the parameter array, moved at most as far as the blue cursor lies from "
                       "the left green one)."
                     : " (the left green cursor, moved at most as far as the blue cursor lies from it).");
  if (beyond || lowest < 0 || highest > N - 1) note += " That range reached beyond the fit window and ends at its edge.";
  return note;
}

}  // namespace

std::string CVudDoc::FilteredStartQuestion(int entry, const int cursors[5]) const {
  // The window as FitFilteredExponentials orders the cursors.
  const bool greenFirst = cursors[2] < cursors[0];
  const int first = greenFirst ? cursors[2] : cursors[0];
  const int last = cursors[3];
  std::string samples;
  if (entry >= 0 && entry < recording.GetEntryCount() && first >= 0 && last >= first) {
    const double dt = recording.GetSeries(recording.FindSeriesOfEntry(entry)).SampleTime;
    samples = " (samples " + std::to_string(first) + " to " + std::to_string(last) + ", " + Milliseconds(first * dt) +
              " to " + Milliseconds(last * dt) + ")";
  }
  return std::string("Use array for start values\n\nThe fit compares the filtered model with every sample from the ") +
         (greenFirst ? "left green cursor (it lies before the left red one)" : "left red cursor") +
         " to the right green cursor" + samples +
         ": up to the start of the response the model is the baseline, the mean between the red cursors, and from "
         "there on the sum of exponentials. The response starts at the left green cursor (Yes: at the start the "
         "array holds), sought as far either way as the blue cursor lies from the left green one.";
}

bool CVudDoc::FitFilteredExponentials(int entry, int* cursors, int n, double frequency, int startFromArray) {
  if (entry < 0 || entry >= recording.GetEntryCount() || !cursors || n < 1) return false;
  VudSettings& s = Settings();
  int c[5] = {cursors[0], cursors[1], cursors[2], cursors[3], cursors[4]};
  if (c[2] < c[0]) c[0] = c[1] = c[2];
  if (c[2] < c[1]) c[1] = c[2];
  if (c[3] < c[4]) c[4] = c[3];
  const int channel = Channel();
  const int N = c[3] - c[0] + 1;
  if (!SpanInside(c[0], N, recording.GetEntry(entry).GetNumPoints(channel))) {
    Sorry("The fit window does not lie inside the trace. Nothing was fitted.");
    return false;
  }
  const int series = recording.FindSeriesOfEntry(entry);
  const Series& ser = recording.GetSeries(series);
  const double dt = ser.SampleTime;
  const double scale = recording.GetSeriesScale(series, channel);

  // The voltage step at the end of the segment before the relevant one,
  // and when it happens; a series without segments has neither.
  double deltaV = 0.0;
  int onsetIndex = 0;
  if (const int segments = ser.GetSegmentCount(); segments > 0) {
    const int w = std::clamp(s.RelevantSegment - 1, 0, segments - 1);
    const int w2 = std::min(w + 1, segments - 1);
    const int j = entry - ser.firstEntry;
    deltaV = SteppedVoltage(ser.segments[static_cast<std::size_t>(w2)], j) -
             SteppedVoltage(ser.segments[static_cast<std::size_t>(w)], j);
    const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(entry);
    if (w2 < static_cast<int>(spans.size()))
      onsetIndex = static_cast<int>(std::min<long long>(spans[static_cast<std::size_t>(w2)].first, 2'000'000'000LL));
  }
  const auto& a = s.A;
  const int t0s = startFromArray ? onsetIndex + static_cast<int>(std::clamp(a[0], -2e9, 2e9)) - c[0] - 1 : c[2] - c[0];
  if (t0s < 0 || t0s >= N) {
    Sorry("The start of the response lies outside the fitted window. Nothing was fitted.");
    return false;
  }
  if (startFromArray) {
    for (int i = 0; i < n && 4 + 2 * i < static_cast<int>(a.size()); ++i) {
      if (a[static_cast<std::size_t>(4 + 2 * i)] > 0.0) continue;
      Sorry("The parameter array holds no start time constant (A[4], A[6], ...) for every component. "
            "Nothing was fitted.");
      return false;
    }
  }

  const std::int32_t* samples = GetAnalysisSamples(entry, c[0]);
  std::vector<std::int32_t> data(samples, samples + N);
  std::vector<std::int32_t> model(static_cast<std::size_t>(N), 0);
  std::vector<double> t(static_cast<std::size_t>(N));
  for (int i = 0; i < N; ++i) t[static_cast<std::size_t>(i)] = i;
  const double baseline = MeanBetweenPositions(entry, s.Cursor[0], s.Cursor[1], nullptr) / scale;
  std::array<double, kMaxRates> rates{};
  std::array<double, kMaxRates + 1> coef{};
  FitLoopIo io = MakeFitLoopIo();
  // The blue cursor beyond the right green one has been brought back to it.
  const int maxShift = std::abs(c[4] - c[2]);
  FilteredExpFit fit(n, N, baseline, t0s, maxShift, t.data(), data.data(), model.data(), rates.data(),
                     coef.data(), startFromArray, a.data(), scale, dt, dt * frequency, DigitalFilterOf(s), io);
  if (!fit.Valid()) return false;

  platform::WaitCursor wait;
  EntryResults& r = recording.GetResults(entry);
  ClearFitSlots(r);
  int start = t0s;
  lastFitError = fit.Run(s.MaxIter, &start);
  // A fit stopped inside its fit of fewer components holds fewer: the others
  // are stored as none (0), which a later fit from the array refuses.
  const int fitted = fit.Components();
  for (int i = 0; i < fitted; ++i) r[kFirstTauSlot + i] = dt / rates[static_cast<std::size_t>(i)];
  for (int i = 0; i <= fitted; ++i) r[kFirstCoefficientSlot + i] = coef[static_cast<std::size_t>(i)] * scale;

  // The fit has no initial value: its curve begins at the baseline.
  r[kInitialValueSlot] = 0.0;

  FitCurve& curve = recording.GetFitCurve(entry);
  curve.present = kFitCurveFiltered;
  curve.start = c[0];
  curve.values = s.LeakSubtract ? fit.Filtered() : model;
  curve.warning = JoinFitNotes(JoinFitNotes(fit.EndWarning(), fit.PoorMinimumNoteOf()),
                               CursorNote(baseline * scale, recording.header.GetUnitText(), c[0], N, t0s, maxShift, start,
                                          startFromArray != 0, cursors[4] > c[3], dt));
  // The curve as the parameters give it, filtered where the curve is.
  std::vector<double> response(static_cast<std::size_t>(N), baseline);
  for (int i = std::max(start, 0); i < N; ++i) {
    double y = coef[0];
    for (int j = 0; j < n; ++j)
      y += coef[static_cast<std::size_t>(j) + 1] *
           std::exp(-rates[static_cast<std::size_t>(j)] * (t[static_cast<std::size_t>(i)] - t[static_cast<std::size_t>(start)]));
    response[static_cast<std::size_t>(i)] = y;
  }
  if (s.LeakSubtract)
    FilterDoublesAfterLevel(DigitalFilterOf(s), dt * frequency, response.front(), response.data(), response.data(), N);
  for (double& y : response) y *= scale;

  s.A[0] = c[0] + start - onsetIndex;
  s.A[1] = deltaV;
  s.A[2] = r[kFirstCoefficientSlot];
  for (int i = 0; i < n; ++i) {
    s.A[static_cast<std::size_t>(3 + 2 * i)] = i < fitted ? r[kFirstCoefficientSlot + 1 + i] : 0.0;
    s.A[static_cast<std::size_t>(4 + 2 * i)] = i < fitted ? r[kFirstTauSlot + i] : 0.0;
  }
  StoreFitResults(entry, response);
  return true;
}

namespace {

// The traces of the RC fit: copies of the samples the fit sees, the curves,
// the coefficient blocks (sample units), weights and baselines.
struct RcTraces {
  std::vector<std::vector<std::int32_t>> samples;
  std::vector<std::vector<std::int32_t>> fitted;
  std::vector<std::vector<std::int32_t>> curves;
  std::vector<std::array<double, kMaxRates + 1>> coefficients;
  std::vector<double> deltaV;
  std::vector<double> baselines;
  std::vector<std::int32_t*> data;
  std::vector<std::int32_t*> curvePointers;
  std::vector<double*> coefficientPointers;
};

}  // namespace

bool CVudDoc::FitRcFilteredCommonExps(int first, int last, int cursorIndex[5], int nExp, double frequency) {
  if (first < 0 || last < first || last >= recording.GetEntryCount() || !cursorIndex || nExp < 1 ||
      nExp > kMaxRates)
    return false;
  VudSettings& s = Settings();
  const int c2 = cursorIndex[2], c3 = cursorIndex[3];
  const bool t0Fixed = cursorIndex[4] >= c2;
  const int c4 = t0Fixed ? c2 : cursorIndex[4];
  const int L = c3 - c4 + 1;
  const int t0Max = c2 - c4;
  const int channel = Channel();
  for (int e = first; e <= last; ++e) {
    if (SpanInside(c4, L, recording.GetEntry(e).GetNumPoints(channel))) continue;
    Sorry("The fit window does not lie inside entry " + std::to_string(e + 1) + ". Nothing was fitted.");
    return false;
  }
  const int series = recording.FindSeriesOfEntry(first);
  const Series& ser = recording.GetSeries(series);
  const double dt = ser.SampleTime;
  const double scale = recording.GetSeriesScale(series, channel);
  const EntryResults& firstResults = recording.GetResults(first);
  std::array<double, kMaxRates> taus{};
  for (int i = 0; i < nExp; ++i) {
    taus[static_cast<std::size_t>(i)] = firstResults[kFirstTauSlot + i] / dt;
    if (std::isfinite(taus[static_cast<std::size_t>(i)]) && taus[static_cast<std::size_t>(i)] > 0.0) continue;
    Sorry("The fit starts from the time constants of an earlier exponential fit of these entries, "
          "and the first entry has none. Fit exponentials first.");
    return false;
  }
  if (s.A[0] == 0.0 || s.A[1] == 0.0 || !std::isfinite(s.A[0] * s.A[1])) {
    Sorry("A[0] (Rs in MOhm) and A[1] (Cm in pF) are the start values of the fit and must not be 0.");
    return false;
  }
  const int t0 = static_cast<int>(std::clamp(s.A[2], -2e9, 2e9));
  const int t0Highest = t0Fixed ? L - 1 : std::min(t0Max, L - 1);
  if (t0 < 0 || t0 > t0Highest) {
    Sorry("A[2], the start of the transient, must lie between 0 and " + std::to_string(t0Highest) +
          " samples. Nothing was fitted.");
    return false;
  }

  const int m = last - first + 1;
  RcTraces traces;
  const int segments = ser.GetSegmentCount();
  const int k = std::clamp(s.RelevantSegment, 0, std::max(segments - 1, 0));
  const int k0 = std::max(k - 1, 0);
  for (int e = first; e <= last; ++e) {
    const std::int32_t* samples = GetAnalysisSamples(e, c4);
    traces.samples.emplace_back(samples, samples + L);
    traces.curves.emplace_back(static_cast<std::size_t>(L), 0);
    std::array<double, kMaxRates + 1> coef{};
    for (int i = 0; i <= nExp; ++i) coef[static_cast<std::size_t>(i)] = recording.GetResults(e)[kFirstCoefficientSlot + i] / scale;
    traces.coefficients.push_back(coef);
    const int j = e - ser.firstEntry;
    traces.deltaV.push_back(segments > 0 ? SteppedVoltage(ser.segments[static_cast<std::size_t>(k)], j) -
                                               SteppedVoltage(ser.segments[static_cast<std::size_t>(k0)], j)
                                         : 0.0);
    traces.baselines.push_back(MeanBetweenPositions(e, s.Cursor[0], s.Cursor[1], nullptr) / scale);
  }
  traces.fitted = traces.samples;
  for (int i = 0; i < m; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    traces.data.push_back(traces.fitted[ii].data());
    traces.curvePointers.push_back(traces.curves[ii].data());
    traces.coefficientPointers.push_back(traces.coefficients[ii].data());
  }
  std::vector<double> t(static_cast<std::size_t>(L));
  for (int i = 0; i < L; ++i) t[static_cast<std::size_t>(i)] = i;
  double R = s.A[0] * 1e6 * scale;
  double tauRC = s.A[0] * s.A[1] / 1e6 / dt;
  FitLoopIo io = MakeFitLoopIo();
  MultiTraceFilteredExpFit fit(nExp, L, m, t0Fixed, t0Max, t0, t.data(), traces.data.data(),
                               traces.curvePointers.data(), traces.deltaV.data(), taus.data(),
                               traces.coefficientPointers.data(), traces.baselines.data(), &R, &tauRC,
                               frequency * dt, io);
  if (!fit.Valid()) return false;

  ClearFitCurves(first, last);
  int start = t0;
  {
    platform::WaitCursor wait;
    lastFitError = fit.Run(s.MaxIter, &R, &tauRC, &start);
  }
  s.A[0] = R / scale / 1e6;
  s.A[1] = tauRC * dt * 1e6 / s.A[0];
  s.A[2] = start;
  // Every entry's results hold the common time constants, and no initial
  // value (its curve begins at the baseline).
  std::vector<std::vector<double>> models;
  for (int e = first; e <= last; ++e) {
    const auto ii = static_cast<std::size_t>(e - first);
    EntryResults& results = recording.GetResults(e);
    results[kInitialValueSlot] = 0.0;
    for (int i = 0; i < nExp; ++i) results[kFirstTauSlot + i] = dt / taus[static_cast<std::size_t>(i)];
    for (int i = 0; i <= nExp; ++i)
      results[kFirstCoefficientSlot + i] = traces.coefficients[ii][static_cast<std::size_t>(i)] * scale;
    FitCurve& curve = recording.GetFitCurve(e);
    curve.present = kFitCurveFiltered;
    curve.start = c4;
    curve.values = traces.curves[ii];
    curve.warning = fit.EndWarning();
    // The curve as the parameters give it: the baseline up to the start,
    // then the offset, the exponentials and the transient, filtered.
    std::vector<double> model(static_cast<std::size_t>(L), traces.baselines[ii]);
    const double* block = traces.coefficients[ii].data();
    for (int i = std::clamp(start, 0, L); i < L; ++i) {
      const double d = t[static_cast<std::size_t>(i)] - t[static_cast<std::size_t>(start)];
      double y = block[0] + traces.deltaV[ii] / R * std::exp(-d / tauRC);
      for (int j = 0; j < nExp; ++j) y += block[j + 1] * std::exp(-taus[static_cast<std::size_t>(j)] * d);
      model[static_cast<std::size_t>(i)] = y;
    }
    FilterDoublesAfterLevel(DigitalFilterSettings{}, frequency * dt, traces.baselines[ii], model.data(), model.data(), L);
    for (double& y : model) y *= scale;
    models.push_back(std::move(model));
  }

  if (platform::Current().MessageBox("Subtract RC", "Please confirm", platform::Buttons::YesNo,
                                     platform::Icon::Question, false) == platform::IDYES) {
    if (CMainFrame* frame = TheMainFrame()) {
      frame->CopyEntriesToClipboard(first, last, series, recording, true);
      frame->traceClipboard.pasteReminder = 0;
    }
    fit.SubtractTransient();
    // The fit saw samples plus leak where the switch is off: what it took
    // away comes off the stored samples.
    for (int e = first; e <= last; ++e) {
      const auto ii = static_cast<std::size_t>(e - first);
      auto stored = recording.GetEntry(e).ChannelSamples(channel);
      for (int i = 0; i < L; ++i) {
        const auto at = static_cast<std::size_t>(c4 + i);
        const long long removed = static_cast<long long>(traces.samples[ii][static_cast<std::size_t>(i)]) -
                                  traces.fitted[ii][static_cast<std::size_t>(i)];
        stored[at] = ToSample(static_cast<long double>(stored[at]) - removed);
      }
      recording.MarkEntryChanged(e);
    }
  }
  for (int e = first; e <= last; ++e) StoreFitResults(e, models[static_cast<std::size_t>(e - first)]);
  return true;
}
