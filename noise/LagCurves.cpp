/*
 * Computes lag curves from the raw integer samples of recorded entries and packs finished curves
 * back into a recording. Autocovariance passes over the chosen entries twice, first for their mean
 * and count and then for the lag products, while Autocorrelation checks each entry's usable length
 * before it computes anything. Both hand back unrounded doubles, which StoreLagCurves cuts to
 * integers under one common factor that it undoes in the series scale.
 */
#include "noise/LagCurves.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/SampleConversion.h"
#include "core/recording/Recording.h"
#include "editing/TraceClipboard.h"

namespace {

constexpr double kFullScale = 16000.0;

std::size_t Index(long long i) { return static_cast<std::size_t>(i); }

bool Flagged(const std::vector<std::int32_t>& flags, int e) {
  return e >= 0 && Index(e) < flags.size() && flags[Index(e)] != 0;
}

// acc[w] += Σ_{v<t} e[q+v]·e[q+v+w] over the lags that lie in the record.
void Accumulate(const std::vector<double>& e, int q, int t, std::vector<double>& acc) {
  const int n = static_cast<int>(e.size());
  const int p = static_cast<int>(acc.size());
  for (int v = 0; v < t && q + v < n; ++v) {
    const double head = e[Index(q + v)];
    // Near the record's end the longer lags have no partner sample: with n = 100, q = 90 and v = 4
    // only lags 0 to 5 get a product.
    const int lags = std::min(p, n - q - v);
    for (int w = 0; w < lags; ++w) acc[Index(w)] += head * e[Index(q + v + w)];
  }
}

}  // namespace

LagCurveSet Autocovariance(const Recording& rec, int channel, int first, int last,
                           const std::vector<std::int32_t>& flags, const CovarianceSections& sections, int span,
                           bool differences, std::vector<double>& mean) {
  // The last entry's length is used for all, so each chosen entry must hold at least this many
  // points.
  const int n = rec.GetEntry(last).GetNumPoints(channel);
  mean.assign(Index(std::max(n, 0)), 0.0);
  int k = 0;
  for (int e = first; e <= last; ++e) {
    if (!Flagged(flags, e)) continue;
    const std::int32_t* x = rec.GetEntry(e).GetData(channel);
    for (int j = 0; j < n; ++j) mean[Index(j)] += x[j];
    ++k;
  }
  if (k > 0)
    for (double& v : mean) v /= k;

  const int S = std::max(sections.sections, 1);
  const int M = sections.end;
  LagCurveSet curves(Index(S));
  std::vector<int> starts(Index(S)), counts(Index(S));
  for (int l = 0; l < S; ++l) {
    // With span 100, S = 4 and a start of 10 the sections begin at 10, 35, 60 and 85; for M = 110
    // they get 101, 76, 51 and 26 lags.
    const int q = static_cast<int>(std::trunc(static_cast<double>(l) * span / S + sections.start));
    const int p = std::max(M - q + 1, 0);
    // With every section reaching M there is no room to average: t is 1.
    counts[Index(l)] = std::max(std::min(sections.averaging, M - q - p), 1);
    starts[Index(l)] = q;
    curves[Index(l)].assign(Index(p), 0.0);
  }

  std::vector<double> deviation(Index(n)), previous(Index(n));
  bool havePrevious = false;
  for (int e = first; e <= last; ++e) {
    if (!Flagged(flags, e)) continue;
    const std::int32_t* x = rec.GetEntry(e).GetData(channel);
    if (differences) {
      // The first chosen entry only supplies `previous`, so k chosen entries give k − 1
      // differences.
      if (!havePrevious) {
        for (int j = 0; j < n; ++j) previous[Index(j)] = x[j];
        havePrevious = true;
        continue;
      }
      for (int j = 0; j < n; ++j) {
        deviation[Index(j)] = previous[Index(j)] - x[j];
        previous[Index(j)] = x[j];
      }
    } else {
      for (int j = 0; j < n; ++j) deviation[Index(j)] = x[j] - mean[Index(j)];
    }
    for (int l = 0; l < S; ++l) Accumulate(deviation, starts[Index(l)], counts[Index(l)], curves[Index(l)]);
  }
  for (int l = 0; l < S; ++l) {
    // A difference of two independent records has twice the variance of one, hence 2(k − 1): five
    // chosen entries give four differences and a factor of 8. With a single chosen entry the
    // factor is 0 and the curves stay at 0, undivided.
    const double divisor = (differences ? 2.0 * k - 2.0 : static_cast<double>(k)) * counts[Index(l)];
    if (divisor > 0)
      for (double& v : curves[Index(l)]) v /= divisor;
  }
  return curves;
}

