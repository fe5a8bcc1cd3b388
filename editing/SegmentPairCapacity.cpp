#include "editing/SegmentPairCapacity.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "editing/CapacitanceAnalysis.h"

namespace {

constexpr const char* kSorry = "Sorry";
constexpr const char* kStimSequenceMessage = "Error in Stimsequence";
constexpr const char* kUnequalPointsMessage = "Not all entries have the same number of points";

// The sample counts of the first `n` segments as applied to entry `first`.
std::vector<long long> SegmentLengths(const Recording& recording, int first, int n) {
  std::vector<long long> len;
  for (const SegmentSpan& span : recording.GetSegmentSpans(first)) len.push_back(span.length);
  len.resize(static_cast<std::size_t>(n), 0);
  return len;
}

// The lengths of the segments to use: none (and `tooFew` said) for a
// protocol of `minimum` segments or fewer; at most the limit, with a
// warning for more.
std::optional<std::vector<long long>> UsableLengths(const Recording& recording, int first, const Series& series,
                                                    int minimum, const char* tooFew, SegmentPairRun& run) {
  int n = series.GetSegmentCount();
  if (n <= minimum) {
    run.messages.push_back({tooFew, kSorry});
    return std::nullopt;
  }
  if (n > kMaxCapacitySegments) {
    run.messages.push_back({"Cannot handle more than 1000 segments, will use only first part of data", kSorry});
    n = kMaxCapacitySegments;
  }
  return SegmentLengths(recording, first, n);
}

// Every entry has the first one's point count, or the run stops.
bool SamePointCount(const Entry& entry, int points, int settingsChannel, SegmentPairRun& run) {
  if (entry.GetNumPoints(settingsChannel) == points) return true;
  run.messages.push_back({kUnequalPointsMessage, kSorry});
  return false;
}

// The level of segment k as applied to entry e, mV.
double LevelMilliVolts(const Recording& recording, int e, int series, int k) {
  return recording.GetXValue(e, -1, series, {k, true});
}

// Levels closer than 1 uV are one level: the charge of such a step says
// nothing about the capacitance.
constexpr double kNoStepMilliVolts = 1e-3;

// False, with the message, when segments a and b of entry e hold one level.
bool HasVoltageStep(double va, double vb, int e, int a, int b, SegmentPairRun& run) {
  if (std::fabs(va - vb) >= kNoStepMilliVolts) return true;
  run.messages.push_back({"Entry " + std::to_string(e + 1) + ": segments " + std::to_string(a) + " and " +
                              std::to_string(b) + " are at the same voltage. Without a voltage step there is "
                              "no capacitance to measure.",
                          kSorry});
  return false;
}

// Sum of samples from..from+count-1; none when one lies outside the trace.
std::optional<long double> WindowSum(std::span<const std::int32_t> samples, long long from, long long count) {
  if (from < 0 || count < 0 || from + count > static_cast<long long>(samples.size())) return std::nullopt;
  long double sum = 0.0L;
  for (long long i = from; i < from + count; ++i) sum += samples[static_cast<std::size_t>(i)];
  return sum;
}

void Store(Recording& recording, int e, double cm, SegmentPairRun& run) {
  recording.GetResults(e)[kCapacitanceSlot] = cm;
  ++run.stored;
  run.lastCm = cm;
}

}  // namespace

