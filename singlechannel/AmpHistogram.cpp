#include "singlechannel/AmpHistogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/NumberText.h"
#include "editing/SampleValue.h"
#include "fitting/AmpHistoGaussFit.h"
#include "singlechannel/SampleBins.h"

namespace {

// pA per ampere.
constexpr double kPico = 1e12;
// More bins than this come only from a mistyped bin width.
constexpr double kMostBins = 5e7;

// Calls f(value) for every value the histogram counts: the samples of each
// entry's span, or the jumps between neighbouring points of its idealised
// trace (the span shifted to the trace's start).
template <class F>
void ForEachValue(const Recording& rec, int first, int last, const AmpHistoOptions& o, F&& f) {
  for (int e = std::max(first, 0); e <= last && e < rec.GetEntryCount(); ++e) {
    const auto samples = rec.GetEntry(e).ChannelSamples(o.channel);
    const int n = static_cast<int>(samples.size());
    int from = 0, to = n - 1;
    if (o.span) o.span(e, from, to);
    if (!o.jumps) {
      for (int i = std::max(from, 0); i <= to && i < n; ++i) f(static_cast<long long>(samples[static_cast<std::size_t>(i)]));
      continue;
    }
    const FitCurve& curve = rec.GetFitCurve(e);
    const int length = curve.Count();
    if (!curve.present || length == 0) continue;
    const int start = std::max(from - curve.start, 0);
    const int end = std::min(to - curve.start, length - 1);
    if (end <= 0) continue;
    for (int i = start + 1; i <= end; ++i) {
      const long long jump = static_cast<long long>(curve.values[static_cast<std::size_t>(i)]) -
                             curve.values[static_cast<std::size_t>(i - 1)];
      if (jump != 0) f(o.absoluteJumps ? std::llabs(jump) : jump);
    }
  }
}

// The shown range: the asked one (or the data's), kept inside the data.
// Each bound is kept inside on its own, so that a range typed upside down
// or one beyond the data never reaches past the data's integer bounds.
void ShownRange(const AmpHistoOptions& o, double dataMin, double dataMax, AmpHistoConstruction& result) {
  if (dataMin > dataMax) std::swap(dataMin, dataMax);
  const auto inside = [&](double asked, double fallback) {
    return o.useRange && std::isfinite(asked) ? std::clamp(asked, dataMin, dataMax) : fallback;
  };
  double min = inside(o.rangeMin, dataMin);
  double max = inside(o.rangeMax, dataMax);
  if (min > max) std::swap(min, max);
  result.rangeKnown = true;
  result.shownMin = min;
  result.shownMax = max;
}

void StartRecord(const Recording& rec, int series, int first, int last, double scale, AmpHistoRecord& r) {
  r.firstRecord = first;
  r.lastRecord = last;
  r.threshold = rec.GetSeries(series).SampleTime;
  r.fitValue = scale;
  r.fitFlag1 = 0;
  r.betaMode = 0;
}

void UpdateMaximum(AmpHistoRecord& r) {
  r.maximum = r.binCounts.empty() ? 0 : *std::max_element(r.binCounts.begin(), r.binCounts.end());
}

bool AllocateBins(AmpHistoRecord& r, int binCount) {
  r.binCount = binCount;
  r.AllocBins();
  r.valid = 1;
  r.fitFlag1 = 0;
  return true;
}

}  // namespace

