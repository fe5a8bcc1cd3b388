/*
 * Turns the epoch tables of an ABF header into the stimulus segments of a recording.
 * Abf1EpochTables copies the header's fields into one table per DAC, AbfStimulusOf picks the DAC
 * and lists its active epochs, and FillAbfSegments writes such a list to series 0.
 * UnusableEpochField can vet the list in between, naming a bad entry by the field layout that
 * Abf1EpochTables reports. The functions share no state: results pass on as arguments.
 */
#include "formats/abf/AbfStimulus.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/recording/Recording.h"
#include "formats/abf/AbfHeader.h"
#include "formats/abf/AbfLibraryHeader.h"

AbfEpochTables Abf1EpochTables(const AbfHeader& a, AbfEpochFields* fields) {
  using namespace abf;
  AbfEpochTables tables{};
  // The duration increments stand for the whole per-DAC layout: when the header holds 4 bytes per
  // waveform DAC and epoch there, the other per-DAC arrays are read without a test of their own.
  if (!a.Holds(kWaveformEpochDurationInc, 4 * kWaveformDacs * kMaxEpochs)) {
    // One legacy table, driving the DAC the header names.
    if (fields) *fields = AbfEpochFields::kLegacy;
    // The channel becomes an array index, so a value outside the tables is pulled in: -1 gives 0
    // and 7 gives 3. The other DACs keep type 0 and so count as off.
    const int dac = std::clamp<int>(a.I16(kActiveDACChannel), 0, kAbfDacs - 1);
    auto& table = tables[static_cast<std::size_t>(dac)];
    for (int e = 0; e < kMaxEpochs; ++e) {
      auto& ep = table[static_cast<std::size_t>(e)];
      ep.type = a.I16At(kEpochType, e);
      ep.initLevel = a.F32At(kEpochInitLevel, e);
      ep.levelIncrement = a.F32At(kEpochLevelInc, e);
      ep.initDuration = a.I16At(kEpochInitDuration, e);
      ep.durationIncrement = a.I16At(kEpochDurationInc, e);
    }
    return tables;
  }
  if (fields) *fields = AbfEpochFields::kPerDac;
  for (int dac = 0; dac < kWaveformDacs; ++dac) {
    for (int e = 0; e < kMaxEpochs; ++e) {
      auto& ep = tables[static_cast<std::size_t>(dac)][static_cast<std::size_t>(e)];
      // The per-DAC arrays are flat, DAC by DAC: epoch 2 of DAC 1 is entry kMaxEpochs + 2. I16At
      // and F32At take that index, while I32 takes a byte offset, hence the factor 4 below.
      const int i = dac * kMaxEpochs + e;
      ep.type = a.I16At(kWaveformEpochType, i);
      ep.initLevel = a.F32At(kWaveformEpochInitLevel, i);
      ep.levelIncrement = a.F32At(kWaveformEpochLevelInc, i);
      ep.initDuration = a.I32(kWaveformEpochInitDuration + 4 * static_cast<std::size_t>(i));
      ep.durationIncrement = a.I32(kWaveformEpochDurationInc + 4 * static_cast<std::size_t>(i));
    }
  }
  return tables;
}

std::string Abf1DacUnits(const AbfHeader& a, int dac) {
  if (dac < 0 || dac >= kAbfDacs) return {};
  return abflib::TrimmedText(
      a.Text(abf::kDACChannelUnits + abf::kChannelUnitsSize * static_cast<std::size_t>(dac), abf::kChannelUnitsSize));
}

AbfStimulus AbfStimulusOf(const AbfEpochTables& tables) {
  AbfStimulus stimulus;
  // The condition stops the search after the first DAC with an active epoch, but the inner loop
  // still runs to that table's end. Types 1, 0, 2 give two epochs numbered 0 and 2, so messages
  // can name the original place.
  for (int d = 0; d < kAbfDacs && stimulus.dac < 0; ++d) {
    const auto& table = tables[static_cast<std::size_t>(d)];
    for (int e = 0; e < kAbfEpochs; ++e) {
      const AbfEpoch& ep = table[static_cast<std::size_t>(e)];
      // Types are 1 to 7; 0 is off, and no program writes a negative one.
      if (ep.type <= 0) continue;
      stimulus.dac = d;
      stimulus.epochs.push_back({ep.initLevel, ep.levelIncrement, static_cast<double>(ep.initDuration),
                                 static_cast<double>(ep.durationIncrement), ep.type, e});
    }
  }
  return stimulus;
}

std::string AbfEpochFieldName(AbfEpochFields fields, const char* field, int dac, int epoch) {
  switch (fields) {
    case AbfEpochFields::kLegacy: return std::string(field) + "[" + std::to_string(epoch) + "]";
    case AbfEpochFields::kPerDac:
      return std::string(field) + "[" + std::to_string(dac) + "][" + std::to_string(epoch) + "]";
    case AbfEpochFields::kAbf2: break;
  }
  // In the ABF 2 form epoch 2 gives "C", and 26, past the alphabet, gives "27".
  const std::string letter = epoch >= 0 && epoch < 26 ? std::string(1, static_cast<char>('A' + epoch))
                                                      : std::to_string(epoch + 1);
  return std::string(field) + " of epoch " + letter + " of DAC " + std::to_string(dac);
}

std::string UnusableEpochField(const std::vector<AbfEpochValues>& epochs, int dac, AbfEpochFields fields) {
  for (const AbfEpochValues& e : epochs) {
    if (!std::isfinite(e.level)) return AbfEpochFieldName(fields, "fEpochInitLevel", dac, e.number);
    if (!std::isfinite(e.levelIncrement)) return AbfEpochFieldName(fields, "fEpochLevelInc", dac, e.number);
  }
  return {};
}

long long AbfHoldingSamples(long long samplesPerEpisode, int channels) {
  const long long n = std::max(channels, 1);
  // 1000 samples of 2 channels give 1000 / 64 = 15, then 15 / 2 = 7; 50 samples give 0, raised to
  // 1.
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

std::vector<ShapeAsStep> FillAbfSegments(Recording& recording, const std::vector<AbfEpochValues>& epochs,
                                         long long holdingSamples, long long episodeSamples, const std::string& unit) {
  const int leading = holdingSamples > 0 ? 1 : 0;
  double used = static_cast<double>(holdingSamples), usedIncrement = 0.0;
  for (const AbfEpochValues& e : epochs) {
    used += e.duration;
    usedIncrement += e.durationIncrement;
  }
  // With a holding period of 15 samples, epochs of 400 and 500 and an episode of 1000, used is 915
  // and the last segment gets 85. If an epoch grows by 10 per sweep, that segment shrinks by 10.
  // Epochs that fill the episode exactly leave no such segment.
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
    // Epochs start behind the holding segment, if there is one. Levels go from mV to V, so -80
    // becomes -0.08.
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
    // Steps need no note. The index reported below counts the holding segment too, so the first
    // epoch after it is segment 1.
    if (type < 2) continue;
    shapes.push_back(
        {0, static_cast<int>(i) + leading, EpochName(epochs[i].number), EpochShape(type), type == 2, unit});
  }
  return shapes;
}
