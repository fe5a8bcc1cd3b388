/*
 * Removes a capacitive transient by adding a recorded stretch of current, scaled by minus the
 * ratio of two protocol steps. One of the two ratio functions first turns segment levels into a
 * StepRatio; its increments flag then decides in CorrectWithStepTemplate whether one factor serves
 * the whole range or each entry gets its own. The corrections are gathered in one SampleEdit and
 * committed together, so a refusal applies to the range as a whole.
 */
#include "editing/StepTemplateCorrection.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/util/NumberText.h"
#include "editing/SampleEdit.h"

StepLevel SegmentLevel(const Series& series, int k) {
  if (k < 0 || k >= series.GetSegmentCount()) return {series.VHold, 0.0};
  const StimSegment& s = series.segments[static_cast<std::size_t>(k)];
  return {s.V, s.DV};
}

StepRatio CapacityCorrectionRatio(const Series& series, int r) {
  // With r = 0 the step in starts from the holding level, and with the last segment the step out
  // ends there, so both steps are defined at either end of the protocol.
  r = std::clamp(r, 0, std::max(series.GetSegmentCount() - 1, 0));
  StepRatio ratio;
  ratio.numeratorFrom = SegmentLevel(series, r - 1);
  ratio.numeratorTo = SegmentLevel(series, r);
  ratio.denominatorFrom = ratio.numeratorTo;
  ratio.denominatorTo = SegmentLevel(series, r + 1);
  ratio.increments = std::fabs(ratio.numeratorFrom.DV) > kNoIncrementVolts ||
                     std::fabs(ratio.numeratorTo.DV) > kNoIncrementVolts ||
                     std::fabs(ratio.denominatorTo.DV) > kNoIncrementVolts;
  return ratio;
}

StepRatio SeparatedSegmentsRatio(const Series& series, int d, int k) {
  StepRatio ratio;
  ratio.numeratorFrom = SegmentLevel(series, d - 1);
  ratio.numeratorTo = SegmentLevel(series, d);
  ratio.denominatorFrom = SegmentLevel(series, k - 1);
  ratio.denominatorTo = SegmentLevel(series, k);
  // Only a change in step size counts: when both levels of a step move by the same 10 mV per
  // entry, their difference stays constant and one factor still fits the range.
  ratio.increments = std::fabs(ratio.numeratorTo.DV - ratio.numeratorFrom.DV) > kNoIncrementVolts ||
                     std::fabs(ratio.denominatorTo.DV - ratio.denominatorFrom.DV) > kNoIncrementVolts;
  return ratio;
}

std::vector<double> RangeMeanTrace(const Recording& recording, int first, int last, int settingsChannel) {
  if (first > last) return {};
  const int n = recording.GetEntry(first).GetNumPoints(settingsChannel);
  std::vector<long double> sum(static_cast<std::size_t>(n), 0.0L);
  for (int e = first; e <= last; ++e) {
    const auto samples = recording.GetEntry(e).ChannelSamples(settingsChannel);
    const std::size_t common = std::min(samples.size(), sum.size());
    for (std::size_t i = 0; i < common; ++i) sum[i] += samples[i];
  }
  const long double count = last - first + 1;
  std::vector<double> mean(sum.size());
  for (std::size_t i = 0; i < sum.size(); ++i) mean[i] = static_cast<double>(sum[i] / count);
  return mean;
}

StepTemplateResult CorrectWithStepTemplate(Recording& recording, int first, int last, int series, int settingsChannel,
                                           const StepRatio& ratio, bool useMean, const TemplateWalk& walk,
                                           const std::function<void()>& backup) {
  StepTemplateResult result;
  if (walk.length <= 0 || first > last) return result;
  const int firstOfSeries = recording.GetSeries(series).firstEntry;
  const std::vector<double> mean = useMean && !ratio.increments
                                       ? RangeMeanTrace(recording, first, last, settingsChannel)
                                       : std::vector<double>{};
  const auto fromMean = [&mean](int t) -> std::optional<double> {
    if (t < 0 || t >= static_cast<int>(mean.size())) return std::nullopt;
    return mean[static_cast<std::size_t>(t)];
  };

  SampleEdit edit(recording, first, last, settingsChannel);
  // A step from -80 to 0 mV and back gives On(0) = 0.08 and Off(0) = -0.08, hence a factor of 1:
  // the opposite transient is added as it is.
  const double fixedFactor = ratio.increments ? 0.0 : -(ratio.On(0) / ratio.Off(0));
  for (int j = first; j <= last; ++j) {
    const int w = j - firstOfSeries;
    double factor = fixedFactor;
    if (ratio.increments) {
      if (std::fabs(ratio.Off(w)) <= kNoStepVolts) continue;
      factor = -(ratio.On(w) / ratio.Off(w));
      result.factors += ShortNumberText(factor, 4);
      if (j != last) result.factors += "; ";
    }
    int t = walk.templateStart;
    for (int i = walk.from; i <= walk.to; ++i) {
      ++t;
      // With templateStart 99, templateEnd 120 and length 20, t runs from 100 to 119, then 120
      // falls back to 100.
      if (t > walk.templateEnd - 1) t -= walk.length;
      std::optional<double> value;
      if (!mean.empty()) value = fromMean(t);
      else if (const auto own = edit.Before(j, t)) value = *own;
      // Where the template has no sample at t, sample i gets no correction.
      if (value) edit.Add(j, i, factor * *value);
    }
  }
  result.refusal = edit.Commit(backup);
  result.changed = result.refusal.empty();
  // The factors were listed while the edit was being gathered, so after a refusal they would
  // describe corrections that never happened.
  if (!result.changed) result.factors.clear();
  return result;
}
