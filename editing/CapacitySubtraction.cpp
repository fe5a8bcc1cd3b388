/*
 * Removes capacitive current by subtracting a recorded response scaled by the ratio of two voltage
 * steps. SubtractSingleStep averages a separate leak series, while SubtractInTrain takes the
 * response from another segment of the same repeated unit, whose length RepeatUnit can find. Both
 * collect their changes in a SampleEdit and end with its Commit, which receives the backup and
 * whose text they return.
 */
#include "editing/CapacitySubtraction.h"

#include <cmath>
#include <vector>

#include "editing/SampleEdit.h"

namespace {

bool SameUnitSegment(const StimSegment& a, const StimSegment& b) {
  return a.V == b.V && a.T == b.T && a.DT == b.DT && a.FV == b.FV && a.FT == b.FT && a.type == b.type;
}

bool SamePointCounts(const Recording& recording, int first, int last, int n, int settingsChannel) {
  for (int e = first; e <= last; ++e)
    if (recording.GetEntry(e).GetNumPoints(settingsChannel) != n) return false;
  return true;
}

// The step into segment r as applied to entry e (V); empty when a lookup
// fails, with the message.
bool StepInto(const Recording& recording, int e, int r, double& step, std::string& message) {
  double before = 0.0, at = 0.0;
  if (!recording.GetStimSegmentValues(e, -1, r - 1, &before, nullptr)) {
    message = "could not get voltage step 1 ";
    return false;
  }
  if (!recording.GetStimSegmentValues(e, -1, r, &at, nullptr)) {
    message = "could not get voltage step 2";
    return false;
  }
  step = at - before;
  return true;
}

}  // namespace

std::string SubtractSingleStep(Recording& recording, int first, int last, int leakSeries, int relevantSegment,
                               int settingsChannel, const std::function<void()>& backup) {
  if (leakSeries <= 0) return "Leak series < 0";
  if (leakSeries > recording.GetSeriesCount()) return "Leak series > NSeries";
  const Series& data = recording.GetSeries(recording.FindSeriesOfEntry(first));
  const Series& leak = recording.GetSeries(leakSeries - 1);
  if (data.SampleTime != leak.SampleTime) return "The two series don't have the same sample time";
  if (leak.entryCount < 1 || leak.firstEntry < 0 || leak.firstEntry + leak.entryCount > recording.GetEntryCount())
    return "The leak series has no entries";
  const int leakFirst = leak.firstEntry, leakLast = leak.firstEntry + leak.entryCount - 1;
  // The first leak entry sets the length that all leak and data entries must match. The loops
  // below index every trace up to n and depend on these two checks.
  const int n = recording.GetEntry(leakFirst).GetNumPoints(settingsChannel);
  if (!SamePointCounts(recording, leakFirst, leakLast, n, settingsChannel))
    return "Not all leak entries have the same number of points";
  if (!SamePointCounts(recording, first, last, n, settingsChannel))
    return "Not all data entries have the same number of points";

  std::string message;
  double leakStep = 0.0;
  if (!StepInto(recording, leakFirst, relevantSegment, leakStep, message)) return message;
  // The leak step becomes a divisor below.
  if (std::fabs(leakStep) < 1e-20) return "Voltage step in leak pulse too small";
  // Every entry of the data series has the segments of its first one, so
  // its lookups fail for all entries or for none: checked before anything changes.
  std::vector<double> steps;
  for (int j = first; j <= last; ++j) {
    double step = 0.0;
    if (!StepInto(recording, j, relevantSegment, step, message)) return message;
    steps.push_back(step);
  }

  std::vector<long double> sum(static_cast<std::size_t>(n), 0.0L);
  for (int e = leakFirst; e <= leakLast; ++e) {
    const auto samples = recording.GetEntry(e).ChannelSamples(settingsChannel);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += samples[i];
  }
  // The average is brought to physical units with the scale of the first leak entry, so that leak
  // and data entries may have different scales.
  const double leakScale = recording.GetEntry(leakFirst).GetScale(settingsChannel);
  std::vector<double> average(sum.size());
  for (std::size_t i = 0; i < sum.size(); ++i)
    average[i] = leakScale * static_cast<double>(sum[i] / leak.entryCount);

  SampleEdit edit(recording, first, last, settingsChannel);
  for (int j = first; j <= last; ++j) {
    // q holds the step ratio and the way back to sample units. With a leak step of 10 mV, a data
    // step of 50 mV, an average of 2e-11 and a data scale of 1e-12, the sample loses 2e-11 x 5 /
    // 1e-12 = 100 units. The average is complete before the first edit, so the edits cannot feed
    // back into it.
    const double q = steps[static_cast<std::size_t>(j - first)] / leakStep / recording.GetEntry(j).GetScale(settingsChannel);
    for (int i = 0; i < n; ++i) edit.Add(j, i, -(average[static_cast<std::size_t>(i)] * q));
  }
  return edit.Commit(backup);
}

