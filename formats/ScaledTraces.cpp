#include "formats/ScaledTraces.h"

#include <algorithm>
#include <cmath>

#include "core/recording/Recording.h"
#include "core/recording/RecordingTables.h"

void FillScaledTraces(Recording& recording, const std::vector<std::vector<double>>& traces, double fullScale,
                      std::size_t points) {
  const int count = static_cast<int>(traces.size());
  double largest = 0.0;
  for (const auto& trace : traces)
    for (double v : trace)
      if (std::isfinite(v)) largest = std::max(largest, std::fabs(v));

  AllocateRecordingTables(recording, count, 1);
  Series& series = recording.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = count;
  series.channelCount = 1;
  series.Gain = largest > 0.0 ? largest / fullScale : 1.0;
  for (int k = 0; k < count; ++k) {
    const auto& trace = traces[static_cast<std::size_t>(k)];
    std::vector<std::int32_t> samples(points > 0 ? points : trace.size(), 0);
    for (std::size_t i = 0; i < std::min(trace.size(), samples.size()); ++i)
      if (largest > 0.0 && std::isfinite(trace[i]))
        samples[i] = static_cast<std::int32_t>(std::nearbyint(trace[i] * fullScale / largest));
    Entry& entry = recording.GetEntry(k);
    entry.AllocChannels(1);
    entry.SetChannelHasLeak(0, 0);
    entry.SetChannelData(0, std::move(samples));
  }
  recording.ApplySeriesScales();
}
