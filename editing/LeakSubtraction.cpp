/*
 * Subtracts a recorded leak from a series in place, or builds leak-corrected averages in the trace
 * clipboard. The in-place commands share one path: check the entries and point counts, settle a
 * factor (the multiplier or a ratio of voltage steps), convert it between sample units, then hand
 * a per-sample formula to SubtractEach, which checks, backs up and stores. The averaging command
 * computes its results in local vectors and starts the clipboard series only when all of them fit.
 * Refusals travel back as message text, so an empty string means that nothing was refused.
 */
#include "editing/LeakSubtraction.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "editing/EditRange.h"
#include "editing/SampleValue.h"

namespace {

// Steps of less than 1 uV are none.
constexpr double kNoStep = 1e-6;
constexpr double kNoStepMilliVolt = kNoStep * 1000.0;
// An absolute difference, whatever the size of the ratio: beside a ratio of 4, 4.00005 passes and
// 4.0002 does not.
constexpr double kRatioTolerance = 0.0001;

constexpr const char* kDataSeriesInvalid = "data series not valid";
constexpr const char* kPointsDiffer = "Not equal number of data points in at least one entry";

// Sweeps count from 0, so the first one gets V itself: V = -0.08 and DV = 0.01 give -0.05 at sweep
// 3.
double LevelAt(const StimSegment& segment, int sweep) { return segment.V + sweep * segment.DV; }

// value(k, j) for sample j of entry first + k; all stored, or none when
// one would not fit.
template <typename Value>
std::string SubtractEach(Recording& recording, int first, int count, int channel, const Value& value,
                         const Backup& backup) {
  // The formula runs twice per sample, once to check and once to store, so it must give the same
  // result both times. It may not depend on samples that the second pass has already overwritten.
  for (int k = 0; k < count; ++k) {
    const std::span<const std::int32_t> samples = recording.GetEntry(first + k).ChannelSamples(channel);
    for (std::size_t j = 0; j < samples.size(); ++j)
      if (!FitsInSample(value(k, j, samples[j]))) return kSampleRangeMessage;
  }
  if (backup) backup();
  // The old sample is passed to the formula before its result replaces it, and j starts again at 0
  // for each entry.
  for (int k = 0; k < count; ++k)
    for (std::size_t j = 0; std::int32_t& sample : recording.GetEntry(first + k).ChannelSamples(channel))
      sample = ToSample(value(k, j++, sample));
  return {};
}

// Every entry of the series has as many points as the trace.
bool SameLengths(const Recording& recording, int first, int count, int channel, std::size_t points) {
  // A series without entries passes, so a caller that divides by the entry count has to test for
  // zero itself.
  for (int e = first; e < first + count; ++e)
    if (static_cast<std::size_t>(recording.GetEntry(e).GetNumPoints(channel)) != points) return false;
  return true;
}

// The index is written even when the result is null and is meaningful only with a non-null result.
// The pointer refers into the buffer, so it must be used before the buffer is refilled.
const Series* SeriesOfFirstEntry(const Recording& buffer, int& index) {
  index = buffer.FindSeriesOfEntry(0);
  return index >= 0 && index < buffer.GetSeriesCount() ? &buffer.GetSeries(index) : nullptr;
}

// Sum of sample i over the series' entries; entries shorter count 0 there.
std::vector<long double> SampleSums(const Recording& recording, int series, int points, int channel) {
  // Accumulating in long double keeps the sum of many 32-bit samples from overflowing.
  std::vector<long double> sums(static_cast<std::size_t>(points), 0.0L);
  const Series& ser = recording.GetSeries(series);
  for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount; ++e) {
    const std::span<const std::int32_t> samples = recording.GetEntry(e).ChannelSamples(channel);
    for (std::size_t i = 0; i < sums.size() && i < samples.size(); ++i) sums[i] += samples[i];
  }
  return sums;
}

// Buffer sample units into those of the series: the buffer may hold a
// trace recorded at another gain.
double BufferUnits(const Recording& recording, const Recording& buffer, int series, int channel) {
  return SampleUnitRatio(buffer.GetEntry(0).GetScale(channel), recording.GetSeriesScale(series, channel));
}

}  // namespace

