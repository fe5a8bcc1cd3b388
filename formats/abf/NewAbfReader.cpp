#include "formats/abf/NewAbfReader.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/HugePages.h"
#include "platform/MessageBoxes.h"
#include "formats/ChannelUnit.h"
#include "formats/Dispatch.h"
#include "formats/NonFiniteSamples.h"
#include "formats/abf/AbfFaults.h"
#include "formats/abf/AbfHeader.h"
#include "formats/abf/AbfLibrary.h"
#include "formats/abf/AbfStimulus.h"
#include "formats/abf/NewAbf.h"
#include "core/settings/VudSettings.h"

namespace {

// Floats become integers of this magnitude at most, so that 32-bit samples
// keep about nine digits of the library's values.
constexpr double kIntegerRange = 535000000.0;

// The library's episodes that make up entry j: all of them, one after the
// other, for the single entry of a gap-free file.
struct EpisodeRange {
  int first = 0;
  int end = 0;
};

EpisodeRange EpisodesOf(NewAbf& abf, bool gapFree, int j) {
  return gapFree ? EpisodeRange{0, abf.GetEpisodeCount()} : EpisodeRange{j, j + 1};
}

// Bits of |v| for a finite float, else 0: non-negative floats order like
// their bit patterns, so the largest magnitude is an integer maximum, which
// vectorises.
std::uint32_t MagnitudeBits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0x7fffffffu;
  return bits < 0x7f800000u ? bits : 0u;
}

// Sixteen floats or their bit patterns at a time, in whatever vectors the
// processor offers: the hot loops pick the widest at load time. Their only
// arithmetic is one multiply and the rounding to integers, which round
// alike on every path.
constexpr std::size_t kBlock = 16;
typedef float Floats __attribute__((vector_size(kBlock * sizeof(float))));
typedef std::uint32_t Bits __attribute__((vector_size(kBlock * sizeof(std::uint32_t))));
typedef double Doubles __attribute__((vector_size(kBlock * sizeof(double))));
typedef std::int32_t Ints __attribute__((vector_size(kBlock * sizeof(std::int32_t))));

// The largest MagnitudeBits of v[0, n) and `most`.
__attribute__((target_clones("avx512f", "avx2", "default"))) std::uint32_t LargestMagnitudeBits(const float* v,
                                                                                                std::size_t n,
                                                                                                std::uint32_t most) {
  Bits largest = {};
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Bits bits;
    std::memcpy(&bits, v + i, sizeof bits);
    bits &= 0x7fffffffu;
    bits = bits < 0x7f800000u ? bits : 0u;
    largest = largest > bits ? largest : bits;
  }
  for (std::size_t k = 0; k < kBlock; ++k) most = std::max(most, largest[k]);
  for (; i < n; ++i) most = std::max(most, MagnitudeBits(v[i]));
  return most;
}

// How many of v[0, n) are not finite, in whatever vectors the processor
// offers: most files hold none, and a count of them costs a compare each.
__attribute__((target_clones("avx512f", "avx2", "default"))) std::size_t CountNonFinite(const float* v,
                                                                                       std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, v + i, sizeof bits);
    count += (bits & 0x7fffffffu) >= 0x7f800000u ? 1 : 0;
  }
  return count;
}

// Adding and taking away 1.5 x 2^52 leaves a double of magnitude below 2^51
// rounded to the nearest integer (ties to even, as std::nearbyint), with
// plain arithmetic that vectorises.
constexpr double kRoundingShift = 6755399441055744.0;

// In place: the float bit patterns in v[0, n) become value x factor rounded
// to the nearest integer, 0 for values that are not finite.
__attribute__((target_clones("avx512f", "avx2", "default"))) void ToIntegers(std::int32_t* v, std::size_t n,
                                                                             double factor) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    Floats f;
    std::memcpy(&f, v + i, sizeof f);
    Bits bits;
    std::memcpy(&bits, &f, sizeof bits);
    bits &= 0x7fffffffu;
    f = bits < 0x7f800000u ? f : 0.0f;
    const Doubles scaled = __builtin_convertvector(f, Doubles) * factor;
    const Ints x = __builtin_convertvector((scaled + kRoundingShift) - kRoundingShift, Ints);
    std::memcpy(v + i, &x, sizeof x);
  }
  for (; i < n; ++i) {
    float f;
    std::memcpy(&f, v + i, sizeof f);
    v[i] = static_cast<std::int32_t>(MagnitudeBits(f) != 0 ? std::nearbyint(static_cast<double>(f) * factor) : 0.0);
  }
}

// Reads floats as their bit patterns, so that a vector of int32 can take
// them over without converting and without first clearing its new room.
class FloatBits {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = std::int32_t;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = std::int32_t;

