#include "formats/pclamp/Pclamp55File.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/recording/Recording.h"
#include "platform/MessageBoxes.h"
#include "formats/ReaderSupport.h"
#include "formats/abf/AbfLibraryProbe.h"
#include "core/settings/VudSettings.h"

namespace {

constexpr std::uint64_t kHeaderBytes = 1024;
constexpr std::uint32_t kEpisodes = 48;
constexpr std::uint32_t kSampleInterval = 52;  // us
constexpr std::uint32_t kBlocks = 92;          // 512-sample blocks per episode
constexpr std::uint32_t kHolding = 96;         // mV
constexpr std::uint32_t kUnits = 126;
constexpr std::uint32_t kComment = 320;
constexpr std::size_t kCommentBytes = 66;
constexpr std::uint32_t kTwoTraces = 680;      // non-zero: each episode is stored twice as long
constexpr std::uint32_t kGain = 764;

struct SegmentFields {
  std::uint32_t voltage, increment, duration;  // duration 0: the rest of the episode
};
constexpr SegmentFields kSegments[4] = {{100, 104, 116}, {108, 112, 224}, {172, 176, 180}, {580, 584, 0}};

struct Header {
  float episodes, interval, blocks, holding, gain, twoTraces;
  float voltage[4], increment[4], duration[3];
  std::string comment;
};

bool ReadHeader(BinaryFile& file, Header& h) {
  bool ok = GetFloatAt(kEpisodes, h.episodes, file) && GetFloatAt(kSampleInterval, h.interval, file) &&
            GetFloatAt(kBlocks, h.blocks, file) && GetFloatAt(kHolding, h.holding, file);
  for (int s = 0; s < 4 && ok; ++s) {
    ok = GetFloatAt(kSegments[s].voltage, h.voltage[s], file) && GetFloatAt(kSegments[s].increment, h.increment[s], file);
    if (ok && s < 3) ok = GetFloatAt(kSegments[s].duration, h.duration[s], file);
  }
  float unused = 0;
  ok = ok && GetFloatAt(184, unused, file) && GetFloatAt(188, unused, file) &&
       GetFloatAt(kTwoTraces, h.twoTraces, file) && GetFloatAt(kGain, h.gain, file);
  char units[2];
  file.Seek(kUnits);
  ok = ok && file.Read(units, sizeof units) == sizeof units;
  char comment[kCommentBytes];
  file.Seek(kComment);
  ok = ok && file.Read(comment, sizeof comment) == sizeof comment;
  if (ok) h.comment.assign(comment, strnlen(comment, sizeof comment));
  return ok;
}

// Truncation of a header float to a count; NaN and huge values give -1.
long long Count(float value) {
  if (!std::isfinite(value) || std::fabs(value) > 1e15f) return -1;
  return static_cast<long long>(value);
}

}  // namespace

bool IsPclamp55File(BinaryFile& file) {
  std::vector<unsigned char> header(kHeaderBytes);
  file.Seek(0);
  if (file.Read(header.data(), header.size()) != header.size()) return false;
  // The reader takes whole episodes only, so a count below 1 (tiny
  // positive values are what integers and text look like as floats) would
  // only lead to a refusal.
  float episodes = 0;
  return GetFloatAt(kEpisodes, episodes, file) && episodes >= 1;
}

int ReadPclamp55File(ReadRequest& request) {
  BinaryFile& file = request.file;
  Recording& recording = request.recording;
  Header h{};
  if (!ReadHeader(file, h)) return -1;
  const long long episodes = Count(h.episodes);
  const long long blocks = Count(h.blocks);
  if (episodes < 1 || blocks < 1) return -1;
  const long long perEpisode = 512 * blocks;  // samples
  const long long stride = (h.twoTraces != 0 ? 4 : 2) * perEpisode;
  const auto length = static_cast<long long>(file.GetLength());

  // Episodes the file holds completely; a short last one is dropped, a
  // short earlier one is an error. Decided before any table is sized.
  const long long room = length - static_cast<long long>(kHeaderBytes);
  const long long complete = room >= 2 * perEpisode ? (room - 2 * perEpisode) / stride + 1 : 0;
  if (episodes > complete + 1) {
    MessageBoxText("could not read entry", "ERROR IN READING PCLAMP 5.5 FILE");
    return -1;
  }
  int count = static_cast<int>(episodes);
  if (episodes == complete + 1) {
    MessageBoxInt(1, "Could not read last record");
    --count;
  }
  if (count < 1) return -1;

  const bool inverted = h.gain < 0;
  // A gain of 0 would make every value infinite; it is taken as 1.
  const double gain = h.gain == 0 ? 1.0 : std::fabs(h.gain);

  if (!ChargeRecording(request, count, 1, 1, 4, static_cast<long long>(count) * perEpisode))
    return -1;
  recording.header.SetHeaderText(h.comment);
  recording.AllocTables(count, 1);
  Series& series = recording.GetSeries(0);
  series.VHold = h.holding / 1000.0;
  series.SampleTime = h.interval * 1e-6;
  series.Gain = 1.0 / (gain * 204.8) * request.settings.Clampex55Gain;
  series.seriesWord = static_cast<std::int16_t>(std::clamp<long long>(Count(h.twoTraces), -32768, 32767));
  series.firstEntry = 0;
  series.entryCount = count;
  series.NumAveraged = 1;
  recording.AllocStimSegments(0, 4);
  double used = 0;
  for (int s = 0; s < 4; ++s) {
    StimSegment& seg = series.segments[static_cast<std::size_t>(s)];
    const double duration = s < 3 ? h.duration[s] : static_cast<double>(perEpisode) - used;
    if (s < 3) used += h.duration[s];
    seg.V = h.voltage[s] / 1000.0;
    seg.T = duration * series.SampleTime;
    seg.DT = 0;
    if (h.increment[s] != 0) {
      seg.type = 1;
      seg.DV = h.increment[s] / 1000.0;
    }
  }

  std::vector<unsigned char> raw(static_cast<std::size_t>(2 * perEpisode));
  for (int k = 0; k < count; ++k) {
    file.Seek(kHeaderBytes + static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(stride));
    if (file.Read(raw.data(), raw.size()) != raw.size()) {
      MessageBoxText("could not read entry", "ERROR IN READING PCLAMP 5.5 FILE");
      recording.Clear();
      return -1;
    }
    std::vector<std::int32_t> samples(static_cast<std::size_t>(perEpisode));
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::int32_t v = LoadLE<std::int16_t>(raw.data() + 2 * i);
      samples[i] = inverted ? -v : v;
    }
    Entry& entry = recording.GetEntry(k);
    entry.AllocChannels(1);
    entry.SetChannelData(0, std::move(samples));
  }
  // With "Use abfio.dll" on, the ABF library's view of channel 0 sets the scale.
  AbfLibraryPclampGain(request.path, request.settings, series.Gain);
  recording.ApplySeriesScales();
  return 1;
}