StepRatio ProtocolStepRatio(const Series& data, const Series& leak, int sweeps) {
  const int segments = data.GetSegmentCount();
  if (segments <= 0) return {0.0, "No segments present to auto scale"};
  if (sweeps <= 0) return {0.0, "No step found"};
  // Keeps the leak's segment index in bounds below; surplus leak segments are not looked at.
  if (leak.GetSegmentCount() < segments)
    return {0.0, "The leak protocol has fewer segments than the data protocol"};
  bool found = false;
  double ratio = 0.0;
  for (int k = 0; k < sweeps; ++k) {
    // Each sweep starts from the holding voltage again, not from the last level of the sweep
    // before.
    double previousData = data.VHold;
    double previousLeak = leak.VHold;
    for (int i = 0; i < segments; ++i) {
      const double vData = LevelAt(data.segments[static_cast<std::size_t>(i)], k);
      const double vLeak = LevelAt(leak.segments[static_cast<std::size_t>(i)], k);
      // Only data steps are examined: a leak step where the data level stays put is passed over.
      if (std::fabs(vData - previousData) > kNoStep) {
        if (std::fabs(vLeak - previousLeak) < kNoStep) return {0.0, "inconsistent pulse protocol, no step in leak"};
        const double r = (vData - previousData) / (vLeak - previousLeak);
        // The first ratio is the reference for all later segments and sweeps, so a slow drift
        // cannot slip through in small increments.
        if (!found) {
          ratio = r;
          found = true;
        } else if (std::fabs(r - ratio) > kRatioTolerance) {
          return {0.0, "inconsistent pulse protocol,"};
        }
      }
      // Updated for segments without a step too, so each level is compared with its direct
      // predecessor.
      previousData = vData;
      previousLeak = vLeak;
    }
  }
  if (!found) return {0.0, "No step found"};
  return {ratio, {}};
}

std::string SubtractLeakSeries(Recording& recording, const SeriesLeakRequest& request, int settingsChannel,
                               const Backup& backup) {
  const int d = request.dataSeries;
  const int l = request.leakSeries;
  int dataFirst = 0, dataCount = 0, leakFirst = 0, leakCount = 0;
  if (d == l) return "data = leak";
  if (!SeriesEntries(recording, l, leakFirst, leakCount)) return "leak series not valid";
  if (!SeriesEntries(recording, d, dataFirst, dataCount)) return kDataSeriesInvalid;
  if (dataCount != leakCount) return "not equal number of pulses";
  // The formula indexes the leak with the data's sample index, which needs equal lengths pair by
  // pair.
  for (int k = 0; k < dataCount; ++k)
    if (recording.GetEntry(dataFirst + k).GetNumPoints(settingsChannel) !=
        recording.GetEntry(leakFirst + k).GetNumPoints(settingsChannel))
      return kPointsDiffer;
  double factor = request.multiplier;
  if (request.autoScale) {
    const StepRatio step = ProtocolStepRatio(recording.GetSeries(d), recording.GetSeries(l), dataCount);
    if (!step.message.empty()) return step.message;
    factor = step.ratio;
  }
  // Reached with no entries only when the multiplier is used, since auto scale refuses zero
  // sweeps. Returning here avoids reading the scale of a first entry that does not exist.
  if (dataCount == 0) return {};
  // Leak sample units into data sample units.
  const double leakScale = recording.GetEntry(leakFirst).GetScale(settingsChannel);
  // With 2 physical units per leak count and 1 per data count, a factor of 4 becomes 8. The first
  // entries' scales stand for their whole series.
  factor *= leakScale / recording.GetEntry(dataFirst).GetScale(settingsChannel);
  // The level is removed in the leak's own sample units.
  std::vector<double> offsets(static_cast<std::size_t>(dataCount), 0.0);
  if (request.leakLevel)
    for (int k = 0; k < dataCount; ++k) offsets[static_cast<std::size_t>(k)] = request.leakLevel(leakFirst + k) / leakScale;
  // These are views, not copies. They stay unchanged while results are stored because the data and
  // leak series were required to differ.
  std::vector<std::span<const std::int32_t>> leaks;
  for (int k = 0; k < dataCount; ++k) leaks.push_back(recording.GetEntry(leakFirst + k).ChannelSamples(settingsChannel));
  // With sample 1000, leak 110, offset 10 and factor 4 the result is 1000 - (110 - 10) * 4 = 600.
  const auto value = [&](int k, std::size_t j, std::int32_t sample) {
    const auto kk = static_cast<std::size_t>(k);
    return static_cast<long double>(sample) - (leaks[kk][j] - offsets[kk]) * factor;
  };
  return SubtractEach(recording, dataFirst, dataCount, settingsChannel, value, backup);
}

