/*
 * Builds the mean and variance traces of a series from its flagged records and condenses them into
 * points of variance against mean. PrepareNoiseArrays must run first, because the later steps take
 * their length from the mean array it sets up. ComputeNoiseTraces fills the mean and variance
 * arrays, and ComputeVarianceMeanPoints reads them and writes the segment arrays through one of
 * two binning methods. The variance comes from differences between successive records, so that
 * slow changes from record to record count little.
 */
#include "noise/NoiseTraces.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/recording/Recording.h"

namespace {

using namespace noise_field;

std::size_t Index(int i) { return static_cast<std::size_t>(i); }

// A record beyond the end of the flag list counts as not flagged, so a short list is no error.
bool Flagged(const std::vector<std::int32_t>& flags, int e) {
  return e >= 0 && Index(e) < flags.size() && flags[Index(e)] != 0;
}

// The record without leak subtraction: stored samples plus the leak trace,
// in 64 bits so that the sum cannot wrap.
long long Unsubtracted(const Entry& entry, int channel, int j) {
  long long value = entry.GetData(channel)[j];
  if (entry.HasLeak(channel)) value += entry.GetLeak(channel)[j];
  return value;
}

// Converting a double outside the 64-bit range is undefined, so the value is clamped to 9.0e18,
// just under 2^63, and non-finite values become 0. Truncation is towards zero: -2.7 gives -2.
long long TruncToLong(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double limit = 9.0e18;
  return static_cast<long long>(std::clamp(value, -limit, limit));
}

// The integer baseline of one record: the mean of its unsubtracted samples
// between the red cursors, taken to the physical unit and back, truncated.
long long Baseline(const Recording& rec, int e, int s, const NoiseTraceOptions& o) {
  const Entry& entry = rec.GetEntry(e);
  const int n = entry.GetNumPoints(o.channel);
  if (n <= 0) return 0;
  // The cursors may come in either order or lie outside the record; ordering and clamping leave at
  // least one point, so the division below cannot be by zero.
  int i1 = std::clamp(std::min(o.baselineFrom, o.baselineTo), 0, n - 1);
  int i2 = std::clamp(std::max(o.baselineFrom, o.baselineTo), 0, n - 1);
  long double sum = 0;
  for (int j = i1; j <= i2; ++j) sum += static_cast<long double>(Unsubtracted(entry, o.channel, j));
  const double scale = rec.GetSeriesScale(s, o.channel);
  if (scale == 0.0) return 0;
  // Going through the scale and back can move the mean by a rounding error, which the truncation
  // may turn into a whole unit near an integer. Simplifying the expression could therefore change
  // results.
  const double physical = static_cast<double>(scale * (sum / (i2 - i1 + 1)));
  return TruncToLong(physical / scale);
}

struct Group {
  int count = 0;
  double sumMean = 0;
  double sumVariance = 0;
  double sumSquares = 0;

  void Add(double mean, double variance) {
    ++count;
    sumMean += mean;
    sumVariance += variance;
    sumSquares += variance * variance;
  }
  // Needs at least one added point. The SD is the spread of the variances in the group: 2 and 4
  // give a mean of 3 and an SD of 1. A single point has no spread, so a third of its variance is
  // used. The clamp at 0 catches a slightly negative difference from rounding.
  void Write(int k, double* segmentMean, double* segmentVariance, double* segmentSD) const {
    const double v = sumVariance / count;
    segmentMean[k] = sumMean / count;
    segmentVariance[k] = v;
    segmentSD[k] = count < 2 ? v / 3 : std::sqrt(std::max(0.0, sumSquares / count - v * v));
  }
};

}  // namespace

bool EqualLengths(const Recording& rec, int channel, int first, int last) {
  // A single record has nothing to be compared with, so this returns true before any index is
  // checked.
  if (first >= last) return true;
  if (last < 0 || last >= rec.GetEntryCount() || first < 0) return false;
  const int n = rec.GetEntry(last).GetNumPoints(channel);
  for (int e = first; e <= last; ++e)
    if (rec.GetEntry(e).GetNumPoints(channel) != n) return false;
  return true;
}