AmpHistoConstruction ConstructAmpHistogram(const Recording& rec, int series, int first, int last,
                                           const AmpHistoOptions& o, AmpHistoRecord& r) {
  AmpHistoConstruction result;
  if (series < 0 || series >= rec.GetSeriesCount()) return result;
  const double scale = rec.GetSeriesScale(series, o.channel);
  StartRecord(rec, series, first, last, scale, r);
  if (first > last || !(scale != 0.0) || !std::isfinite(scale)) return result;

  bool seen = false;
  long long smallest = 0, largest = 0;
  // Whether a reader stored some of the samples from single-precision
  // floats: then they lie off their places by the floats' rounding.
  bool fromFloats = false;
  for (int e = std::max(first, 0); e <= last && e < rec.GetEntryCount(); ++e)
    fromFloats = fromFloats || rec.GetEntry(e).ChannelFromFloats(o.channel);
  ForEachValue(rec, first, last, o, [&](long long v) {
    if (!seen || v < smallest) smallest = v;
    if (!seen || v > largest) largest = v;
    seen = true;
  });
  if (!seen) return result;

  const double dataMin = smallest * scale * kPico;
  const double dataMax = largest * scale * kPico;
  ShownRange(o, dataMin, dataMax, result);
  const double min = result.shownMin;
  const double max = result.shownMax;
  r.value1 = min;
  r.value2 = max;
  // The integers at the lower and the upper end of the data in pA: with a
  // negative scale the largest sample is the smallest current.
  const long long lowest = scale > 0 ? smallest : largest;
  const long long highest = scale > 0 ? largest : smallest;
  const double lowestPA = lowest * scale * kPico;
  const double highestPA = highest * scale * kPico;
  // The data's own bounds stay exact; a narrowed bound is cut toward zero.
  const long long low = min == lowestPA ? lowest : static_cast<long long>(min / scale / kPico);
  const long long high = max == highestPA ? highest : static_cast<long long>(max / scale / kPico);

  r.binWidth = std::fabs(o.binWidth);
  const double step = std::fabs(scale) * kPico;
  const double slack = fromFloats ? FloatGridSlack(std::max(std::llabs(smallest), std::llabs(largest))) : 0.0;
  // low is the integer of the lower end in pA, so a value inside the range
  // lies |v - low| sample steps above it, whatever the scale's sign.
  const long long inFrom = std::min(low, high), inTo = std::max(low, high);
  // A range of whole bins keeps its last bin when pA conversions round:
  // the data's own span is taken from its integer bounds, and its upper end
  // lies on an edge by the rule that places every sample.
  const bool ownSpan = low == lowest && high == highest;
  const double bins = (ownSpan ? (highest - lowest) * step : max - min) / r.binWidth * (1.0 + 1e-12) + 1.0;
  if (!(bins <= kMostBins)) {
    result.outcome = AmpHistoOutcome::kTooManyBins;
    return result;
  }
  const int binCount =
      ownSpan ? static_cast<int>(SampleBins(step, r.binWidth, 1, inTo - inFrom, slack).Unbounded(inTo - inFrom) + 1)
              : static_cast<int>(bins);
  if (binCount < 2) {
    r.binCount = 0;
    result.outcome = AmpHistoOutcome::kTooFewBins;
    return result;
  }
  const SampleBins binOf(step, r.binWidth, binCount, inTo - inFrom, slack);
  std::vector<std::int32_t> counts(static_cast<std::size_t>(binCount), 0);
  long long counted = 0;
  ForEachValue(rec, first, last, o, [&](long long v) {
    if (v < inFrom || v > inTo) return;
    ++counts[static_cast<std::size_t>(binOf(std::llabs(v - low)))];
    ++counted;
  });
  if (counted == 0) {
    r.binCount = 0;
    result.outcome = AmpHistoOutcome::kNoneCounted;
    return result;
  }
  AllocateBins(r, binCount);
  r.binCounts = std::move(counts);
  // The edges as the counting drew them: from the integer lower end, on
  // samples a whole number of steps apart where the width is one.
  const long long towardHigher = scale > 0 ? 1 : -1;
  for (int i = 0; i < binCount; ++i)
    r.binValues[static_cast<std::size_t>(i)] =
        binOf.Steps() > 0 ? static_cast<double>(low + towardHigher * i * binOf.Steps()) * scale * kPico
                          : (low == lowest ? min : low * scale * kPico) + i * r.binWidth;
  UpdateMaximum(r);
  result.outcome = AmpHistoOutcome::kBuilt;
  return result;
}

AmpHistoConstruction TraceAsAmpHistogram(const Recording& rec, int series, int entry, int from, int to,
                                         const AmpHistoOptions& o, AmpHistoRecord& r) {
  AmpHistoConstruction result;
  if (series < 0 || series >= rec.GetSeriesCount() || entry < 0 || entry >= rec.GetEntryCount()) return result;
  StartRecord(rec, series, entry, entry, rec.GetSeriesScale(series, o.channel), r);
  const auto samples = rec.GetEntry(entry).ChannelSamples(o.channel);
  from = std::max(from, 0);
  to = std::min(to, static_cast<int>(samples.size()) - 1);
  if (to < from) return result;
  const double interval = r.threshold;
  ShownRange(o, from * interval, to * interval, result);

  const int binCount = to - from + 1;
  r.binWidth = interval;
  if (binCount < 2) {
    r.binCount = 0;
    result.outcome = AmpHistoOutcome::kTooFewBins;
    return result;
  }
  AllocateBins(r, binCount);
  const auto span = samples.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(binCount));
  const long long base = *std::min_element(span.begin(), span.end());
  for (int i = 0; i < binCount; ++i) {
    const long long above = span[static_cast<std::size_t>(i)] - base;
    r.binCounts[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::min<long long>(above, INT32_MAX));
    r.binValues[static_cast<std::size_t>(i)] = i * interval;
  }
  r.value1 = 0.0;
  r.value2 = (binCount - 1) * interval;
  UpdateMaximum(r);
  result.outcome = AmpHistoOutcome::kBuilt;
  return result;
}

double ComponentArea(const AmpHistoRecord& r, int n, int k) {
  double total = 0.0;
  for (int i = 0; i < n; ++i)
    total += r.fitParameters[static_cast<std::size_t>(3 * i + 1)] * r.fitParameters[static_cast<std::size_t>(3 * i + 2)];
  const double own = r.fitParameters[static_cast<std::size_t>(3 * k + 1)] * r.fitParameters[static_cast<std::size_t>(3 * k + 2)];
  return 100.0 * own / total;
}

namespace {

double Spacing(const AmpHistoRecord& r) {
  if (r.binCount >= 2 && r.binValues.size() >= 2) return r.binValues[1] - r.binValues[0];
  return r.binCount > 0 ? (r.value2 - r.value1) / r.binCount : r.binWidth;
}

// The lower edge of bin 0.
double FirstEdge(const AmpHistoRecord& r) { return r.binValues.empty() ? r.value1 : r.binValues[0]; }

}  // namespace

