/*
 * Reads the stimulation block of a series: the segment count and segments, then the name, timing
 * and repeat settings, and the channel table. Some values are checked against a plausible range as
 * soon as they are read. One outside it is put to the user, who can keep it as it is or end the
 * load. Segments are charged to the same ReadBudget as the series and sweeps.
 */
#include "formats/lab/KoStimulation.h"

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "platform/MessageScope.h"
#include "core/util/NumberText.h"
#include "platform/Backend.h"

namespace lab {

namespace {

template <typename T, std::size_t N>
bool ReadArray(BinaryFile& file, std::array<T, N>& values) {
  for (T& v : values)
    if (!ReadValue(file, v)) return false;
  return true;
}

bool AskToContinue(const std::string& name, const std::string& valueText) {
  const std::string text = "Warning: Parameter " + name + "has a value of " + valueText +
                           " - This seems to be incorrect" +
                           "\r\n Do you want to continue anyway to load this setting file?";
  // A box without owner, as the lab's programs show it, that names the
  // file being read like every question of a load.
  MessageScope* scope = MessageScope::Current();
  // The scope can be null; the question is then shown without naming a file.
  if (scope) scope->ShowKept();
  // Any answer other than Yes counts as a refusal, which makes the calling read fail.
  return platform::Current().MessageBox(scope ? scope->AboutSubject(text) : text, "Please confirm",
                                        platform::Buttons::YesNo, platform::Icon::Question,
                                        false) == platform::IDYES;
}

}  // namespace

// Both limits belong to the range: a SampleInterval of 100000 passes, 100000.5 asks. NaN fails
// both comparisons and asks too. An accepted value is kept, not clamped.
bool CheckSettingRange(double value, double low, double high, const std::string& name) {
  if (value >= low && value <= high) return true;
  return AskToContinue(name, ShortNumberText(value, 8));
}

bool CheckSettingRangeInt(int value, int low, int high, const std::string& name) {
  if (value >= low && value <= high) return true;
  return AskToContinue(name, std::to_string(value));
}

bool KoStimSegment::ReadFromFile(BinaryFile& file, int version) {
  if (!ReadValue(file, type) || !ReadValue(file, useHolding) || !ReadValue(file, voltage) ||
      !ReadValue(file, duration) || !ReadValue(file, voltageFactor) || !ReadValue(file, voltageIncrement) ||
      !ReadValue(file, durationFactor) || !ReadValue(file, durationIncrement))
    return false;
  table.clear();
  if (!ReadValue(file, tableLength) || !ReadArray(file, ints)) return false;
  // The length is read in every version but its values only above version 2, so tableLength can be
  // positive while `table` is empty.
  if (version <= 2 || tableLength <= 0) return true;
  // Dividing the bytes left avoids an overflowing product and comes before the resize: with 80
  // bytes left, a length of 11 fails.
  if (static_cast<std::uint64_t>(tableLength) > file.BytesLeft() / sizeof(double)) return false;
  table.resize(static_cast<std::size_t>(tableLength));
  for (double& v : table)
    if (!ReadValue(file, v)) return false;
  return true;
}

// Numbers the channels from 0 as defaults; ReadFromFile overwrites each index with the file's.
KoStimulation::KoStimulation() {
  for (std::size_t i = 0; i < channels.size(); ++i) channels[i].index = static_cast<std::int32_t>(i);
}

// Returns a shorter list when the budget or a segment fails, without a message, so the caller has
// to compare the count. The segment that failed is not added.
ListObject<KoStimSegment> ReadSegmentList(BinaryFile& file, int count, int version, ReadBudget& budget) {
  ListObject<KoStimSegment> list;
  for (int i = 0; i < count; ++i) {
    KoStimSegment segment;
    // The charge covers the segment and its counterpart in the recording, and comes before the
    // read.
    if (!budget.Take(1, sizeof(KoStimSegment) + Recording::BytesPerSegment()) || !segment.ReadFromFile(file, version))
      break;
    list.Add(std::move(segment));
  }
  return list;
}

bool KoStimulation::ReadFromFile(BinaryFile& file, int version, ReadBudget& budget) {
  if (!ReadValue(file, NumberOfSegments)) return false;
  // Asked before the count drives the loop that reads the segments.
  if (!CheckSettingRangeInt(NumberOfSegments, -1, 10000, "NumberOfSegments")) return false;
  segments = ReadSegmentList(file, NumberOfSegments, version, budget);
  // Catches a list that ended early. A count of -1 passes the range check but gives an empty list,
  // and 0 differs from -1, so it fails here.
  if (segments.Count() != NumberOfSegments) {
    AlertBox("ERROR IN STIMSEGEMNTS in KoStimulation::ReadFromFile");
    return false;
  }
  if (!ReadCountedString(name, file)) return false;
  if (!ReadValue(file, SampleInterval)) return false;
  if (!CheckSettingRange(SampleInterval, 0, 100000, "SampleInterval")) return false;
  if (!ReadValue(file, value1) || !ReadValue(file, value2)) return false;
  if (!ReadValue(file, NumberSweeps)) return false;
  if (!CheckSettingRangeInt(NumberSweeps, 0, 100000, "NumberSweeps")) return false;
  if (!ReadValue(file, NumberRepeats)) return false;
  if (!CheckSettingRangeInt(NumberRepeats, 0, 100000, "NumberRepeats")) return false;
  if (!ReadValue(file, RepeatWait)) return false;
  if (!CheckSettingRange(RepeatWait, 0, 10000, "RepeatWait")) return false;
  if (!ReadCountedString(secondText, file)) return false;
  if (!ReadValue(file, value3) || !ReadValue(file, leakCount) || !ReadValue(file, value4) ||
      !ReadValue(file, value5) || !ReadArray(file, ints1) || !ReadValue(file, value6) || !ReadArray(file, ints3))
    return false;
  for (ChannelEntry& channel : channels)
    if (!ReadValue(file, channel.index) || !ReadValue(file, channel.first) || !ReadValue(file, channel.second))
      return false;
  // KoSeries reads its time from the next byte, so the block has to be consumed to its end.
  return ReadValue(file, value7) && ReadArray(file, ints16);
}

}  // namespace lab
