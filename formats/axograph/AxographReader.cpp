#include "formats/axograph/AxographReader.h"


#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "platform/MessageBoxes.h"
#include "core/util/TextLines.h"
#include "formats/ChannelUnit.h"
#include "formats/Dispatch.h"
#include "formats/axograph/AxographFile.h"

namespace {

// Signals named in the note about the others, at most.
constexpr int kSignalsListed = 8;

// Says once, when the file is opened, which of several signals was loaded
// and how to load another.
void NoteOtherSignals(BinaryFile& file, const AxographFile& axograph) {
  const int count = axograph.SignalCount();
  if (count < 2) return;
  std::string list;
  for (int s = 0; s < count && s < kSignalsListed; ++s) {
    const std::string title = axograph.SignalTitle(file, s);
    list += (s == 0 ? "" : ", ") + std::to_string(s + 1) + " " + (title.empty() ? "\"untitled\"" : QuotedText(title));
  }
  if (count > kSignalsListed) list += ", ..";
  MessageBoxText("This file holds " + std::to_string(count) + " signals in each episode (" + list + "). Signal " +
                     std::to_string(axograph.SignalRead() + 1) +
                     " is loaded; \"Channel read from ABF files\" in the General Settings chooses another.",
                 "Alert");
}

// What a title says of a unit the reader does not read.
std::string NamedUnit(const std::string& unit) {
  return unit.empty() ? "names no unit" : "names the unit " + QuotedText(unit) + ", which Vud does not know";
}

// What the load says of the signal's title where it names no unit of
// amperes or volts; empty where it does.
std::string SignalUnitNotice(BinaryFile& file, const AxographFile& axograph) {
  if (!BaseUnitOf(axograph.traceUnit).empty()) return {};
  const std::string title = axograph.SignalTitle(file, axograph.SignalRead());
  const std::string said = title.empty() ? "Its signal has no title to name its unit"
                                         : "Its signal's title (" + QuotedText(title) + ") " +
                                               NamedUnit(Trim(axograph.traceUnit));
  return said + "; its values were read as A, without a prefix.";
}

}  // namespace

bool IsAxographFileType(BinaryFile& file) {
  file.Seek(0);
  if (AxographFile::IsAxographFile(file)) return true;
  file.Seek(0);
  return AxographFile::IsOldAxographFile(file);
}

int ReadAxographFile(ReadRequest& request) {
  BinaryFile& file = request.file;
  Recording& recording = request.recording;
  file.Seek(0);
  AxographFile axograph;
  // "Channel read from ABF files" chooses the signal as it chooses an ABF channel.
  // Entries are paid for before the episodes are read.
  const auto admit = [&request](int episodes, std::string& refusal) {
    if (ChargeEntries(request, episodes, 1) && ChargeSeries(request, 1)) return true;
    refusal = request.reason;
    return false;
  };
  if (!axograph.ReadFile(file, request.settings.AbfChannel - 1, admit)) {
    request.reason = axograph.Error();
    return -1;
  }
  const int traces = axograph.traceCount;
  recording.AllocTables(traces, 1);
  SetRecordingUnit(recording, axograph.traceUnit);
  Series& series = recording.GetSeries(0);
  series.VHold = 0.0;
  // In the unit the time column's title names (ms where it names none).
  series.SampleTime = axograph.sampleInterval / axograph.timeUnitsPerSecond;
  series.Gain = axograph.gain;
  series.firstEntry = 0;
  series.entryCount = traces;
  series.NumAveraged = 1;
  series.channelCount = 1;
  recording.AllocStimSegments(0, 0);
  for (int i = 0; i < traces; ++i) {
    Entry& entry = recording.GetEntry(i);
    entry.AllocChannels(1);
    entry.SetChannelHasLeak(0, 0);
    std::vector<std::int32_t> samples;
    if (!axograph.GetTraceAsInts(i, samples)) {
      AlertBox("could not read entry ERROR IN READING A AXOGRAPH FILE");
      return -1;
    }
    entry.SetChannelData(0, std::move(samples));
    recording.AllocEntryData(i);
  }
  recording.ApplySeriesScales();
  if (axograph.timeUnitTaken) {
    AlertBox("Its time column (" + QuotedText(axograph.timeTitle) + ") " + NamedUnit(axograph.timeUnit) +
             "; its values were read as ms.");
    // Should the interval be refused, the refusal says how it was read.
    request.intervalField = "the increment of its time column, read as ms";
  }
  if (const std::string notice = SignalUnitNotice(file, axograph); !notice.empty()) AlertBox(notice);
  if (const std::string notice = axograph.nonFinite.Notice(QuotedFileName(request.path)); !notice.empty())
    AlertBox(notice);
  NoteOtherSignals(file, axograph);
  return 1;
}