int RepeatUnit(const Series& series) {
  const int n = series.GetSegmentCount();
  if (n < 2) return 0;
  const auto& seg = series.segments;
  // Units of one segment are not tried, since a train needs two different segments in its unit.
  // For 6 segments the candidates are 2 and 3; 4 and 5 do not divide it, and 6 is the fallback.
  for (int u = 2; u < n; ++u) {
    if (n % u != 0) continue;
    bool repeats = true;
    for (int p = 0; p < u && repeats; ++p)
      for (int k = 1; k < n / u && repeats; ++k)
        repeats = SameUnitSegment(seg[static_cast<std::size_t>(p)], seg[static_cast<std::size_t>(p + k * u)]);
    if (repeats) return u;
  }
  return n;
}

std::string SubtractInTrain(Recording& recording, int first, int last, int series, int u, int d, int k,
                            int settingsChannel, const std::function<void()>& backup) {
  const Series& ser = recording.GetSeries(series);
  SampleEdit edit(recording, first, last, settingsChannel);
  // Positions that form no usable pair end with an empty text, the same answer as for success, but
  // nothing is committed and the backup does not run.
  if (u < 1 || d < 0 || d >= u || k < 0 || k >= u || d == k || ser.GetSegmentCount() % u != 0) return {};
  const int repeats = ser.GetSegmentCount() / u;
  // The segment before position 0 is the last one of the unit, as it is in every repetition after
  // the first: with u = 4 and d = 0, bd is 3.
  const int bd = (d - 1 + u) % u, bl = (k - 1 + u) % u;
  for (int j = first; j <= last; ++j) {
    const int points = edit.Points(j);
    // Integer division: 1003 points in 4 repeats give a stride of 250, and the 3 points left over
    // are not spread over the repeats.
    const long long stride = points / repeats;
    const auto mV = [&](int q) {
      double v = 0.0;
      recording.GetStimSegmentValues(j, -1, q, &v, nullptr);
      return 1000.0 * v;
    };
    const double leakStep = mV(k) - mV(bl);
    // Without a leak step there is nothing to scale by; the factor 0 then leaves the data values
    // as they are.
    const double factor = std::fabs(leakStep) > 1e-20 ? (mV(d) - mV(bd)) / leakStep : 0.0;
    // The segments of the first repeat unit, where the recording puts them.
    std::vector<long long> start(static_cast<std::size_t>(u + 1), 0);
    const std::vector<SegmentSpan> spans = recording.GetSegmentSpans(j);
    // The end of each segment is the start of the next. A segment without a span keeps 0 as its
    // end, so its length is not positive and the sample loop below does not run for it.
    for (int q = 0; q < u && q < static_cast<int>(spans.size()); ++q)
      start[static_cast<std::size_t>(q + 1)] = spans[static_cast<std::size_t>(q)].End();
    const auto length = [&start](int q) {
      return start[static_cast<std::size_t>(q + 1)] - start[static_cast<std::size_t>(q)];
    };
    // Only the part that both segments cover is subtracted; the rest of a longer data segment
    // keeps its values.
    const long long m = std::min(length(d), length(k));
    for (int r = 0; r < repeats; ++r) {
      const long long dataAt = start[static_cast<std::size_t>(d)] + r * stride;
      const long long leakAt = start[static_cast<std::size_t>(k)] + r * stride;
      // Reads and writes stay inside the entry.
      const long long stop = std::min({m, points - dataAt, points - leakAt});
      for (long long x = 0; x < stop; ++x) {
        if (dataAt + x < 0 || leakAt + x < 0) continue;
        const auto data = edit.Current(j, static_cast<int>(dataAt + x));
        const auto leak = edit.Current(j, static_cast<int>(leakAt + x));
        // Both samples come from the same channel of the same entry, so no scale is needed here,
        // unlike in SubtractSingleStep. With steps of 50 and 10 mV the factor is 5, and a data
        // sample of 100 over a leak sample of 12 becomes 40.
        edit.Set(j, static_cast<int>(dataAt + x), static_cast<double>(*data) - factor * static_cast<double>(*leak));
      }
    }
  }
  return edit.Commit(backup);
}
