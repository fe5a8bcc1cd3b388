/*
 * Turns the parameter header of an older pCLAMP file (Fetchex or Clampex) into the AbfHeader the
 * readers of ABF files work with. ConvertOldPclampHeader reads the file into an OldHeader work
 * area, and values of older versions are first rewritten there to the meaning they have in later
 * ones. The Fill functions then copy the work area into the header without needing to know most
 * version differences. Work-area offsets are reused for different things over the versions, so the
 * order of the rewriting steps matters. FillChannels runs last because it reads back the range and
 * autosample fields that the other Fill functions have set.
 */
#include "formats/abf/AbfOldHeader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace abf;

namespace {

constexpr std::size_t kParameterBytes = 320;  // 80 floats
constexpr std::size_t kCommentBytes = 77;
constexpr std::size_t kUnitBlockBytes = 80;
// Bytes 480 to 639 are laid out by file kind: Fetchex has 16 names of 10 bytes there (480 + 160 =
// 640), Clampex its parameter list at 512 and its extra parameters at 576.
constexpr std::uint64_t kChannelNamesAt = 480;
constexpr std::uint64_t kParamListAt = 512;
constexpr std::uint64_t kExtraParamsAt = 576;  // Clampex 5.0 on: old[320]..old[380]
constexpr std::uint64_t kChannelTablesAt = 640;
constexpr std::size_t kChannelTableBytes = 256;
constexpr std::size_t kAdcUnitBytes = 128;     // follow the channel tables
constexpr std::size_t kParamListBytes = 64;

// Where the work area keeps the per-channel tables (floats k = 0..15).
constexpr int kOldInstrumentOffset = 384;
// Each table takes 16 floats of 4 bytes, hence the steps of 64. The four must stay adjacent and in
// this order, since the file's 256 bytes are copied over them in one read.
constexpr int kOldScaleFactor = 448;
constexpr int kOldDisplayAmp = 512;
constexpr int kOldDisplayOffset = 576;

// The old header as floats: old(n) is the value at byte n of the work area,
// with the texts that come with it.
struct OldHeader {
  // Zeroed at the start, so a parameter or table that a file version does not bring reads as 0,
  // which the Fill functions take as "not stated" for scale factors and amplifications.
  std::array<unsigned char, 1040> area{};
  char comment[kCommentBytes] = {};
  char unitBlock[kUnitBlockBytes] = {};
  char names[16][10] = {};
  char adcUnits[16][8] = {};
  char dacUnits[4][8] = {};
  char paramList[kParamListBytes] = {};