std::vector<double> BinCentres(const AmpHistoRecord& r) {
  const double half = Spacing(r) / 2;
  std::vector<double> centres(r.binValues.begin(), r.binValues.begin() + std::clamp<std::size_t>(r.binCount, 0, r.binValues.size()));
  for (double& x : centres) x += half;
  return centres;
}

double AmplitudeToBin(const AmpHistoRecord& r, double amplitude) {
  const double spacing = Spacing(r);
  if (!(spacing != 0.0)) return 0.0;
  return (amplitude - FirstEdge(r)) / spacing - 0.5;
}

double BinToAmplitude(const AmpHistoRecord& r, double bin) { return FirstEdge(r) + (bin + 0.5) * Spacing(r); }

std::string GaussComponentNote(const AmpHistoRecord& r, int k) {
  const double* c = r.fitParameters.data();
  const double spacing = std::fabs(Spacing(r));
  const int bins = std::min<int>(r.binCount, static_cast<int>(std::min(r.binValues.size(), r.binCounts.size())));
  int firstFull = -1, lastFull = -1;
  for (int i = 0; i < bins; ++i)
    if (r.binCounts[static_cast<std::size_t>(i)] > 0) {
      if (firstFull < 0) firstFull = i;
      lastFull = i;
    }
  const double mean = c[3 * k], sigma = std::fabs(c[3 * k + 1]), w = std::fabs(c[3 * k + 2]);
  // Samples under the component: its area over the bin width.
  const double samples = spacing > 0 ? w * sigma * std::sqrt(2 * std::numbers::pi) / spacing : 0.0;
  if (!(samples >= 1.0)) return "no weight";
  if (firstFull >= 0) {
    const double low = r.binValues[static_cast<std::size_t>(firstFull)];
    const double high = r.binValues[static_cast<std::size_t>(lastFull)] + spacing;
    if (!(mean >= std::min(low, high) && mean <= std::max(low, high))) return "outside the data";
  }
  for (int j = 0; j < k; ++j)
    if (std::fabs(c[3 * j] - mean) < spacing / 2) return "the level of component " + std::to_string(j) + " again";
  return {};
}

std::string GaussComponentNotes(const AmpHistoRecord& r, int n) {
  std::string text;
  for (int k = 0; k < std::min(n, kRecordComponents); ++k)
    if (const std::string note = GaussComponentNote(r, k); !note.empty())
      text += (text.empty() ? "" : "\r\n") + std::string("component ") + std::to_string(k) + ": " + note;
  return text;
}

std::string AmpHistoExportText(const AmpHistoRecord& r) {
  const int n = std::clamp(r.componentCount, 0, kRecordComponents);
  const double* components = r.fitParameters.data();
  std::string text;
  auto number = [&text](double v) { text += SignificantText(v, 5) + "  "; };
  const std::vector<double> centres = BinCentres(r);
  for (int i = 0; i < r.binCount; ++i) {
    const auto bin = static_cast<std::size_t>(i);
    number(r.binValues[bin]);
    number(r.binCounts[bin]);
    // The fitted count of the bin: the sum at its centre.
    number(AmpHistoGaussFit::SumOfGaussians(centres[bin], components, n));
    if (i < 4 * n) {
      const int k = i / 4;
      const int field = i % 4;
      number(field < 3 ? components[3 * k + field] : ComponentArea(r, n, k));
    }
    text += "\r\n";
  }
  return text;
}

namespace {

// Applies f to every sample of the channel when every result fits.
template <class F>
bool ShiftEntry(Recording& rec, int entry, int channel, F&& f) {
  if (entry < 0 || entry >= rec.GetEntryCount()) return false;
  const auto samples = rec.GetEntry(entry).ChannelSamples(channel);
  for (const std::int32_t s : samples)
    if (!FitsInSample(f(s))) return false;
  for (std::int32_t& s : samples) s = ToSample(f(s));
  return true;
}

}  // namespace

bool SubtractLevelFromEntry(Recording& rec, int entry, int channel, double meanPA, double scale) {
  const long double shift = -meanPA * 1e-12 / scale;
  if (!FitsInSample(shift)) return false;
  // The shift is cut toward zero before it is added.
  const long long offset = ToSample(shift);
  return ShiftEntry(rec, entry, channel, [offset](std::int32_t s) { return static_cast<long double>(s + offset); });
}

bool SubtractBaselineFromEntry(Recording& rec, int entry, int channel, double meanPA, double scale) {
  const long double baseline = meanPA * 1e-12 / scale;
  return ShiftEntry(rec, entry, channel, [baseline](std::int32_t s) { return s - baseline; });
}

int BaselineComponent(const AmpHistoRecord& r, int n) {
  int best = -1;
  double smallest = 1e60;
  for (int k = 0; k < std::min(n, kRecordComponents); ++k) {
    const double m = std::fabs(r.fitParameters[static_cast<std::size_t>(3 * k)]);
    if (m < smallest) {
      smallest = m;
      best = k;
    }
  }
  return best;
}
