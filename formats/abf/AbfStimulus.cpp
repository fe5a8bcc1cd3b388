#include "formats/abf/AbfStimulus.h"

#include <algorithm>
#include <string>

#include "core/recording/Recording.h"

long long AbfHoldingSamples(long long samplesPerEpisode, int channels) {
  const long long n = std::max(channels, 1);
  return std::max(samplesPerEpisode / 64 / n, 1LL);
}

namespace {

// What an epoch of a type other than a step was.
std::string EpochShape(int type) {
  switch (type) {
    case 2: return "a ramp";
    case 3: return "a pulse train";
    case 4: return "a triangle train";
    case 5: return "a cosine train";
    case 6: return "a membrane test";
    case 7: return "a biphasic train";
    default: return "an epoch of type " + std::to_string(type);
  }
}

std::string EpochName(int number) {
  if (number >= 0 && number < 26) return std::string("epoch ") + static_cast<char>('A' + number);
  return "epoch " + std::to_string(number + 1);
}

}  // namespace

std::vector<ShapeAsStep> FillAbfSegments(Recording& recording, const std::vector<AbfEpochValues>& epochs, long long holdingSamples,
                     long long episodeSamples) {
  const int leading = holdingSamples > 0 ? 1 : 0;
  double used = static_cast<double>(holdingSamples), usedIncrement = 0.0;
  for (const AbfEpochValues& e : epochs) {
    used += e.duration;
    usedIncrement += e.durationIncrement;
  }
  const int trailing = leading && static_cast<double>(episodeSamples) > used ? 1 : 0;
  recording.AllocStimSegments(0, static_cast<int>(epochs.size()) + leading + trailing);
  Series& series = recording.GetSeries(0);
  const double dt = series.SampleTime;
  const auto holdAt = [&series](int k, double samples, double increment, double dt) {
    StimSegment& hold = series.segments[static_cast<std::size_t>(k)];
    hold.V = series.VHold;
    hold.T = samples * dt;
    hold.DV = 0.0;
    hold.DT = increment * dt;
    // At the holding level whatever it is set to later, as HEKA's readers
    // mark such segments.
    hold.voltageSource = 10.0;
  };
  if (leading) holdAt(0, static_cast<double>(holdingSamples), 0.0, dt);
  // The rest of the episode: it ends where the episode ends in every sweep.
  if (trailing)
    holdAt(series.GetSegmentCount() - 1, static_cast<double>(episodeSamples) - used, -usedIncrement, dt);
  for (std::size_t i = 0; i < epochs.size(); ++i) {
    StimSegment& seg = series.segments[i + static_cast<std::size_t>(leading)];
    seg.V = epochs[i].level / 1000.0;
    seg.T = epochs[i].duration * dt;
    seg.DV = epochs[i].levelIncrement / 1000.0;
    seg.DT = epochs[i].durationIncrement * dt;
    seg.FV = 1.0;
    seg.FT = 1.0;
    seg.type = 0;
  }
  std::vector<ShapeAsStep> shapes;
  for (std::size_t i = 0; i < epochs.size(); ++i) {
    const int type = epochs[i].type;
    if (type < 2) continue;
    shapes.push_back({0, static_cast<int>(i) + leading, EpochName(epochs[i].number), EpochShape(type), type == 2});
  }
  return shapes;
}
