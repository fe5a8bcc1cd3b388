/*
 * Reduces one entry to a voltage and a mean current per segment, then finds the voltage at which
 * the current is zero. The two steps share a pair of parallel vectors: the first fills them from
 * the recording, the second takes them by value and sorts and merges its own copies. A failed
 * estimate is told by its message, since 0 can also be a real result.
 */
#include "fitting/ReversalPotential.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/recording/Recording.h"

namespace {

// The averaging window of a segment of L samples from p on: R samples ending
// a few samples before the segment's end, never before its start.
long long WindowStart(long long p, long long L, long long R) {
  // With L = 30 and R = 20, U is p + 10 and the window starts at p + 6, leaving out the last four
  // samples. With L = 2 and R = 1 only a step back of 1 fits, which gives p.
  const long long U = p + L - R;
  for (long long back : {4, 3, 2, 1})
    if (U - back >= p) return U - back;
  return p;
}

// The crossing of the line through (va, ia) and (vb, ib) with zero current;
// 0 when the two currents are equal.
double ZeroOfLine(double va, double ia, double vb, double ib) {
  if (ib == ia) return 0.0;
  return va - ia * (vb - va) / (ib - ia);
}

}  // namespace

void SegmentMeanCurrents(const Recording& recording, int e, int channel, std::vector<double>& voltages,
                         std::vector<double>& currents) {
  voltages.clear();
  currents.clear();
  if (e < 0 || e >= recording.GetEntryCount()) return;
  const int s = recording.FindSeriesOfEntry(e);
  const Entry& entry = recording.GetEntry(e);
  const auto samples = entry.ChannelSamples(channel);
  const long long points = static_cast<long long>(samples.size());
  const double scale = entry.GetScale(channel);
  const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(e);
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const long long p = spans[k].first;
    const long long L = spans[k].length;
    if (L <= 1) continue;
    const long long R = std::max<long long>(2 * L / 3, 1);
    const long long w = WindowStart(p, L, R);
    if (w < 0 || w + R > points) continue;
    double sum = 0.0;
    for (long long i = w; i < w + R; ++i) sum += samples[static_cast<std::size_t>(i)];
    voltages.push_back(recording.GetXValue(e, -1, s, {static_cast<int>(k), true}));
    currents.push_back(sum / static_cast<double>(R) * scale);
  }
}

ReversalEstimate EstimateReversal(std::vector<double> voltages, std::vector<double> currents) {
  const std::size_t count = std::min(voltages.size(), currents.size());
  if (count < 2) return {0.0, "found a trace with too few points"};
  voltages.resize(count);
  currents.resize(count);
  // Exchange sort by voltage; each exchange restarts the scan.
  for (std::size_t i = 1; i < count;) {
    if (voltages[i - 1] > voltages[i]) {
      std::swap(voltages[i - 1], voltages[i]);
      std::swap(currents[i - 1], currents[i]);
      i = 1;
    } else {
      ++i;
    }
  }
  std::vector<double> v, c;
  for (std::size_t i = 0; i < count;) {
    std::size_t j = i;
    double sum = 0.0;
    // The sort has made equal voltages adjacent, so one run collects all their currents.
    for (; j < count && voltages[j] == voltages[i]; ++j) sum += currents[j];
    v.push_back(voltages[i]);
    c.push_back(sum / static_cast<double>(j - i));
    i = j;
  }
  if (v.size() < 2) return {0.0, "too few segments with different voltage"};
  bool crossed = false;
  double estimate = 0.0;
  for (std::size_t i = 1; i < v.size(); ++i) {
    // A current of exactly 0 is no crossing here; for -5, 0, 5 the search below picks the zero
    // point and returns its voltage.
    if (c[i - 1] * c[i] >= 0.0) continue;
    // Of several crossings the one at the highest voltage stays. Points (-20, -10) and (-10, 30)
    // give -20 + 10 * 10 / 40 = -17.5.
    estimate = ZeroOfLine(v[i - 1], c[i - 1], v[i], c[i]);
    crossed = true;
  }
  if (crossed) return {estimate, ""};
  // a holds the smallest absolute current and b the next, neighbours or not. Currents 10, 20, 30
  // at -40, -20, 0 give -40 - 10 * 20 / 10 = -60.
  std::size_t a = 0, b = 1;
  if (std::fabs(c[b]) < std::fabs(c[a])) std::swap(a, b);
  for (std::size_t i = 2; i < v.size(); ++i) {
    if (std::fabs(c[i]) < std::fabs(c[a])) {
      b = a;
      a = i;
    } else if (std::fabs(c[i]) < std::fabs(c[b])) {
      b = i;
    }
  }
  return {ZeroOfLine(v[a], c[a], v[b], c[b]), ""};
}

ReversalEstimate ReversalPotentialOfEntry(const Recording& recording, int e, int channel) {
  std::vector<double> voltages, currents;
  SegmentMeanCurrents(recording, e, channel, voltages, currents);
  return EstimateReversal(std::move(voltages), std::move(currents));
}
