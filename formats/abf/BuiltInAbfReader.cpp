#include "formats/abf/BuiltInAbfReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <sys/mman.h>

#include "core/numerics/SampleConversion.h"
#include "core/recording/Recording.h"
#include "core/util/HugePages.h"
#include "platform/MessageBoxes.h"
#include "formats/ChannelUnit.h"
#include "formats/NonFiniteSamples.h"
#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfFile.h"
#include "formats/abf/AbfStimulus.h"
#include "formats/abf/NewAbfReader.h"
#include "core/settings/VudSettings.h"

using namespace abf;

namespace {

// Float samples become integers, rounded to the nearest, whose largest
// magnitude is just below this.
constexpr double kFloatSpan = 534999999.5;
// Bytes of a gap-free file read in one go.
constexpr std::size_t kGapFreeChunkBytes = 1 << 17;

struct CloseAllOnExit {
  ~CloseAllOnExit() { AbfCloseAllFiles(); }
};

// One entry's samples as read: 16-bit values widened, or floats.
struct EntrySamples {
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
};

void TakeSamples(const std::vector<unsigned char>& bytes, unsigned count, bool floats, EntrySamples& out) {
  if (floats) {
    out.floats.resize(count);
    // An episode may hold no samples; memcpy may not be given its null data.
    if (count > 0) std::memcpy(out.floats.data(), bytes.data(), static_cast<std::size_t>(count) * 4);
    return;
  }
  out.ints.resize(count);
  for (unsigned i = 0; i < count; ++i) out.ints[i] = LoadLE<std::int16_t>(bytes.data() + 2 * static_cast<std::size_t>(i));
}

// The chosen channel of a gap-free file, read straight from the data
// section: `position` is its place in the multiplexed sequence of n. The
// samples are appended to reserved arrays, so that no memory is touched
// twice.
void ReadGapFree(BinaryFile& file, std::int64_t dataStart, std::int64_t totalSamples, int n, int position,
                 bool floats, EntrySamples& out) {
  const std::size_t frames = static_cast<std::size_t>(totalSamples / n);
  const std::size_t framesPerChunk = std::max<std::size_t>(1, kGapFreeChunkBytes / 2 / static_cast<std::size_t>(n));
  file.Seek(static_cast<std::uint64_t>(dataStart));
  if (floats) {
    out.floats.reserve(frames);
    std::vector<float> chunk(framesPerChunk * static_cast<std::size_t>(n));
    while (out.floats.size() < frames) {
      const std::size_t want = std::min(framesPerChunk, frames - out.floats.size());
      const std::size_t got = file.Read(chunk.data(), want * n * 4) / (static_cast<std::size_t>(n) * 4);
      for (std::size_t i = 0; i < got; ++i) out.floats.push_back(chunk[i * static_cast<std::size_t>(n) + position]);
      if (got < want) break;
    }
    return;
  }
  out.ints.reserve(frames);
  AdviseHugePages(out.ints.data(), frames * sizeof(std::int32_t));
  std::vector<std::int16_t> chunk(framesPerChunk * static_cast<std::size_t>(n));
  std::vector<std::int32_t> picked(n > 1 ? framesPerChunk : 0);
  while (out.ints.size() < frames) {
    const std::size_t want = std::min(framesPerChunk, frames - out.ints.size());
    const std::size_t got = file.Read(chunk.data(), want * n * 2) / (static_cast<std::size_t>(n) * 2);
    if (n == 1) {
      out.ints.insert(out.ints.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    } else {
      for (std::size_t i = 0; i < got; ++i) picked[i] = chunk[i * static_cast<std::size_t>(n) + position];
      out.ints.insert(out.ints.end(), picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // A file cut short gives the samples it holds.
    if (got < want) break;
  }
}

// The stimulus as our ABF library takes it (AbfStimulusOf); when no epoch
// is active, epoch 0 of the table stands in, as a step.
struct SegmentEpochs {
  AbfStimulus stimulus;
  AbfEpochFields fields = AbfEpochFields::kLegacy;
  bool active = false;
};

SegmentEpochs SegmentEpochsOf(const AbfHeader& h) {
  SegmentEpochs s;
  const AbfEpochTables tables = Abf1EpochTables(h, &s.fields);
  s.stimulus = AbfStimulusOf(tables);
  s.active = s.stimulus.dac >= 0;
  if (!s.active) {
    // The legacy table lies where the header's active DAC puts it.
    s.stimulus.dac = s.fields == AbfEpochFields::kLegacy ? std::clamp<int>(h.I16(kActiveDACChannel), 0, 3) : 0;
    const AbfEpoch& e = tables[static_cast<std::size_t>(s.stimulus.dac)][0];
    s.stimulus.epochs.push_back({e.initLevel, e.levelIncrement, static_cast<double>(e.initDuration),
                                 static_cast<double>(e.durationIncrement), e.type, 0});
  }
  return s;
}

// The header floats that become times and voltages of the series: the name
// of the first that is not a finite number (or, for the sample interval,
// which times are divided by, not positive); empty when all are usable.
std::string UnusableSeriesField(const AbfHeader& h) {
  const float interval = h.F32(kADCSampleInterval);
  if (!(std::isfinite(interval) && interval > 0)) return "fADCSampleInterval";
  if (!std::isfinite(h.F32At(kDACHoldingLevel, 0))) return "fDACHoldingLevel[0]";
  const SegmentEpochs epochs = SegmentEpochsOf(h);
  return UnusableEpochField(epochs.stimulus.epochs, epochs.stimulus.dac, epochs.fields);
}

// The epochs as segments; an episodic waveform of active epochs starts
// after the holding period. The result names the epochs that were not steps.
std::vector<ShapeAsStep> FillSegments(Recording& recording, const AbfHeader& h, bool gapFree) {
  const SegmentEpochs epochs = SegmentEpochsOf(h);
  const long long perEpisode = h.I32(kNumSamplesPerEpisode);
  const long long holding = epochs.active && !gapFree ? AbfHoldingSamples(perEpisode, h.ChannelCount()) : 0;
  return FillAbfSegments(recording, epochs.stimulus.epochs, holding, perEpisode / std::max(h.ChannelCount(), 1),
                         epochs.active ? Abf1DacUnits(h, epochs.stimulus.dac) : std::string());
}

// 16-bit samples to the stored integers: value = raw x scale + offset. A
// negative scale turns into negated samples under a positive one; a
// non-zero offset puts the samples on a finer grid, so that it is kept.
double ConvertIntegerSamples(std::vector<EntrySamples>& entries, double scale, double offset) {
  const int sign = scale < 0 ? -1 : 1;
  const double magnitude = std::fabs(scale);
  if (offset == 0 || magnitude == 0) {
    if (sign < 0)
      for (EntrySamples& e : entries)
        for (std::int32_t& v : e.ints) v = -v;
    return magnitude;
  }
  const double shift = offset / magnitude;  // in raw units
  int bits = 15;
  while (bits > 0 && (32768.0 + std::fabs(shift)) * std::ldexp(1.0, bits) > 2147483647.0) --bits;
  const double factor = std::ldexp(1.0, bits);
  for (EntrySamples& e : entries)
    for (std::int32_t& v : e.ints) {
      v = numerics::ToSample(std::nearbyint((sign * static_cast<double>(v) + shift) * factor));
    }
  return magnitude / factor;
}

// Float samples (already in the channel's units) to integers spanning the
// 32-bit range; returns the factor that turns them back. Values that are
// not finite become 0 and are counted.
double ConvertFloatSamples(std::vector<EntrySamples>& entries, NonFiniteSamples& nonFinite) {
  double most = 0;
  for (const EntrySamples& e : entries)
    for (float v : e.floats)
      if (nonFinite.Finite(v)) most = std::max(most, static_cast<double>(std::fabs(v)));
  for (EntrySamples& e : entries) {
    e.ints.resize(e.floats.size());
    for (std::size_t i = 0; i < e.floats.size(); ++i) {
      const float v = e.floats[i];
      e.ints[i] =
          most == 0 || !std::isfinite(v) ? 0 : static_cast<std::int32_t>(std::nearbyint(v * kFloatSpan / most));
    }
    std::vector<float>().swap(e.floats);
  }
  return most == 0 ? 1.0 / kFloatSpan : most / kFloatSpan;
}

// A file cut short, whose counts the header reading cut to what it holds:
// how many of the episodes (gap-free samples per channel) it states it
// holds (`episodes`; beyond the tables' limits too).
void TellWhatIsMissing(const std::string& path, const AbfHeader& h, bool gapFree, std::uint64_t episodes) {
  const int n = std::max(h.ChannelCount(), 1);
  const std::int32_t perEpisode = h.I32(kNumSamplesPerEpisode);
  if (!h.EpisodesFromCounts() || perEpisode <= 0) return;
  const long long held = gapFree ? h.I32(kActualAcqLength) / n : static_cast<long long>(episodes);
  const long long stated = h.statedAcqLength / (gapFree ? n : perEpisode);
  if (held < stated) AlertBox(AbfCutShortText(path, held, stated, gapFree, n));
}

// A file with more episodes than the tables of the ABF routines hold (8189
// event entries, 65535 episodes) is read as far as they go, and says so
// once; when our ABF library would read it all, the message says how.
std::string TableLimitText(const ReadRequest& request, const AbfHeader& h, std::uint64_t held, int read,
                           const ReadBudget& fresh) {
  const int mode = h.OperationMode();
  const std::uint64_t events = static_cast<std::uint64_t>(std::max(h.I32(kSynchArraySize), 0));
  const bool pieces = mode == kVariableLengthEvents && held != events;
  std::string text = QuotedFileName(request.path) + " holds ";
  if (pieces) text += std::to_string(events) + " events in " + std::to_string(held) + " pieces";
  else text += std::to_string(held) + (mode == kEpisodic ? " episodes" : " events");
  text += "; this reader reads the first " + std::to_string(read) + (pieces ? " pieces." : ".");
  // The library reads ABF files only, each event whole, and lists where
  // each episode of a synch array begins (4 bytes an episode). Where it
  // cannot pay for them all, it reads episodes of one length from the first
  // as far as its budget goes.
  const long long libraryEntries = static_cast<long long>(mode == kVariableLengthEvents ? events : held);
  ReadBudget budget = fresh;
  if (request.settings.UseAbfLibrary || h.I16(kFileType) != kFileTypeAbf ||
      !budget.Take(static_cast<long long>(events) + 1, sizeof(std::uint32_t)))
    return text;
  const int channels = std::max(h.ChannelCount(), 1);
  if (ReadBudget all = budget; TakeAbfLibraryRead(all, libraryEntries, h.I32(kActualAcqLength) / channels))
    return text + " Turn on \"Use abfio.dll\" to read them all.";
  if (mode == kVariableLengthEvents) return text;
  const long long more = AbfLibraryEpisodesWithin(budget, libraryEntries, h.I32(kNumSamplesPerEpisode) / channels);
  if (more > read) text += " Turn on \"Use abfio.dll\" to read the first " + std::to_string(more) + ".";
  return text;
}

// `longHeader` is set for an ABF 1.6 or later file whose data start inside
// the 6144-byte header of its version, which this reader reads by its first
// 2048 bytes (Abf1DataInLongHeader).
int ReadAbfFileInner(ReadRequest& request, bool& longHeader) {
  Recording& recording = request.recording;
  const VudSettings& settings = request.settings;
  const ReadBudget fresh = request.budget;

  AbfInitFileTable();
  AbfHeader header;
  int slot = -1;
  unsigned maxSamples = 16384;
  unsigned episodes = 0;
  // Fixed-length events that overlap are read whole, as our ABF library reads them.
  if (const int rc = AbfOpenFile(request.path, &slot, kOpenKeepOverlaps, header, &maxSamples, &episodes,
                                 &request.budget);
      rc != kOk) {
    // A header fault is told once, with the file's name, by the load path.
    request.reason = AbfFaultReason(rc);
    if (request.reason.empty()) AlertBox(rc == kErrSynchBad ? kAbfSynchArrayMessage : "Error in ABF_ReadOpen");
    return -1;
  }
  const bool abfFile = header.I16(kFileType) == kFileTypeAbf;
  longHeader = abfFile && Abf1DataInLongHeader(header);

  std::vector<int> present;
  for (int c = 0; c < kMaxChannels; ++c)
    if (AbfCheckChannel(slot, c) == kOk) present.push_back(c);
  if (present.empty()) return -1;
  const int choice = settings.AbfChannel;
  const int channel = choice >= 1 && choice <= static_cast<int>(present.size()) ? present[choice - 1] : present[0];

  const int n = header.ChannelCount();
  const bool gapFree = header.OperationMode() == kGapFree;
  const bool floats = AbfHasFloatSamples(slot) != 0;
  const int entryCount = gapFree ? 1 : static_cast<int>(episodes);
  const std::string episodeNotice = AbfEpisodeNoticeOf(slot, request.path);
  const std::uint64_t held = gapFree ? 1 : AbfHeldEpisodeCount(slot);

  // Float samples are stored in the channel's units: the scale fields are
  // not used for them.
  double scale = 0, offset = 0;
  std::string fault, noGainField;
  if (AbfGetChannelScale(header, channel, &scale, &offset, &fault, &noGainField) || floats) {
    const std::string field = UnusableSeriesField(header);
    fault = field.empty() ? std::string() : AbfUnusableFieldReason(field);
  }
  if (!fault.empty()) {
    request.reason = fault;
    return -1;
  }
  // Only a unit of amperes or volts has a prefix that scales its values.
  const std::string unit = header.ChannelUnits(channel);
  const double prefix = PrefixFactorOf(unit);
  const double factor = prefix * settings.Clampex55Gain;

  if (!ChargeEntries(request, entryCount, 1) || !ChargeSeries(request, 1) ||
      !Charge(request, entryCount, sizeof(EntrySamples)))
    return -1;
  recording.AllocTables(entryCount, 1);
  const std::string comment = header.Comment();
  recording.header.SetHeaderText(comment);
  SetRecordingUnit(recording, unit);
  Series& series = recording.GetSeries(0);
  series.SetComment(comment);
  series.VHold = header.F32At(kDACHoldingLevel, 0) / 1000.0;
  // The interval of the multiplexed sequence times the channels in it.
  series.SampleTime = header.F32(kADCSampleInterval) * 1e-6 * n;
  series.firstEntry = 0;
  series.entryCount = entryCount;
  series.channelCount = 1;
  series.NumAveraged = header.I16(kAveragingMode) != 0 ? header.I32(kNumberOfAverages) : 1;
  request.shapesAsSteps = FillSegments(recording, header, gapFree);

  std::vector<EntrySamples> samples(static_cast<std::size_t>(entryCount));
  if (gapFree) {
    const std::int64_t dataStart = AbfDataStart(slot);
    int position = 0;
    for (int i = 0; i < n; ++i)
      if (header.I16At(kADCSamplingSeq, i) == channel) {
        position = i;
        break;
      }
    if (!ChargeSamples(request, n > 0 ? header.I32(kActualAcqLength) / n : 0)) {
      recording.Clear();
      return -1;
    }
    AbfCloseAllFiles();
    BinaryFile file;
    if (!file.Open(request.path, BinaryFile::Mode::Read)) {
      AlertBox("Could not open");
      recording.Clear();
      return -1;
    }
    ReadGapFree(file, dataStart, header.I32(kActualAcqLength), n, position, floats, samples[0]);
  } else {
    std::vector<unsigned char> buffer;
    for (int k = 0; k < entryCount; ++k) {
      unsigned got = 0;
      if (AbfReadChannel(slot, static_cast<unsigned>(k + 1), channel, buffer, &got) != kOk) {
        AlertBox("error reading episode");
        recording.Clear();
        return -1;
      }
      // Episodes may share stored samples; each pays for its own.
      if (!ChargeSamples(request, got)) {
        recording.Clear();
        return -1;
      }
      TakeSamples(buffer, got, floats, samples[static_cast<std::size_t>(k)]);
    }
  }

  double gain = 0;
  NonFiniteSamples nonFinite;
  if (floats) {
    gain = prefix * ConvertFloatSamples(samples, nonFinite);
  } else {
    gain = ConvertIntegerSamples(samples, scale * factor, offset * factor);
  }
  series.Gain = gain;
  for (int k = 0; k < entryCount; ++k) {
    Entry& entry = recording.GetEntry(k);
    entry.AllocChannels(1);
    entry.SetChannelLeakFlag(0, 0);
    entry.SetChannelData(0, std::move(samples[static_cast<std::size_t>(k)].ints));
    entry.SetChannelFromFloats(0, floats);
  }
  recording.ApplySeriesScales();
  if (longHeader) AlertBox(AbfDataInLongHeaderNotice(request.path, header));
  else if (!request.passedOver.empty())
    AlertBox(QuotedFileName(request.path) + ": our ABF library refused it (" + request.passedOver +
             "); the built-in ABF reader read it.");
  if (const std::string notice = AbfUnitNotice(request.path, channel, unit, ""); !notice.empty())
    AlertBox(notice);
  // The telegraph per ADC is read only from the header of a file that has it.
  if (!floats && header.Extended())
    if (const std::string notice =
            AbfTelegraphEnableNotice(request.path, "nTelegraphEnable[" + std::to_string(channel) + "]",
                                     header.I16At(kTelegraphEnable, channel), false);
        !notice.empty())
      AlertBox(notice);
  if (const std::string notice = floats ? std::string() : AbfNoGainNotice(request.path, channel, noGainField);
      !notice.empty())
    AlertBox(notice);
  if (const std::string notice = nonFinite.Notice(QuotedFileName(request.path)); !notice.empty()) AlertBox(notice);
  if (!episodeNotice.empty()) AlertBox(episodeNotice);
  if (held > static_cast<std::uint64_t>(entryCount)) AlertBox(TableLimitText(request, header, held, entryCount, fresh));
  TellWhatIsMissing(request.path, header, gapFree, held);
  if (gapFree && abfFile && header.statedAcqLength == header.I32(kActualAcqLength)) {
    const int width = floats ? 4 : 2;
    const std::uint64_t dataEnd = static_cast<std::uint64_t>(std::max<std::int64_t>(header.DataStart(), 0)) +
                                  static_cast<std::uint64_t>(std::max(header.statedAcqLength, 0)) * width;
    const std::string notice = AbfUnstatedSamplesNotice(
        request.path, header.statedAcqLength,
        AbfBytesAfterData(dataEnd, Abf1SectionStarts(header), request.file.GetLength()), width, false);
    if (!notice.empty()) AlertBox(notice);
  }
  return 1;
}

}  // namespace

int ReadAbfFile(ReadRequest& request) {
  CloseAllOnExit closer;
  bool longHeader = false;
  int rc = -1;
  try {
    rc = ReadAbfFileInner(request, longHeader);
  } catch (const std::bad_alloc&) {
    request.recording.Clear();
    AlertBox("error reading episode");
  }
  // The file was our ABF library's to read: its refusal says why, unless
  // the file is one of those this reader reads by their first 2048 bytes.
  if (rc != 1 && !request.passedOver.empty() && !longHeader) request.reason = request.passedOver;
  return rc;
}
