/*
 * Converts traces of doubles to integer samples in two passes: the first finds the largest finite
 * magnitude, the second divides by the scale derived from it. The check on that magnitude sits
 * between them, before the recording is changed.
 */
#include "formats/ScaledTraces.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/recording/Recording.h"
#include "core/recording/RecordingTables.h"
#include "core/util/NumberText.h"

std::string TooSmallToScale(double largest, double fullScale) {
  constexpr double kSmallestStep = std::numeric_limits<double>::min();
  // The negated test also lets a NaN through as no refusal, along with 0.
  if (!(largest > 0.0) || largest / fullScale >= kSmallestStep) return {};
  return "its largest value, " + ShortNumberText(largest, 6, 2) + ", is too small to be scaled (Vud scales values " +
         "whose largest is at least " + ShortNumberText(kSmallestStep * fullScale, 6, 2) + ")";
}

bool FillScaledTraces(Recording& recording, const std::vector<std::vector<double>>& traces, double fullScale,
                      std::size_t points, NonFiniteSamples& nonFinite, std::string& refusal) {
  const int count = static_cast<int>(traces.size());
  double largest = 0.0;
  // Counted apart from the caller's total, which is added to only once the traces are accepted.
  NonFiniteSamples found;
  for (const auto& trace : traces)
    for (double v : trace)
      if (found.Finite(v)) largest = std::max(largest, std::fabs(v));
  refusal = TooSmallToScale(largest, fullScale);
  if (!refusal.empty()) return false;
  nonFinite.Add(found);

  // Each value is divided by the scale it is read back with, so that it
  // lands within half a step of it: a product with the full scale first
  // could leave the doubles for values near their limit.
  const double scale = largest > 0.0 ? largest / fullScale : 1.0;
  AllocateRecordingTables(recording, count, 1);
  Series& series = recording.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = count;
  series.channelCount = 1;
  series.Gain = scale;
  for (int k = 0; k < count; ++k) {
    const auto& trace = traces[static_cast<std::size_t>(k)];
    // With `points` at 4, a trace of 6 loses its last two values, though the first pass has
    // already counted them towards the scale.
    std::vector<std::int32_t> samples(points > 0 ? points : trace.size(), 0);
    // With a largest value of 5 and a full scale of 1000, the scale is 0.005 and -2.5 is stored as
    // -500.
    for (std::size_t i = 0; i < std::min(trace.size(), samples.size()); ++i)
      if (std::isfinite(trace[i])) samples[i] = static_cast<std::int32_t>(std::nearbyint(trace[i] / scale));
    Entry& entry = recording.GetEntry(k);
    entry.AllocChannels(1);
    entry.SetChannelHasLeak(0, 0);
    entry.SetChannelData(0, std::move(samples));
  }
  recording.ApplySeriesScales();
  return true;
}