void ReferenceStatistics(const Recording& rec, int channel, int first, int last, int n, std::vector<double>& mean,
                         std::vector<double>& variance) {
  mean.assign(Index(std::max(n, 0)), 0.0);
  variance.assign(mean.size(), 0.0);
  const int records = last - first + 1;
  if (records < 1 || n <= 0) return;
  // Records shorter than n (which the callers rule out) add nothing past their end.
  auto points = [&](int e) { return std::min(n, rec.GetEntry(e).GetNumPoints(channel)); };
  // All records of the range enter, flagged or not, as stored. Values 3, 5, 4 at one point give
  // mean 4 and variance (4 + 1) / (2 x 2) = 1.25. The last record has no successor, so the loop
  // leaves before reading one.
  for (int e = first; e <= last; ++e) {
    const std::int32_t* x = rec.GetEntry(e).GetData(channel);
    for (int j = 0; j < points(e); ++j) mean[Index(j)] += x[j];
    if (e == last) break;
    const std::int32_t* next = rec.GetEntry(e + 1).GetData(channel);
    for (int j = 0; j < std::min(points(e), points(e + 1)); ++j) {
      const double d = static_cast<double>(x[j]) - next[j];
      variance[Index(j)] += d * d;
    }
  }
  for (int j = 0; j < n; ++j) {
    mean[Index(j)] /= records;
    variance[Index(j)] = records > 1 ? variance[Index(j)] / (2.0 * (records - 1)) : 0.0;
  }
}

void PrepareNoiseArrays(Recording& rec, int s, int n, int first, int last) {
  Series& series = rec.GetSeries(s);
  // Arrays of another length are freed before the new point count is stored, and the count is
  // stored before the allocation, which is passed only the series number.
  if (series.noisePresent && series.noiseArrays[kMean].size() != Index(std::max(n, 0))) rec.FreeNoiseArrays(s);
  series.noiseParams[kPointCount] = n;
  rec.AllocNoiseArrays(s);
  series.noiseParams[kFirstRecord] = first;
  series.noiseParams[kLastRecord] = last;
  series.noiseValue = 0.0;
}

// Uses the same test as ComputeNoiseTraces, so for the same flags and range it gives the number of
// records that function will use.
int CountTaken(const std::vector<std::int32_t>& flags, int first, int last) {
  int k = 0;
  for (int e = first; e <= last; ++e) k += Flagged(flags, e) ? 1 : 0;
  return k;
}

void ComputeNoiseTraces(Recording& rec, int s, int first, int last, const std::vector<std::int32_t>& flags,
                        const NoiseTraceOptions& o) {
  Series& series = rec.GetSeries(s);
  auto& mean = series.noiseArrays[kMean];
  auto& variance = series.noiseArrays[kVariance];
  const int n = static_cast<int>(mean.size());
  std::fill(mean.begin(), mean.end(), 0.0);
  std::fill(variance.begin(), variance.end(), 0.0);
  std::vector<long long> previous(Index(n)), current(Index(n));
  int k = 0;
  for (int e = first; e <= last; ++e) {
    if (!Flagged(flags, e)) continue;
    const Entry& entry = rec.GetEntry(e);
    const int points = std::min(n, entry.GetNumPoints(o.channel));
    const std::int32_t* x = entry.GetData(o.channel);
    // The mean takes the leak-subtracted samples when asked for and available. The variance takes
    // them only if useLeakForVariance is also set; otherwise it uses the unsubtracted record, less
    // its own baseline if chosen, so that offsets between records do not count as noise.
    const bool stored = o.leakSubtract && entry.HasLeak(o.channel);
    for (int j = 0; j < points; ++j) mean[Index(j)] += stored ? x[j] : static_cast<double>(Unsubtracted(entry, o.channel, j));
    if (stored && o.useLeakForVariance) {
      for (int j = 0; j < points; ++j) current[Index(j)] = x[j];
    } else {
      const long long b = o.subtractBaseline ? Baseline(rec, e, s, o) : 0;
      for (int j = 0; j < points; ++j) current[Index(j)] = Unsubtracted(entry, o.channel, j) - b;
    }
    if (k > 0) {
      for (int j = 0; j < points; ++j) {
        const double d = static_cast<double>(current[Index(j)] - previous[Index(j)]);
        variance[Index(j)] += d * d;
      }
    }
    // Previous then holds the last record taken, not the last one visited. With records 1, 2 and 4
    // flagged, the differences are 2 - 1 and 4 - 2, and the divisor is 2 x (3 - 1).
    std::swap(previous, current);
    ++k;
  }
  series.noiseParams[kRecordsUsed] = k;
  if (k < 1) return;
  for (int j = 0; j < n; ++j) {
    mean[Index(j)] /= k;
    variance[Index(j)] = k > 1 ? variance[Index(j)] / (2.0 * (k - 1)) : 0.0;
  }
}

