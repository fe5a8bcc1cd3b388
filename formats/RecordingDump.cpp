/*
 * Writes a recording as lines of text: the format, then the series, then each channel of each
 * entry, all in index order. Numbers start at 0, and a channel's first values and its sum both
 * count the leak and the scale.
 */
#include "formats/RecordingDump.h"

#include <algorithm>

#include "core/numerics/PairwiseSum.h"
#include "core/recording/Recording.h"
#include "core/util/NumberText.h"

namespace {

std::string G(double v) { return ShortNumberText(v, 10, 2); }

}  // namespace

std::string DumpRecording(const Recording& recording) {
  std::string out = "format " + std::to_string(recording.sourceFormat) + "\n";
  for (int s = 0; s < recording.GetSeriesCount(); ++s) {
    const Series& series = recording.GetSeries(s);
    out += "series " + std::to_string(s) + " first " + std::to_string(series.firstEntry) + " entries " +
           std::to_string(series.entryCount) + " channels " + std::to_string(series.channelCount) + " dt " +
           G(series.SampleTime) + " segments " + std::to_string(series.GetSegmentCount()) + "\n";
  }
  for (int k = 0; k < recording.GetEntryCount(); ++k) {
    const Entry& entry = recording.GetEntry(k);
    for (int c = 0; c < entry.GetChannelCount(); ++c) {
      auto samples = entry.ChannelSamples(c);
      auto leak = entry.ChannelLeak(c);
      const double scale = entry.GetChannelScale(c);
      out += "entry " + std::to_string(k) + " channel " + std::to_string(c) + " points " +
             std::to_string(samples.size()) + " scale " + G(scale) + " first";
      // The trace as recorded: samples plus the leak where there is one.
      const std::size_t withLeak = std::min(leak.size(), samples.size());
      // A trace of fewer than five samples prints what it has, and an empty one prints nothing
      // after "first". Sample 100 with leak 20 at scale 0.5 prints 60.
      for (std::size_t i = 0; i < samples.size() && i < 5; ++i)
        out += " " + G((static_cast<double>(samples[i]) + (i < withLeak ? leak[i] : 0)) * scale);
      // The leak may be shorter than the samples, so the sum is split where it ends: with 10
      // samples and 4 leak values, the first call covers 0 to 3 and the second, without leak, 4 to
      // 9.
      const double sum = numerics::ScaledPairwiseSum(samples.data(), leak.data(), withLeak, scale) +
                         numerics::ScaledPairwiseSum(samples.data() + withLeak, nullptr,
                                                     samples.size() - withLeak, scale);
      out += " sum " + G(sum) + "\n";
    }
  }
  return out;
}