std::string SubtractScaledBufferTrace(Recording& recording, const Recording& buffer, int series, double multiplier,
                                      bool autoScale, int settingsChannel, const Backup& backup) {
  if (buffer.GetEntryCount() == 0) return kNoBufferEntryMessage;
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count)) return kDataSeriesInvalid;
  // A copy is needed: the backup may refill the clipboard this buffer belongs to, and the trace is
  // read again afterwards to store the results.
  const std::vector<std::int32_t> trace(buffer.GetEntry(0).ChannelSamples(settingsChannel).begin(),
                                        buffer.GetEntry(0).ChannelSamples(settingsChannel).end());
  if (!SameLengths(recording, first, count, settingsChannel, trace.size())) return kPointsDiffer;
  double factor = multiplier;
  if (autoScale) {
    int bufferSeries = 0;
    const Series* leak = SeriesOfFirstEntry(buffer, bufferSeries);
    if (leak == nullptr) return "No segments present to auto scale";
    // One ratio must hold for all sweeps. Data steps of 10, 20 and 30 mV against a leak step fixed
    // at 10 mV are refused; SubtractBufferTraceByRelSegment can scale such sweeps one by one.
    const StepRatio step = ProtocolStepRatio(recording.GetSeries(series), *leak, count);
    if (!step.message.empty()) return step.message;
    factor = step.ratio;
  }
  // The unit conversion applies to the user's multiplier as well as to the step ratio.
  factor *= BufferUnits(recording, buffer, series, settingsChannel);
  const auto value = [&](int, std::size_t j, std::int32_t sample) {
    return static_cast<long double>(sample) - static_cast<long double>(trace[j]) * factor;
  };
  return SubtractEach(recording, first, count, settingsChannel, value, backup);
}

double SegmentStep(const Recording& recording, int s, int e, int segment) {
  const Series& ser = recording.GetSeries(s);
  const double level = recording.GetXValue(e, ser.firstEntry, s, {segment, true});
  // Segment 0 has no predecessor, so the holding voltage, kept in volts, is brought to mV: a level
  // of -20 mV from -0.07 V is a step of 50.
  const double before = segment == 0 ? ser.VHold * 1000.0 : recording.GetXValue(e, ser.firstEntry, s, {segment - 1, true});
  return level - before;
}

std::string SubtractBufferTraceByRelSegment(Recording& recording, const Recording& buffer, int series,
                                            double multiplier, bool autoScale, int relevantSegment,
                                            int settingsChannel, const Backup& backup) {
  if (buffer.GetEntryCount() == 0) return kNoBufferEntryMessage;
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count)) return kDataSeriesInvalid;
  // Copied for the same reason as in SubtractScaledBufferTrace: the backup may overwrite the
  // buffer.
  const std::vector<std::int32_t> trace(buffer.GetEntry(0).ChannelSamples(settingsChannel).begin(),
                                        buffer.GetEntry(0).ChannelSamples(settingsChannel).end());
  if (!SameLengths(recording, first, count, settingsChannel, trace.size())) return kPointsDiffer;
  std::vector<double> factors(static_cast<std::size_t>(count), multiplier);
  if (autoScale) {
    const int o = relevantSegment < 1 ? 0 : relevantSegment;
    if (recording.GetSeries(series).GetSegmentCount() == 0) return "No segments present to auto scale";
    int bufferSeries = 0;
    const Series* leak = SeriesOfFirstEntry(buffer, bufferSeries);
    // Both protocols are bounded before SegmentStep reads the segment from either.
    if (leak == nullptr || o >= leak->GetSegmentCount() || o >= recording.GetSeries(series).GetSegmentCount())
      return "Relevant segment too large";
    const double bufferStep = SegmentStep(buffer, bufferSeries, 0, o);
    // Only the divisor needs a step. Sweeps stepping 20, 40 and 0 mV over a buffer step of 10 mV
    // get factors 2, 4 and 0, the last leaving its sweep unchanged.
    if (std::fabs(bufferStep) < kNoStepMilliVolt)
      return "The buffer trace has no voltage step at the relevant segment: no factor";
    for (int k = 0; k < count; ++k)
      factors[static_cast<std::size_t>(k)] = SegmentStep(recording, series, first + k, o) / bufferStep;
  }
  for (double& f : factors) f *= BufferUnits(recording, buffer, series, settingsChannel);
  const auto value = [&](int k, std::size_t j, std::int32_t sample) {
    return static_cast<long double>(sample) - static_cast<long double>(trace[j]) * factors[static_cast<std::size_t>(k)];
  };
  return SubtractEach(recording, first, count, settingsChannel, value, backup);
}