SegmentPairRun PulsePairCapacity(Recording& recording, int first, int last, int series, int settingsChannel, int g1,
                                 int g2) {
  SegmentPairRun run;
  const Series& ser = recording.GetSeries(series);
  const auto lengths = UsableLengths(recording, first, ser, 3, "Not enough segments for this analysis", run);
  if (!lengths) return run;
  const std::vector<long long>& len = *lengths;
  const int n = static_cast<int>(len.size());
  const int N = recording.GetEntry(first).GetNumPoints(settingsChannel);
  const auto L = [&len](int k) { return len[static_cast<std::size_t>(k)]; };
  const int u = n >= 5 && L(4) != L(1) ? 1 : 0;
  const int cycles = (n - u - 3) / 3;
  if (cycles < 1) {
    run.messages.push_back({"The protocol holds no whole pulse cycle", kSorry});
    return run;
  }
  const long long e0 = L(u) + L(u + 1);
  const long long stride = L(u + 1) + L(u + 2) + L(u + 3);
  const long long off1 = g1 - e0;
  const long long w = static_cast<long long>(g2) - g1 + 1;
  // Green cursors that hold no sample make no window.
  if (w < 1) {
    run.messages.push_back({kStimSequenceMessage, "Alert"});
    return run;
  }
  const long long o = L(u + 2), r = L(u + 3);
  if (o < 1) {
    run.messages.push_back({"Segment " + std::to_string(u + 2) + " holds no sample: there is no pulse to measure.",
                            kSorry});
    return run;
  }
  const long long off2 = o + r - w - off1;
  const double dt = ser.SampleTime;
  for (int e = first; e <= last; ++e) {
    const Entry& entry = recording.GetEntry(e);
    if (!SamePointCount(entry, N, settingsChannel, run)) return run;
    const double pu = LevelMilliVolts(recording, e, series, u + 2);
    const double mu = LevelMilliVolts(recording, e, series, u + 3);
    if (!HasVoltageStep(pu, mu, e, u + 2, u + 3, run)) return run;
    const double d = static_cast<double>(w) / static_cast<double>(o) * (pu - mu);
    const auto samples = entry.ChannelSamples(settingsChannel);
    const double scale = entry.GetScale(settingsChannel);
    long double sum = 0.0L;
    long long start = e0;
    for (int c = 0; c < cycles; ++c, start += stride) {
      const auto s1 = WindowSum(samples, start + off1, w);
      const auto s2 = WindowSum(samples, start + off2, w);
      if (!s1 || !s2) {
        run.messages.push_back({kStimSequenceMessage, "Alert"});
        return run;
      }
      sum += dt * scale * static_cast<double>(*s1 - *s2) * 1000.0 * 0.5 / d;
    }
    Store(recording, e, static_cast<double>(sum / cycles), run);
  }
  return run;
}

SegmentPairRun BiphasicCapacity(Recording& recording, int first, int last, int series, int settingsChannel) {
  SegmentPairRun run;
  const Series& ser = recording.GetSeries(series);
  const auto lengths =
      UsableLengths(recording, first, ser, 6, "NSegs < 7: Not enough segments for this analysis", run);
  if (!lengths) return run;
  const std::vector<long long>& len = *lengths;
  const int N = recording.GetEntry(first).GetNumPoints(settingsChannel);
  std::vector<long long> start(len.size() + 1, 0);
  for (std::size_t k = 0; k < len.size(); ++k) start[k + 1] = start[k] + len[k];
  for (int k : {2, 3, 5, 6}) {
    if (len[static_cast<std::size_t>(k)] >= 3) continue;
    run.messages.push_back(
        {"Segment " + std::to_string(k) + " holds fewer than 3 samples: it has no middle third to average.", kSorry});
    return run;
  }
  const double dt = ser.SampleTime;
  for (int e = first; e <= last; ++e) {
    const Entry& entry = recording.GetEntry(e);
    if (!SamePointCount(entry, N, settingsChannel, run)) return run;
    const double v1 = LevelMilliVolts(recording, e, series, 1);
    const double v2 = LevelMilliVolts(recording, e, series, 2);
    if (!HasVoltageStep(v1, v2, e, 1, 2, run)) return run;
    const auto samples = entry.ChannelSamples(settingsChannel);
    // The mean of the middle third of segment k over the whole segment: a
    // third of a length that 3 does not divide is not a third of it.
    const auto charge = [&](int k) -> std::optional<long double> {
      const long long n = len[static_cast<std::size_t>(k)], m = n / 3;
      const auto sum = WindowSum(samples, start[static_cast<std::size_t>(k)] + m, m);
      if (!sum) return std::nullopt;
      return *sum * n / m;
    };
    const auto q2 = charge(2), q3 = charge(3), q5 = charge(5), q6 = charge(6);
    if (!q2 || !q3 || !q5 || !q6) {
      run.messages.push_back({kStimSequenceMessage, "Alert"});
      return run;
    }
    const double sum = static_cast<double>(*q6 + *q2 - *q3 - *q5);
    Store(recording, e, sum * entry.GetScale(settingsChannel) * dt * 1000.0 / (v2 - v1) * 0.25, run);
  }
  return run;
}