  explicit FloatBits(const float* at) : at_(at) {}
  std::int32_t operator*() const { return std::bit_cast<std::int32_t>(*at_); }
  FloatBits& operator++() {
    ++at_;
    return *this;
  }
  FloatBits operator++(int) { return FloatBits(at_++); }
  bool operator==(const FloatBits& other) const { return at_ == other.at_; }

 private:
  const float* at_;
};

// The chosen channel of every entry as the library gives it (floats in the
// channel's units), each float's bits held in the int32 array that becomes
// the entry's samples: allocated once at its final length, from the
// library's episode lengths, and written piece by piece. Also the largest
// finite magnitude over all entries, and the values that are not finite.
bool ReadFloats(NewAbf& abf, int channel, bool gapFree, int entries, std::vector<std::vector<std::int32_t>>& samples,
                float& largest, NonFiniteSamples& nonFinite) {
  std::vector<float> buffer;
  std::uint32_t most = 0;
  samples.resize(static_cast<std::size_t>(entries));
  for (int j = 0; j < entries; ++j) {
    const EpisodeRange episodes = EpisodesOf(abf, gapFree, j);
    std::size_t length = 0;
    for (int l = episodes.first; l < episodes.end; ++l)
      length += static_cast<std::size_t>(std::max(0, abf.GetNumSamples(l)));
    std::vector<std::int32_t>& out = samples[static_cast<std::size_t>(j)];
    out.reserve(length);
    AdviseHugePages(out.data(), length * sizeof(std::int32_t));
    for (int l = episodes.first; l < episodes.end; ++l) {
      if (!abf.ReadChannel(l, channel, buffer)) return false;
      most = LargestMagnitudeBits(buffer.data(), buffer.size(), most);
      if (CountNonFinite(buffer.data(), buffer.size()) > 0)
        for (float v : buffer) nonFinite.Finite(v);
      if (out.size() + buffer.size() > length) return false;
      out.insert(out.end(), FloatBits(buffer.data()), FloatBits(buffer.data() + buffer.size()));
    }
  }
  std::memcpy(&largest, &most, sizeof largest);
  return true;
}

// The episodes, from the first, whose entries and samples the budget pays
// for: as many as it can, when it cannot pay for all `entries`.
int EpisodesWithinBudget(NewAbf& abf, const ReadBudget& budget, int entries) {
  long long samples = 0;
  for (int k = 0; k < entries; ++k) {
    samples += std::max(0, abf.GetNumSamples(k));
    ReadBudget trial = budget;
    if (!TakeAbfLibraryRead(trial, k + 1, samples)) return k;
  }
  return entries;
}

}  // namespace

bool TakeAbfLibraryRead(ReadBudget& budget, long long entries, long long samples) {
  ReadBudget left = budget;
  if (!left.Take(1, Recording::BytesPerSeries()) || !left.TakeEntries(entries, Recording::BytesPerEntry(1)) ||
      !left.Take(entries, sizeof(std::vector<std::int32_t>)) || !left.Take(samples, sizeof(std::int32_t)))
    return false;
  budget = left;
  return true;
}

long long AbfLibraryEpisodesWithin(const ReadBudget& budget, long long entries, long long samplesEach) {
  long long paid = 0, unpaid = entries + 1;
  while (unpaid - paid > 1) {
    const long long k = paid + (unpaid - paid) / 2;
    ReadBudget trial = budget;
    (TakeAbfLibraryRead(trial, k, k * samplesEach) ? paid : unpaid) = k;
  }
  return paid;
}