Series& StartResultSeries(TraceClipboard& clipboard, const Recording& source, int series, int entries, int points,
                          double scale, const TraceClipboard::Context& context) {
  Series& ser = StartOneSeries(clipboard.recording, source, series, entries);
  ClearAnalysisResults(clipboard.recording, context.varMeanDefaults);
  ser.channelCount = 1;
  // The same scale goes into the series and into each entry's channel, so the two have to change
  // together.
  ser.Gain = scale;
  for (Entry& entry : clipboard.recording.Entries()) {
    entry.AllocChannels(1);
    entry.SetChannelData(0, std::vector<std::int32_t>(static_cast<std::size_t>(points), 0));
    entry.SetChannelScale(0, scale);
  }
  clipboard.clipboardHoldsOneEntry = entries == 1 ? 1 : 0;
  return ser;
}

AverageLeakResult AverageAndSubtractLeak(TraceClipboard& clipboard, const Recording& recording,
                                         const AverageLeakRequest& request, const TraceClipboard::Context& context) {
  const int channel = context.settingsChannel;
  const int f = request.first - 1;
  const int l = request.last - 1;
  // From here on -1 stands for no leak series, and numbers are 0-based.
  const int p = request.subtractLeak ? request.leak - 1 : -1;
  // u supplies the point count and the series copied for the result. When the range starts with
  // the leak series the next one is taken: first = 3 and leak = 3 give u = 3, the fourth series.
  const int u = f == p ? f + 1 : f;
  int uFirst = 0, uCount = 0;
  if (!SeriesEntries(recording, u, uFirst, uCount) || uCount == 0) return {};
  const int n = recording.GetEntry(uFirst).GetNumPoints(channel);

  std::vector<int> averaged;
  for (int s = f; s <= l; ++s)
    if (s != p) averaged.push_back(s);
  // The leak series may lie outside first..last, yet it needs the same length check and a say in
  // the common scale.
  std::vector<int> used = averaged;
  if (p >= 0) used.push_back(p);
  for (const int s : used) {
    int first = 0, count = 0;
    if (!SeriesEntries(recording, s, first, count)) return {false, "Not all sweeps have the same number of data points"};
    if (!SameLengths(recording, first, count, channel, static_cast<std::size_t>(n)))
      return {false, "Not all sweeps have the same number of data points"};
    // The means below divide by the entry count.
    if (count == 0) return {false, "Series " + std::to_string(s + 1) + " has no entries to average"};
  }
  if (averaged.empty()) return {false, "No data series"};

  // Taking the scale of largest magnitude, sign included, keeps every conversion factor within
  // -1..1, so averaging alone cannot exceed the sample range; only subtracting the leak can.
  double common = recording.GetSeriesScale(u, channel);
  for (const int s : used)
    if (std::fabs(recording.GetSeriesScale(s, channel)) > std::fabs(common)) common = recording.GetSeriesScale(s, channel);
  // Stays zero without a leak series, so one formula serves both cases.
  std::vector<long double> leak(static_cast<std::size_t>(n), 0.0L);
  if (p >= 0) {
    leak = SampleSums(recording, p, n, channel);
    // Turns a sum into a mean in common units: a sum of 600 over 3 entries, with scale 1 and
    // common scale 2, becomes 100.
    const long double factor = recording.GetSeriesScale(p, channel) / common / recording.GetSeries(p).entryCount;
    for (long double& a : leak) a *= factor;
  }
  // Held back until all are computed, so a result out of range leaves the clipboard as it was.
  std::vector<std::vector<std::int32_t>> outputs;
  for (const int s : averaged) {
    std::vector<long double> mean = SampleSums(recording, s, n, channel);
    const long double factor = recording.GetSeriesScale(s, channel) / common / recording.GetSeries(s).entryCount;
    std::vector<std::int32_t> out(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < out.size(); ++i) {
      const long double value = mean[i] * factor - leak[i];
      if (!FitsInSample(value)) return {false, kSampleRangeMessage};
      out[i] = ToSample(value);
    }
    outputs.push_back(std::move(out));
  }
  StartResultSeries(clipboard, recording, u, static_cast<int>(outputs.size()), n, common, context);
  // Entries follow the averaged series in order, with no gap for the leak: range 2..5 with leak 3
  // puts series 2, 4 and 5 in entries 0, 1 and 2.
  for (std::size_t k = 0; k < outputs.size(); ++k)
    clipboard.recording.GetEntry(static_cast<int>(k)).SetChannelData(0, std::move(outputs[k]));
  return {true, {}};
}