  // `n` is a byte offset and not an index: old(4) is the second float. Nothing checks the range,
  // so n + 4 must stay within the area.
  float operator()(int n) const { return LoadLE<float>(area.data() + n); }
  void Set(int n, float v) { StoreLE<float>(area.data() + n, v); }
  int Int(int n) const { return TruncToInt32((*this)(n)); }
  // The raw 4 bytes, for fields the header takes over as they are.
  std::uint32_t Raw(int n) const { return LoadLE<std::uint32_t>(area.data() + n); }
  // `table` is one of the kOld... offsets and `k` the slot, 0 to 15.
  void SetChannel(int table, int k, float v) { Set(table + 4 * k, v); }
};

// A short read gives false. The file position is left just behind the block, which the callers use
// to read the comment and the ADC units with a plain Read.
bool ReadAt(BinaryFile& file, std::uint64_t position, void* data, std::size_t n) {
  file.Seek(position);
  return file.Read(data, n) == n;
}

// Writes no terminating NUL; these texts have a fixed length and are passed on with it.
void Blank(char* text, std::size_t n) { std::memset(text, ' ', n); }

// Versions before the channel tables: DAC units 0 and 1 and the ADC units
// of logical channels 0 and 1 (again for 14 and 15) come from the unit block.
void TakeUnitsFromUnitBlock(OldHeader& old) {
  // Blanks first, so that the slots without a unit hold spaces instead of the NULs they start
  // with.
  for (auto& u : old.adcUnits) Blank(u, 8);
  std::memcpy(old.adcUnits[0], old.unitBlock + 48, 8);
  std::memcpy(old.adcUnits[1], old.unitBlock + 64, 8);
  std::memcpy(old.adcUnits[14], old.unitBlock + 48, 8);
  std::memcpy(old.adcUnits[15], old.unitBlock + 64, 8);
}

void TakeDacUnits(OldHeader& old) {
  for (auto& u : old.dacUnits) Blank(u, 8);
  std::memcpy(old.dacUnits[0], old.unitBlock + 16, 8);
  std::memcpy(old.dacUnits[1], old.unitBlock + 32, 8);
}

// Sets the gains to a neutral 1 and has nothing to do with unit texts. The offset tables are left
// at 0, their neutral value.
void SetUnitTables(OldHeader& old) {
  for (int k = 0; k < 16; ++k) {
    old.SetChannel(kOldScaleFactor, k, 1.0f);
    old.SetChannel(kOldDisplayAmp, k, 1.0f);
  }
}

// Brings a Fetchex header below version 5.1 to the form FillFetchex and FillChannels expect,
// filling the channel tables that such a file is not read for.
int NormaliseFetchex(OldHeader& old) {
  if (old(56) == 1) old.Set(56, 2);
  // A -1 here means no tag section, and it also turns off offset 56, so FillFetchex takes the file
  // as variable-length events instead of gap-free.
  if (old(88) == -1) {
    old.Set(88, 0);
    old.Set(56, 0);
  }
  // The default has to come before the scaling: a missing factor becomes 1 and then 1000.
  if (old(128) == 0) old.Set(128, 1);
  old.Set(128, old(128) * 1000);
  SetUnitTables(old);
  // The stored value is a thousand times the scale factor: 100 gives 0.1. A 0 leaves the neutral 1
  // in place.
  if (old(192) != 0) {
    old.SetChannel(kOldScaleFactor, 0, old(192) / 1000);
    old.SetChannel(kOldScaleFactor, 15, old(192) / 1000);
  }
  // From here on offset 124 is the first sampled channel, from which FillFetchex and FillChannels
  // take the trigger source, the autosample channel and the start of the sampling sequence.
  old.Set(124, 0);
  if (old(240) != 0) {
    old.SetChannel(kOldDisplayAmp, 0, old(240));
    old.SetChannel(kOldDisplayAmp, 15, old(240));
    old.Set(240, 0);
  }
  old.SetChannel(kOldDisplayOffset, 0, old(244));
  old.SetChannel(kOldDisplayOffset, 15, old(244));
  // The episode length in samples must be a whole number of 512-sample blocks.
  const int samples = old.Int(44) & 0xFFFF;
  // The mask reads the length as an unsigned 16-bit number, so -32768 counts as 32768, or 64
  // blocks. A length of 1000 is refused; 1024 is stored below as 2, and FillFetchex works in those
  // blocks.
  if (samples == 0 || samples % 512 != 0) return kHeaderNotSupported;
  old.Set(44, static_cast<float>(samples / 512));
  if (old(208) == 0) old.Set(208, 10);
  if (old(212) == 0) old.Set(212, 10);
  if (old(216) == 0) old.Set(216, 12);
  if (old(220) == 0) old.Set(220, 12);
  // FillFetchex subtracts this field from the sample count, so an old value left here would
  // shorten the recording.
  old.Set(196, 0);
  return kHeaderOk;
}

// Does the same for Clampex headers below version 5.0. Several offsets are read in their old
// meaning first and then overwritten with a later one (68, 124, 192, 196, 252), so moving a step
// can make it read the wrong value.
void NormaliseClampex(OldHeader& old) {
  for (int n : {44, 48, 92})
    if (old(n) < 1) old.Set(n, 1);
  for (int n : {60, 64})
    if (old(n) == 0) old.Set(n, 1);
  old.Set(128, old(128) * 1000);
  // The old field holds one less than the channel count: 1 gives 2 channels. The autopeak step at
  // the end relies on this being set.
  old.Set(4, std::max(1.0f, old(188) + 1));
  for (int n : {164, 168})
    if (old(n) == 0) old.Set(n, 10);
  SetUnitTables(old);
  if (old(192) != 0) {
    old.SetChannel(kOldScaleFactor, 0, old(192) / 1000);
    old.SetChannel(kOldScaleFactor, 15, old(192) / 1000);
  }
  if (old(196) != 0) {
    old.SetChannel(kOldScaleFactor, 1, old(196) / 1000);
    old.SetChannel(kOldScaleFactor, 14, old(196) / 1000);
  }
  if (old(240) != 0) {
    old.SetChannel(kOldDisplayAmp, 0, old(240));
    old.SetChannel(kOldDisplayAmp, 15, old(240));
  }
  if (old(248) != 0) {
    old.SetChannel(kOldDisplayAmp, 1, old(248));
    old.SetChannel(kOldDisplayAmp, 14, old(248));
  }
  // Offsets are copied without a test for 0, since 0 is a valid offset, unlike a gain.
  old.SetChannel(kOldDisplayOffset, 0, old(244));
  old.SetChannel(kOldDisplayOffset, 15, old(244));
  old.SetChannel(kOldDisplayOffset, 1, old(252));
  old.SetChannel(kOldDisplayOffset, 14, old(252));
  if (old(208) == 0) old.Set(208, 10);
  if (old(212) == 0) old.Set(212, 10);
  if (old(216) == 0) old.Set(216, 12);
  if (old(220) == 0) old.Set(220, 12);

  // The old waveform kinds become epochs 0 to 3.
  const float episodeSamples = old(92) * 500;
  // FillClampex later reads the epoch types from 344 to 356, the durations from 116, 224, 180 and
  // 332, and the duration increments from 236, 228, 320 and 336. Durations here count 500 samples
  // per block, while the episode itself is stated with 512.
  switch (old.Int(68)) {
    case 2:
      // Epoch 2 gets no duration and no increment, which switches it off; the shared code below
      // then gives epoch 1 the whole rest.
      old.Set(180, 0);
      old.Set(320, 0);
      [[fallthrough]];
    case 4:
      // Epoch 1 takes what epochs 0 and 2 leave: with 2 blocks (1000 samples), 200 in epoch 0 and
      // 0 in epoch 2 it gets 800.
      old.Set(224, episodeSamples - (old(180) + old(116)));
      for (int n : {344, 348, 352, 356}) old.Set(n, 1);
      old.Set(332, 0);
      old.Set(336, 0);
      break;
    case 5:
      for (int n : {344, 348, 352, 356}) old.Set(n, 2);
      break;
    case 6:
      // One epoch spans the episode, its level taken from offset 124, which is why that field is
      // cleared only after the switch.
      old.Set(100, old(124));
      old.Set(104, 0);
      old.Set(116, episodeSamples);
      for (int n : {236, 224, 180, 332}) old.Set(n, 0);
      old.Set(344, 2);
      break;
    default:
      old.Set(116, episodeSamples);
      old.Set(344, 0);
      break;
  }
  old.Set(124, 0);
  // Offset 68 held the waveform kind and becomes the additional autosample gain, neutral at 1.
  // Code 3 in offset 192 makes SetAutosample switch the telegraph off. Both must follow the switch
  // and the scale factors, which use the old values.
  old.Set(68, 1);
  old.Set(160, 100000);
  old.Set(192, 3);
  old.Set(196, 0);
  old.Set(204, 0);
  // The shift by 2 pairs with FillClampex, which maps 5 to -1 and 6 to 0: an old 3 becomes 5 and
  // ends as -1. Offset 252 turns from the display offset of channel 1, already copied above, into
  // the autopeak channel.
  if (old(260) != 0) {
    if (old(260) >= 2) old.Set(260, old(260) + 2);
    old.Set(252, old(4) == 2 ? 1.0f : 0.0f);
  }
  for (int n = 360; n <= 376; n += 4) old.Set(n, 0);
}

// Gives half the number of converter codes, 2 to the power of bits - 1. Any width other than 14 or
// 16 counts as 12 bits.
std::int32_t Resolution(int bits) {
  if (bits == 14) return 8192;
  if (bits == 16) return 32768;
  return 2048;
}

// Codes without a case, 3 among them, leave the telegraph off. FillChannels only tests the enable
// field for nonzero, so 1 and 2 act alike there.
void SetAutosample(AbfHeader& h, int code) {
  std::int16_t enable = 0, instrument = 1;
  switch (code) {
    case 0: enable = 2; break;
    case 1: enable = 1; break;
    case 2: enable = 1, instrument = 3; break;
    case 4: enable = 1, instrument = 5; break;
    default: break;
  }
  h.Set(kAutosampleEnable, enable);
  h.Set(kAutosampleInstrument, instrument);
}

// Saturates instead of wrapping; callers form their products in 64 bits first, so that they do not
// overflow before they get here.
std::int32_t Clamp32(long long v) {
  return static_cast<std::int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Writes defaults for each channel first, so channels that no slot maps to still have a gain of 1,
// then copies the old tables from slot `i` to channel map[i].
void FillChannels(AbfHeader& h, const OldHeader& old, int kind, int n) {
  for (int a = 0; a < kMaxChannels; ++a) {
    h.SetText(kADCChannelName + 10 * static_cast<std::size_t>(a), 10, "");
    h.SetText(kADCUnits + 8 * static_cast<std::size_t>(a), 8, "");
    for (std::size_t table : {kADCProgrammableGain, kADCDisplayAmplification, kInstrumentScaleFactor, kSignalGain})
      h.SetF32At(table, a, 1.0f);
    for (std::size_t table : {kADCDisplayOffset, kInstrumentOffset, kSignalOffset, kSignalHighpassFilter})
      h.SetF32At(table, a, 0.0f);
    h.SetF32At(kSignalLowpassFilter, a, 100000.0f);
  }
  std::array<int, 16> map{};
  // Reversed files count down from channel 7: slot 0 goes to 7, slot 7 to 0, and later slots to
  // none. With 3 channels the sampling sequence is 5, 6, 7; unreversed with a first channel of 2
  // it would be 2, 3, 4.
  const bool reversed = kind == kFileTypeFetchex && old(120) != 0;
  for (int i = 0; i < 16; ++i) {
    if (reversed) {
      map[i] = i < 8 ? 7 - i : -1;
      h.SetI16At(kADCSamplingSeq, i, static_cast<std::int16_t>(i < n ? 8 - n + i : -1));
    } else {
      map[i] = i;
      h.SetI16At(kADCSamplingSeq, i, static_cast<std::int16_t>(i < n ? TruncToInt16(old(124) + i) : -1));
    }
    h.SetI16At(kADCPtoLChannelMap, i, static_cast<std::int16_t>(map[i]));
  }
  const float range = h.F32(kADCRange);
  const bool autosample = h.I16(kAutosampleEnable) != 0;
  const int autoChannel = h.I16(kAutosampleADCNum);
  const float autoGain = h.F32(kAutosampleAdditGain);
  for (int i = 0; i < 16; ++i) {
    const int a = map[i];
    // Only the reversed Fetchex map has negative entries, and they run from slot 8 to the end, so
    // the first one can end the loop.
    if (a < 0) {
      if (kind == kFileTypeFetchex) break;
      continue;
    }
    // Clampex names are never read from the file, so those channels keep the empty name set above.
    if (kind == kFileTypeFetchex)
      h.SetText(kADCChannelName + 10 * static_cast<std::size_t>(a), 10, std::string(old.names[i], 10));
    h.SetText(kADCUnits + 8 * static_cast<std::size_t>(a), 8, std::string(old.adcUnits[i], 8));
    h.SetF32At(kInstrumentOffset, a, old(kOldInstrumentOffset + 4 * i));
    // A 0 keeps the default of 1, which also keeps the offset calculation below from dividing by
    // 0.
    if (old(kOldScaleFactor + 4 * i) != 0) h.SetF32At(kInstrumentScaleFactor, a, old(kOldScaleFactor + 4 * i));
    if (old(kOldDisplayAmp + 4 * i) != 0) h.SetF32At(kADCDisplayAmplification, a, old(kOldDisplayAmp + 4 * i));
    // Turns the offset from a fraction of the ADC range into user units: 0.5 with a range of 10, a
    // scale factor of 0.1 and an amplification of 2 gives 25. With an additional gain of 5 on the
    // autosampled channel it becomes 5.
    float offset = old(kOldDisplayOffset + 4 * i) * range / h.F32At(kInstrumentScaleFactor, a) /
                   h.F32At(kADCDisplayAmplification, a);
    if (autosample && a == autoChannel && autoGain != 0) offset /= autoGain;
    h.SetF32At(kADCDisplayOffset, a, offset);
  }
}

// Fills the fields both kinds take from the same offsets. The ADC range set here is needed by
// FillChannels.
void FillCommon(AbfHeader& h, const OldHeader& old, int kind) {
  h.Set(kFileVersion, old(32));
  h.Set(kStartDate, old.Int(36));
  h.Set(kStartTime, old.Int(24));
  h.Set(kStopwatchTime, TruncToInt32(static_cast<double>(old(24)) - old(28)));
  h.Set(kHeaderVersion, 1.2f);
  h.Set(kADCNumChannels, TruncToInt16(old(4)));
  h.Set(kADCSampleInterval, old(16));
  h.Set(kChannelStatsStrategy, std::int16_t{1});
  h.Set(kCalculationPeriod, std::int32_t{16384});
  h.Set(kSamplesPerTrace, std::int32_t{16384});
  h.Set(kMultiColor, std::int16_t{1});
  h.Set(kADCRange, old(208));
  h.Set(kDACRange, old(212));
  h.Set(kADCResolution, Resolution(old.Int(216)));
  h.Set(kDACResolution, Resolution(old.Int(220)));
  // Copied as raw bytes, so the float's bit pattern arrives unchanged without passing through a
  // conversion.
  h.Set(kAutosampleFilter, old.Raw(160));
  h.Set(kManualInfoStrategy, std::int16_t{1});
  h.SetText(kCreatorInfo, 16, "");
  h.SetText(kFileComment, kFileCommentSize, std::string(old.comment, strnlen(old.comment, kFileCommentSize)), '\0');
  for (int d = 0; d < 4; ++d) {
    h.SetText(kDACChannelName + 10 * static_cast<std::size_t>(d), 10, "");
    h.SetText(kDACChannelUnits + 8 * static_cast<std::size_t>(d), 8, std::string(old.dacUnits[d], 8));
    // The old header states one scale factor and one holding level, which all four DACs receive.
    h.SetF32At(kDACScaleFactor, d, old(128));
    h.SetF32At(kDACHoldingLevel, d, old(96));
  }
  h.SetText(kSignature, 4, kind == kFileTypeFetchex ? "FTCX" : "CLPX");
}

void FillFetchex(AbfHeader& h, const OldHeader& old) {
  const int mode = old(56) != 0 ? kGapFree : kVariableLengthEvents;
  const float version = old(32);
  h.Set(kOperationMode, static_cast<std::int16_t>(mode));
  // Samples per episode times episodes, less two counts of samples to leave out: 2048 times 10
  // with nothing left out gives 20480.
  const long long acq = static_cast<long long>(old.Int(12)) * old.Int(8) - old.Int(196) - old.Int(80);
  h.Set(kActualAcqLength, Clamp32(acq));
  h.Set(kNumPointsIgnored, TruncToInt16(old(80)));
  h.Set(kActualEpisodes, mode == kVariableLengthEvents ? old.Int(12) : 1);
  h.Set(kTagSectionPtr, old.Int(88));
  h.Set(kNumTagEntries, old.Int(100));
  h.Set(kSecondsPerRun, mode == kGapFree ? old(8) / 1e6f * old(48) * old(52) : 0.0f);
  // Lengths of up to 4 blocks are kept, 3 giving 1536 samples; longer ones are cut into pieces of
  // 512.
  const std::int32_t perEpisode = old(44) > 4 ? 512 : Clamp32(static_cast<long long>(old.Int(44)) * 512);
  h.Set(kNumSamplesPerEpisode, perEpisode);
  // Offset 68 is the share of the episode after the trigger: 0.75 of 2048 samples leaves 512
  // before it.
  h.Set(kPreTriggerSamples,
        mode == kVariableLengthEvents ? TruncToInt32((1.0 - old(68)) * static_cast<double>(old(8))) : 0);
  h.Set(kEpisodesPerRun, std::int32_t{1});
  h.Set(kRunsPerTrial, std::int32_t{1});
  h.Set(kNumberOfTrials, std::int32_t{1});
  h.Set(kTriggerSource, TruncToInt16(old(124)));
  h.Set(kDrawingStrategy, std::int16_t{1});
  h.Set(kTiledDisplay, std::int16_t{1});
  h.Set(kEraseStrategy, std::int16_t{1});
  h.Set(kDataDisplayMode, TruncToInt16(old(276)));
  SetAutosample(h, old.Int(164));
  h.Set(kAutosampleADCNum, TruncToInt16(old(124)));
  h.Set(kAutosampleAdditGain, old(156) != 0 ? old(156) : 1.0f);
  h.Set(kCellID1, old.Raw(140));
  h.Set(kCellID1 + 4, old.Raw(144));
  h.Set(kCellID1 + 8, old.Raw(152));

  // Where the data and the event table lie.
  const long long acqLength = h.I32(kActualAcqLength);
  // Before version 5.0 a table of 4 bytes per episode lies between the header and the data. For
  // 102400 samples in pieces of 512 that is 200 entries or 800 bytes, rounded up to 2 blocks, so
  // the data starts at block 4.
  if (mode == kGapFree) {
    const long long b = perEpisode > 0 ? acqLength / perEpisode : 0;
    h.Set(kDataSectionPtr, version >= 5.0f ? 2 : Clamp32((4 * b + 511) / 512 + 2));
  } else {
    const std::int32_t episodes = old.Int(12);
    h.Set(kActualEpisodes, episodes);
    h.Set(kSynchArraySize, episodes);
    // The order of the two sections depends on the version. From 5.0 on the 2-byte samples come
    // first: 1000 of them fill 4 blocks and the table starts at block 6. Before, the table comes
    // first: 300 entries of 4 bytes fill 3 blocks and the data starts at block 5.
    if (version >= 5.0f) {
      h.Set(kDataSectionPtr, std::int32_t{2});
      h.Set(kSynchArrayPtr, Clamp32((2 * acqLength + 511) / 512 + 2));
    } else {
      h.Set(kSynchArrayPtr, std::int32_t{2});
      h.Set(kDataSectionPtr, Clamp32((4LL * episodes + 511) / 512 + 2));
    }
  }
}

// Old durations count the samples of all channels, so 1000 with 2 channels becomes 500. An epoch
// whose duration and increment both come out as 0 is written as type 0, whatever its stated type.
// `channels` must not be 0, which ConvertOldPclampHeader checks.
void FillClampexEpoch(AbfHeader& h, int e, float type, float level, float increment, float duration,
                      float durationIncrement, int channels) {
  const std::int16_t d = TruncToInt16(TruncToInt32(duration) / channels);
  const std::int16_t di = TruncToInt16(TruncToInt32(durationIncrement) / channels);
  h.SetI16At(kEpochType, e, d == 0 && di == 0 ? std::int16_t{0} : TruncToInt16(type));
  h.SetF32At(kEpochInitLevel, e, level);
  h.SetF32At(kEpochLevelInc, e, increment);
  h.SetI16At(kEpochInitDuration, e, d);
  h.SetI16At(kEpochDurationInc, e, di);
}

void FillClampex(AbfHeader& h, const OldHeader& old, int channels) {
  h.Set(kOperationMode, static_cast<std::int16_t>(kEpisodic));
  h.Set(kActualAcqLength, Clamp32(static_cast<long long>(old.Int(8)) * old.Int(12)));
  h.Set(kActualEpisodes, old.Int(12));
  h.Set(kDataSectionPtr, std::int32_t{2});
  h.Set(kADCSecondSampleInterval, old(20));
  // Has to be set before the P/N interval at the end, which reads it back from the header.
  h.Set(kNumSamplesPerEpisode, Clamp32(static_cast<long long>(old.Int(92)) * 512));
  h.Set(kEpisodesPerRun, old.Int(48));
  h.Set(kRunsPerTrial, old.Int(44));
  h.Set(kNumberOfTrials, old.Int(60));
  h.Set(kFirstEpisodeInRun, TruncToInt16(old(64)));
  // A nonzero offset 72 is stored negated, which keeps it apart from a trigger given as a channel
  // number.
  h.Set(kTriggerSource, TruncToInt16(old(72) != 0 ? -old(72) : old(124)));
  h.Set(kScopeOutputInterval, old.Raw(56));
  h.Set(kEpisodeStartToStart, old.Raw(40));
  h.Set(kNumberOfAverages, old.Int(44));
  h.Set(kDrawingStrategy, std::int16_t{1});
  h.Set(kTiledDisplay, std::int16_t{0});
  h.Set(kEraseStrategy, TruncToInt16(old(272)));
  h.Set(kDataDisplayMode, TruncToInt16(old(276)));
  h.Set(kDisplayAverageUpdate, old.Int(256));
  // The display block is counted from 1: block 2 shows samples 513 to 1024. Without one the range
  // is written as 1 to 0.
  if (old(288) != 0) {
    const long long block = old.Int(288);
    h.Set(kStartDisplayNum, Clamp32(block * 512 - 511));
    h.Set(kFinishDisplayNum, Clamp32(block * 512));
  } else {
    h.Set(kStartDisplayNum, std::int32_t{1});
    h.Set(kFinishDisplayNum, std::int32_t{0});
  }
  SetAutosample(h, old.Int(192));
  h.Set(kAutosampleADCNum, TruncToInt16(old(380)));
  h.Set(kAutosampleAdditGain, old(68) != 0 ? old(68) : 1.0f);

  // Timer outputs.
  const bool outputs = !(old(84) == 0 || (old(164) == 0 && old(168) == 0));
  h.Set(kOUTEnable, static_cast<std::int16_t>(outputs ? 1 : 0));
  const int timers[] = {76, 88, 80, 84, 164, 168};
  // The six values go into consecutive 16-bit fields right after the enable flag, so the order of
  // `timers` is the order of the header's fields.
  for (int i = 0; i < 6; ++i) h.SetI16At(kOUTEnable + 2, i, TruncToInt16(old(timers[i])));
  h.Set(kDigitalEnable, std::int16_t{0});
  h.Set(kWaveformSource, std::int16_t{1});
  h.Set(kActiveDACChannel, std::int16_t{0});
  h.Set(kInterEpisodeLevel, TruncToInt16(old(196)));

  // The fields of an epoch are scattered over the old header; epoch 2, for one, has its duration
  // increment at 320, in the extra parameters that only files from version 5.0 on bring.
  FillClampexEpoch(h, 0, old(344), old(100), old(104), old(116), old(236), channels);
  FillClampexEpoch(h, 1, old(348), old(108), old(112), old(224), old(228), channels);
  FillClampexEpoch(h, 2, old(352), old(172), old(176), old(180), old(320), channels);
  FillClampexEpoch(h, 3, old(356), old(324), old(328), old(332), old(336), channels);

  h.Set(kDACFileScale, 1.0f);
  h.Set(kDACFileOffset, 0.0f);
  h.Set(kDACFileEpisodeNum, std::int16_t{1});
  h.Set(kDACFileADCNum, std::int16_t{1});
  h.SetText(kDACFilePath, 12, "");

  h.Set(kConditEnable, static_cast<std::int16_t>(old(132) != 0 ? 1 : 0));
  h.Set(kConditChannel, std::int16_t{0});
  h.Set(kConditNumPulses, old.Int(132));
  const int train[] = {136, 140, 144, 148, 152, 156};
  for (int i = 0; i < 6; ++i) h.Set(kConditNumPulses + 4 + 4 * static_cast<std::size_t>(i), old.Raw(train[i]));

  const bool list = old(232) != 0;
  // The stored code is 33 higher than the header's: 40 becomes 7. A 0 means that no list is used.
  h.Set(kParamToVary, static_cast<std::int16_t>(list ? TruncToInt16(old(232)) - 33 : 0));
  h.Set(kListEnable, static_cast<std::int16_t>(list ? 1 : 0));
  h.SetText(kParamValueList, kParamListBytes, std::string(old.paramList, strnlen(old.paramList, kParamListBytes)),
            '\0');

  h.Set(kAutopeakEnable, static_cast<std::int16_t>(old(260) != 0 ? 1 : 0));
  h.Set(kAutopeakPolarity, static_cast<std::int16_t>(old(264) < 0 ? -1 : 1));
  h.Set(kAutopeakADCNum, TruncToInt16(old(252)));
  int search = old.Int(260);
  if (search == 5) search = -1;
  else if (search == 6) search = 0;
  h.Set(kAutopeakSearchMode, static_cast<std::int16_t>(std::clamp(search, -32768, 32767)));
  h.Set(kAutopeakStart, std::int32_t{0});
  h.Set(kAutopeakEnd, std::int32_t{0});
  h.Set(kAutopeakSmoothing, TruncToInt16(old(268)));
  h.Set(kAutopeakBaseline, TruncToInt16(old(280)));
  h.Set(kAutopeakAverage, std::int16_t{0});

  h.SetText(kArithmeticOperator, 2, "+ ");
  h.SetText(kArithmeticUnits, 8, "");

  const float pn = old(360);
  // One signed number holds the switch, polarity and count: -4 gives polarity 1 and 4 pulses, 4
  // gives polarity -1 and 4 pulses, and 0 turns it off with a count of 1.
  h.Set(kPNEnable, static_cast<std::int16_t>(pn != 0 ? 1 : 0));
  h.Set(kPNPosition, std::int16_t{0});
  h.Set(kPNPolarity, static_cast<std::int16_t>(pn < 0 ? 1 : -1));
  h.Set(kPNNumPulses, pn == 0 ? std::int16_t{1} : TruncToInt16(std::fabs(pn)));
  h.Set(kPNADCNum, TruncToInt16(old(364)));
  h.Set(kPNHoldingLevel, old(368));
  h.Set(kPNSettlingTime, old(372));
  float interval = old(376);
  // The stored interval leaves out the episode itself, so its length in ms is added: 1024 samples
  // at 100 µs add 102.4, turning 50 into 152.4. With a second sample interval, half of the samples
  // count with each. A 0 or negative interval stays as it is.
  if (interval > 0) {
    const double first = old(16), second = old(20);
    const double samples = h.I32(kNumSamplesPerEpisode);
    const double us = second != 0 ? (first + second) * samples / 2 : first * samples;
    interval += static_cast<float>(us / 1000);
  }
  h.Set(kPNInterpulse, interval);
}

int ReadFetchexTables(BinaryFile& file, OldHeader& old) {
  if (!ReadAt(file, kChannelNamesAt, old.names, sizeof old.names)) return kHeaderShortRead;
  if (!ReadAt(file, kChannelTablesAt, old.area.data() + kOldInstrumentOffset, kChannelTableBytes))
    return kHeaderShortRead;
  if (file.Read(old.adcUnits, kAdcUnitBytes) != kAdcUnitBytes) return kHeaderShortRead;
  // Offset 88 is the tag section's block. Values below 3 count as no tags; otherwise the first two
  // bytes of the section give the number of tags, which replaces offset 100 for FillFetchex.
  if (old(88) != 0) {
    if (old(88) < 3) {
      old.Set(100, 0);
    } else {
      const long long at = static_cast<long long>(old.Int(88)) * 512;
      // A section starting exactly at the end of the file passes this test and then fails in the
      // read below, with the other error code.
      if (at < 0 || static_cast<std::uint64_t>(at) > file.GetLength()) return kHeaderTagSeekFailed;
      unsigned char count[2];
      if (!ReadAt(file, static_cast<std::uint64_t>(at), count, sizeof count)) return kHeaderTagReadFailed;
      old.Set(100, LoadLE<std::int16_t>(count));
    }
  }
  return kHeaderOk;
}

int ReadClampexTables(BinaryFile& file, OldHeader& old) {
  if (!ReadAt(file, kParamListAt, old.paramList, kParamListBytes)) return kHeaderShortRead;
  // These 64 bytes land at 320 to 383 of the work area, directly below the channel tables at 384.
  if (!ReadAt(file, kExtraParamsAt, old.area.data() + 320, 64)) return kHeaderShortRead;
  if (!ReadAt(file, kChannelTablesAt, old.area.data() + kOldInstrumentOffset, kChannelTableBytes))
    return kHeaderShortRead;
  if (file.Read(old.adcUnits, kAdcUnitBytes) != kAdcUnitBytes) return kHeaderShortRead;
  return kHeaderOk;
}

}  // namespace

// Returns kHeaderOk or the reason for refusing the file. `msbin` says that the 80 parameters are
// in Microsoft Binary Format.
int ConvertOldPclampHeader(BinaryFile& file, int kind, bool msbin, AbfHeader& header) {
  OldHeader old;
  if (!ReadAt(file, 0, old.area.data(), kParameterBytes)) return kHeaderShortRead;
  // Converted in place before any parameter is looked at, the version included. Blocks read later
  // go into the work area unconverted.
  if (msbin) {
    for (std::size_t i = 0; i < kParameterBytes; i += 4) {
      float v;
      MsBinToIeee(old.area.data() + i, &v);
      StoreLE<float>(old.area.data() + i, v);
    }
  }
  if (file.Read(old.comment, kCommentBytes) != kCommentBytes) return kHeaderShortRead;
  if (file.Read(old.unitBlock, kUnitBlockBytes) != kUnitBlockBytes) return kHeaderShortRead;
  for (auto& name : old.names) Blank(name, 10);
  TakeDacUnits(old);

  const float version = old(32);
  if (kind == kFileTypeFetchex) {
    // Below 5.1 the channel tables are made up from single parameters and the unit block; from 5.1
    // on they are read from the file.
    if (version < 5.1f) {
      if (int rc = NormaliseFetchex(old); rc != kHeaderOk) return rc;
      TakeUnitsFromUnitBlock(old);
    } else if (int rc = ReadFetchexTables(file, old); rc != kHeaderOk) {
      return rc;
    }
  } else {
    if (version < 5.0f) {
      NormaliseClampex(old);
      TakeUnitsFromUnitBlock(old);
      if (!ReadAt(file, kParamListAt, old.paramList, kParamListBytes)) return kHeaderShortRead;
    } else {
      // Versions 5.0 and 5.1 bring the channel tables, but their autosample fields are replaced by
      // the same "off" values that NormaliseClampex sets.
      if (version < 5.2f) {
        old.Set(68, 1);
        old.Set(160, 100000);
        old.Set(192, 3);
        old.Set(196, 0);
        old.Set(204, 0);
      } else if (old(192) == 3) {
        // Code 3 means no telegraph, so gain and filter are set to neutral values whatever the
        // file holds there.
        old.Set(68, 1);
        old.Set(160, 100000);
      }
      if (int rc = ReadClampexTables(file, old); rc != kHeaderOk) return rc;
    }
  }

  // Channel counts outside what the header can describe are refused here,
  // before anything divides by them or indexes with them.
  const int channels = old.Int(4);
  if (channels < 1 || channels > kMaxChannels) return kHeaderNotSupported;

  // Nothing above writes to `header`, so a refused file leaves it as the caller passed it.
  FillCommon(header, old, kind);
  if (kind == kFileTypeFetchex) {
    FillFetchex(header, old);
  } else {
    FillClampex(header, old, channels);
  }
  FillChannels(header, old, kind, channels);
  return kHeaderOk;
}