LagCurveSet Autocorrelation(const Recording& rec, int channel, int first, int last, bool betweenCursors, int c3,
                            int c4, int& emptyRecord) {
  emptyRecord = -1;
  LagCurveSet curves;
  std::vector<int> starts;
  for (int e = first; e <= last; ++e) {
    const int C = rec.GetEntry(e).GetNumPoints(channel);
    int a = std::min(c3, C - 1);
    const int b = std::min(c4, C - 1);
    if (b < a) a = b;
    // With 100 points and cursors at 20 and 250, b is cut to 99 and L = 80 / 2 = 40. Cursors in
    // reverse order were collapsed to one point, so L is 0 and the entry is reported as empty.
    const int L = betweenCursors ? (b - a + 1) / 2 : C / 2;
    if (L < 1 || (betweenCursors && a < 0)) {
      emptyRecord = e;
      return {};
    }
    starts.push_back(betweenCursors ? a : 0);
    curves.emplace_back(Index(L), 0.0);
  }
  for (int e = first; e <= last; ++e) {
    std::vector<double>& R = curves[Index(e - first)];
    const int L = static_cast<int>(R.size());
    const std::int32_t* raw = rec.GetEntry(e).GetData(channel) + starts[Index(e - first)];
    // The highest index read below is (L − 1) + (L − 1), so 2L − 1 samples are enough.
    const std::vector<double> y(raw, raw + 2 * L - 1);
    for (int i = 0; i < L; ++i) {
      double sum = 0;
      for (int j = 0; j < L; ++j) sum += y[Index(j)] * y[Index(j + i)];
      R[Index(i)] = sum / L;
    }
  }
  return curves;
}

void StoreLagCurves(Recording& target, const Recording& source, int s, int channel, const LagCurveSet& curves,
                    bool absolute, const VarMeanDefaults& defaults) {
  double largest = 0, magnitude = 0;
  bool any = false;
  for (const auto& curve : curves)
    for (double v : curve) {
      largest = any ? std::max(largest, absolute ? std::abs(v) : v) : (absolute ? std::abs(v) : v);
      magnitude = std::max(magnitude, std::abs(v));
      any = true;
    }
  // A largest value of 0 or below would give no scale or flip every sign.
  const double G = largest > 0 ? largest : magnitude;
  // One factor serves all curves, so their heights stay comparable: a largest value of 400 gives d
  // = 40, and 100 is stored as 4000.
  const double d = G > 0 ? kFullScale / G : 1.0;
  const double u = source.GetSeriesScale(s, channel);

  const int K = static_cast<int>(curves.size());
  ClearRecording(target);
  AllocateRecordingTables(target, K, 1);
  Series& series = target.GetSeries(0);
  series = source.GetSeries(s);
  series.firstEntry = 0;
  series.entryCount = K;
  series.channelCount = 1;
  ClearAnalysisResults(target, defaults);
  for (int l = 0; l < K; ++l) {
    Entry& entry = target.GetEntry(l);
    entry.AllocChannels(1);
    std::vector<std::int32_t> samples;
    samples.reserve(curves[Index(l)].size());
    for (double v : curves[Index(l)]) samples.push_back(numerics::ToSample(std::trunc(v * d)));
    entry.SetChannelData(0, std::move(samples));
    entry.SetChannelHasLeak(0, 0);
  }
  target.SetSeriesScale(0, u * u / d, channel);
}