int ComputeVarianceMeanPoints(Recording& rec, int s, const std::array<int, 5>& c, int nseg, bool flexible) {
  Series& series = rec.GetSeries(s);
  auto& arrays = series.noiseArrays;
  const int n = static_cast<int>(arrays[kMean].size());
  // Cleared first so that an early return leaves no count from an earlier call.
  series.secondNoiseCount = 0;
  if (n <= 0) return 0;
  auto inside = [n](int i) { return std::clamp(i, 0, n - 1); };
  const int b1 = inside(c[0]);
  const int b2 = inside(c[1]);
  double baseline = 0;
  for (int i = b1; i <= b2; ++i) baseline += arrays[kVariance][Index(i)];
  // The mean variance between the first two cursors is only stored here; the segment variances are
  // not reduced by it.
  series.noiseValue = b2 >= b1 ? baseline / (b2 - b1 + 1) : 0.0;
  const int i1 = inside(c[2]);
  const int i2 = inside(c[3]);
  if (i2 < i1) return 0;
  const auto first = arrays[kMean].begin() + i1;
  const auto last = arrays[kMean].begin() + i2 + 1;
  // The extremes come from the same points that are binned, so no mean lies outside the classes.
  const double min = *std::min_element(first, last);
  const double max = *std::max_element(first, last);
  const int m = BinVarianceMean(min, max, arrays[kMean].data(), arrays[kVariance].data(), i1, i2,
                                (max - min) / std::max(nseg, 1), flexible, nseg, arrays[kSegmentMean].data(),
                                arrays[kSegmentVariance].data(), arrays[kSegmentSD].data());
  series.secondNoiseCount = m;
  return m;
}

int BinVarianceMean(double min, double max, const double* mean, const double* variance, int i1, int i2, double step,
                    bool flexible, int nseg, double* segmentMean, double* segmentVariance, double* segmentSD) {
  if (!flexible)
    return BinVarianceMeanFixed(min, max, mean, variance, i1, i2, step, nseg, segmentMean, segmentVariance, segmentSD);
  int runs = 0;
  int i = i1;
  while (i <= i2) {
    Group run;
    for (;; ++i) {
      run.Add(mean[i], variance[i]);
      // A run grows while the next point lies within step of the run's mean so far, which moves
      // with each point. With step 1, means 0, 0.8, 1.3, 3 form the runs 0, 0.8, 1.3 and 3.
      // Testing i == i2 first prevents a read past the range.
      if (i == i2 || std::abs(run.sumMean / run.count - mean[i + 1]) > step) break;
    }
    run.Write(runs++, segmentMean, segmentVariance, segmentSD);
    ++i;
  }
  return runs;
}

int BinVarianceMeanFixed(double min, double max, const double* mean, const double* variance, int i1, int i2,
                         double step, int nseg, double* segmentMean, double* segmentVariance, double* segmentSD) {
  if (i2 < i1) return 0;
  const double range = max - min;
  // A positive nseg overrides the step passed in. The cap of 1e7 below bounds the memory when the
  // step is tiny.
  if (nseg > 0) step = range / nseg;
  // A stretch of one mean value has no width to divide: it is one class.
  int classes = 1;
  if (step > 0 && std::isfinite(range / step)) classes = static_cast<int>(std::min(range / step, 1.0e7)) + 1;
  std::vector<Group> groups(Index(classes));
  for (int i = i1; i <= i2; ++i) {
    int k = 0;
    if (classes > 1) {
      // The small offset puts a mean on a class border into the lower class. For range 8 and nseg
      // 4, a mean of 2 goes to class 0 and the maximum to class 3; the minimum falls just below 0
      // and is clamped.
      const double position = (mean[i] - min - range * 1e-10) / step;
      k = std::isfinite(position) ? static_cast<int>(std::clamp(position, 0.0, classes - 1.0)) : 0;
    }
    groups[Index(k)].Add(mean[i], variance[i]);
  }
  int written = 0;
  // Empty classes are skipped, so the points come out without gaps in order of rising mean,
  // whatever their order in time. There are no more of them than binned points.
  for (const Group& g : groups)
    if (g.count > 0) g.Write(written++, segmentMean, segmentVariance, segmentSD);
  return written;
}