int ReadNewAbfFile(ReadRequest& request) {
  const VudSettings& settings = request.settings;
  Recording& recording = request.recording;
  if (!EnsureAbfDll(true)) return -1;
  NewAbf abf(true);
  if (!abf.Open(request.path, &request.budget)) {
    request.reason = AbfFaultReason(abf.GetLastError());
    return -1;
  }
  // A level that is not a number would make the protocol's voltages NaN.
  if (const std::string field = abf.GetUnusableStimulusField(); !field.empty()) {
    request.reason = AbfUnusableFieldReason(field);
    return -1;
  }

  // "Channel read from ABF files" counts the sampled channels in increasing
  // order of their ADC numbers, as the built-in reader does.
  int index = settings.AbfChannel - 1;
  if (index < 0 || index >= abf.GetChannelCount()) index = 0;
  int channel = abf.GetChannelNumber(index);
  if (channel < 0) channel = abf.GetChannelNumber(0);
  if (channel < 0) return -1;
  // A scale or offset that is not a number would make every sample NaN, one
  // too large for a float every large sample infinite.
  if (std::string fault = abf.GetScaleFault(channel); !fault.empty()) {
    request.reason = std::move(fault);
    return -1;
  }
  const bool gapFree = abf.GetOperationMode() == 3;

  double prefix = 1.0;
  const double scale = abf.GetScaledChannelScale(channel, &prefix) * settings.Clampex55Gain;
  const int held = gapFree ? 1 : abf.GetEpisodeCount();
  if (held < 1) return -1;

  // The floats go straight into the arrays that become the samples and are
  // converted there once their largest magnitude is known: no growing
  // array and no second copy, and the result of converting them all at once.
  // A whole file of many short episodes can cost more than its budget even
  // so (each entry holds some 1.4 KB): it is read as far as the budget goes.
  int entries = held;
  long long total = 0;
  for (int l = 0; l < abf.GetEpisodeCount(); ++l) total += std::max(0, abf.GetNumSamples(l));
  if (!TakeAbfLibraryRead(request.budget, entries, total)) {
    entries = gapFree ? 0 : EpisodesWithinBudget(abf, request.budget, held);
    total = 0;
    for (int l = 0; l < entries; ++l) total += std::max(0, abf.GetNumSamples(l));
    if (entries < 1 || !TakeAbfLibraryRead(request.budget, entries, total)) {
      request.reason = kTooCostlyReason;
      return -1;
    }
  }
  float largest = 0.0f;
  NonFiniteSamples nonFinite;
  std::vector<std::vector<std::int32_t>> samples;
  if (!ReadFloats(abf, channel, gapFree, entries, samples, largest, nonFinite)) return -1;
  const double factor = largest > 0.0f ? kIntegerRange / static_cast<double>(largest) : 0.0;
  for (std::vector<std::int32_t>& s : samples) ToIntegers(s.data(), s.size(), factor);

  recording.header.SetHeaderText(abf.GetComment(56));
  SetRecordingUnit(recording, abf.GetChannelUnit(channel));
  recording.AllocTables(entries, 1);
  Series& series = recording.GetSeries(0);
  series.VHold = abf.GetHoldingLevel();
  series.SampleTime = abf.GetSampleInterval();
  request.intervalField = abf.IsAbf2() ? "fADCSequenceInterval" : "fADCSampleInterval, nADCNumChannels";
  series.Gain = scale;
  series.firstEntry = 0;
  series.entryCount = entries;
  series.channelCount = 1;
  series.NumAveraged = 1;
  const int epochs = abf.GetEpochCount();
  std::vector<AbfEpochValues> values(static_cast<std::size_t>(std::max(1, epochs)));
  for (int i = 0; i < epochs; ++i) {
    AbfEpochValues& v = values[static_cast<std::size_t>(i)];
    abf.GetEpoch(i, &v.level, &v.duration, &v.levelIncrement, &v.durationIncrement);
    v.type = abf.GetEpochType(i);
    v.number = abf.GetEpochNumber(i);
  }
  // An episodic waveform starts after the holding period.
  request.shapesAsSteps = FillAbfSegments(recording, values, epochs > 0 && !gapFree ? abf.GetHoldingSamples() : 0,
                                          abf.GetEpisodeSamples(), abf.GetEpochUnit());

  // The settings' gain factor scales every ABF file alike, whichever reader opens it.
  if (largest > 0.0f) series.Gain = prefix / factor * settings.Clampex55Gain;

  for (int j = 0; j < entries; ++j) {
    Entry& entry = recording.GetEntry(j);
    entry.AllocChannels(1);
    entry.SetChannelHasLeak(0, 0);
    entry.SetChannelData(0, std::move(samples[static_cast<std::size_t>(j)]));
    // The library hands every sample over as a float, codes too.
    entry.SetChannelFromFloats(0, true);
    recording.AllocEntryData(j);
  }
  recording.ApplySeriesScales();
  if (const std::string notice = abf.GetUnitNotice(channel, request.path); !notice.empty()) AlertBox(notice);
  if (const std::string notice = abf.GetTelegraphNotice(channel, request.path); !notice.empty()) AlertBox(notice);
  if (const std::string notice = abf.GetNoGainNotice(channel, request.path); !notice.empty()) AlertBox(notice);
  if (const std::string notice = nonFinite.Notice(QuotedFileName(request.path)); !notice.empty()) AlertBox(notice);
  if (const std::string notice = abf.GetEpisodeNotice(request.path); !notice.empty()) AlertBox(notice);
  if (const std::string notice = abf.GetUnstatedNotice(request.path); !notice.empty()) AlertBox(notice);
  if (entries < held)
    AlertBox(QuotedFileName(request.path) + " holds " + std::to_string(held) + " episodes; the first " +
             std::to_string(entries) + " were read, as many as fit in the memory a file of its size may take.");
  long long read = 0, stated = 0;
  if (abf.GetCutShort(&read, &stated))
    AlertBox(AbfCutShortText(request.path, read, stated, gapFree, abf.GetChannelCount()));
  abf.Close();
  return 1;
}
