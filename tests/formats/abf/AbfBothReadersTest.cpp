// Damaged ABF 1 files opened as File Open opens them, with "Use abfio.dll"
// on (our ABF library first, the built-in reader for what it refuses) and
// off (the built-in reader alone): each is refused naming the field, or
// loads as neo reads it saying what it took, alike with either setting; a
// control loads in silence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace bothreaders {

using namespace abf;

// Stored sample i (mV, a 10 V range over 32768 steps).
std::int16_t Sample(int i) { return static_cast<std::int16_t>(7 * i - 300); }
constexpr double kVoltsPerStep = 10.0 / 32768 * 1e-3;
constexpr float kTelegraph = 2.0f;

// A valid ABF 1.65 file: two episodes of 50 samples per channel, its data
// at block 12, the telegraph of ADC 0 on with a gain of 2.
AbfTestFile Abf165(int channels) {
  AbfTestFile f(channels, 1.65f, 6144);
  f.SamplesPerEpisode(50 * channels);
  for (int i = 0; i < 100 * channels; ++i) f.samples.push_back(Sample(i));
  f.SetAt(kTelegraphEnable, 0, std::int16_t{1}).SetAt(kTelegraphAdditGain, 0, kTelegraph);
  return f;
}

std::string Abf165Bytes(int channels = 1) { return Abf165(channels).Bytes(); }

// The first values of ADC 0 of such a file, in V, the telegraph's gain taken
// as `gain`.
std::vector<double> Abf165Values(int channels, double gain) {
  std::vector<double> v;
  for (int i = 0; i < 4; ++i) v.push_back(Sample(i * channels) * kVoltsPerStep / gain);
  return v;
}

// A gap-free file of float samples (mV) whose acquisition ignored its first
// 3 points (stored as 9999): 40 samples after them, 0.5 i - 7.
std::string FloatGapFreeWithIgnoredPoints() {
  AbfTestFile f(1);
  f.Mode(kGapFree).SamplesPerEpisode(20);
  f.floatSamples.assign(3, 9999.0f);
  for (int i = 0; i < 40; ++i) f.floatSamples.push_back(0.5f * static_cast<float>(i) - 7.0f);
  return Patched(Patched(f.Bytes(), kNumPointsIgnored, std::int16_t{3}), kActualAcqLength, std::int32_t{40});
}

// A gap-free file with a synch array placed past its end.
std::string GapFreeWithSynchArrayPastTheEnd() {
  AbfTestFile f(1);
  f.Mode(kGapFree).SamplesPerEpisode(20);
  for (int i = 0; i < 40; ++i) f.samples.push_back(Sample(i));
  return Patched(Patched(f.Bytes(), kSynchArrayPtr, std::int32_t{1000}), kSynchArraySize, std::int32_t{2});
}

std::vector<double> Values(const Recording& r, int count) {
  std::vector<double> v;
  const Entry& e = r.GetEntry(0);
  for (int i = 0; i < count && i < static_cast<int>(e.ChannelSamples(0).size()); ++i)
    v.push_back(e.ChannelSamples(0)[static_cast<std::size_t>(i)] * e.GetChannelScale(0));
  return v;
}

std::vector<std::string> TextsOf(const LoadedFile& f) {
  std::vector<std::string> texts;
  for (const auto& m : f.messages) texts.push_back(m.text);
  return texts;
}

struct Row {
  const char* what;
  std::string bytes;
  int channel;                       // "Channel read from ABF files"
  std::vector<std::string> said[2];  // every message, with the library off and on
  std::vector<double> first;         // the first values of the first entry, in V; empty: refused
};

// The message of a refusal by the built-in reader (and by File Open with our
// ABF library on, where the library refuses the file as it opens it) ...
std::vector<std::string> Refused(const std::string& reason) {
  return {ReadFailure("Error reading ABF file", "d.abf", reason)};
}
// ... and by our ABF library's reader, which opens the file and then refuses
// what it reads.
std::vector<std::string> RefusedByLibraryReader(const std::string& reason) {
  return {ReadFailure("Error reading new Abf file", "d.abf", reason)};
}

}  // namespace bothreaders

// Before, with our ABF library on and off alike unless said:
// - nADCSamplingSeq naming ADC 16 loaded the raw integers as amperes (the
//   built-in reader's channel loop ran to 16, whose scale it could not
//   form), 2 channels read as the second too; the library refused it, and
//   File Open gave it to the built-in reader, which loaded it in silence;
// - lDataSectionPtr 4 in a 1.65 file whose data lie at block 12 loaded
//   header bytes as samples in silence;
// - fTelegraphAdditGain 1.3e-38: the library said "1 sample is not a
//   finite number", the built-in reader loaded values of 1e33 V in
//   silence; 3e38 made a step of 1e-42 mV, below the smallest normal
//   float, in which the library's values lose their digits;
// - nTelegraphEnable -3072 was taken as on, in silence;
// - the built-in reader named fADCSampleInterval otherwise than the library,
//   said "Error in ABF_ReadOpen" of a file that ends inside its header, and
//   loaded a gap-free file whose synch array lies past its end in silence.
// The ignored-points rows hold rules no test held: points are skipped only
// in gap-free files, 4 bytes each for float samples.
TEST(AbfBothReaders, EachClassIsRefusedOrSaidAlikeWithEitherSetting) {
  using namespace bothreaders;
  const std::string adcReason = "its header field nADCSamplingSeq names an ADC outside 0 to 15";
  const std::string overflow = "its ABF header field fTelegraphAdditGain[0], 1.3e-38, makes its values overflow";
  const std::string underflow = "its ABF header field fTelegraphAdditGain[0], 3e+38, makes its values underflow";
  const std::string nanGain = "its ABF header field fTelegraphAdditGain[0] holds no usable number";
  const std::string interval = "its header field fADCSampleInterval is not a positive number";
  const std::string headerCut = "it ends inside its header";
  const std::string synchPast = "its synch array (lSynchArrayPtr, lSynchArraySize) lies past the end of the file";
  const std::string longHeader =
      "\"d.abf\": its header field lDataSectionPtr puts the data section inside the 6144-byte header of an ABF 1.6 "
      "or later file; only its first 2048 bytes were read as its header, and its samples from byte 2048 on.";
  const std::string telegraphOff =
      "\"d.abf\": its header field nTelegraphEnable[0] is -3072, neither 0 (off) nor 1 (on); the telegraph was taken "
      "as off.";
  const std::string good = Abf165Bytes();
  // Sample 5 of 30000, which a gain that overflows takes beyond the floats.
  const std::string withLargeSample = Patched(good, 6144 + 2 * 5, std::int16_t{30000});
  // The header's bytes from 2048 on, as the samples they are taken for.
  std::vector<double> headerAsSamples;
  for (int i = 0; i < 4; ++i)
    headerAsSamples.push_back(LoadLE<std::int16_t>(reinterpret_cast<const unsigned char*>(good.data()) + 2048 + 2 * i) *
                              kVoltsPerStep);
  std::vector<double> floatValues;
  for (int i = 0; i < 4; ++i) floatValues.push_back((0.5 * i - 7.0) * 1e-3);
  const std::vector<Row> rows = {
      {"control: a valid 1.65 file", good, 1, {{}, {}}, Abf165Values(1, kTelegraph)},
      {"control: its second channel", Abf165Bytes(2), 2, {{}, {}},
       {Sample(1) * kVoltsPerStep, Sample(3) * kVoltsPerStep}},
      {"nADCSamplingSeq[0] 16", Patched(good, kADCSamplingSeq, std::int16_t{16}), 1,
       {Refused(adcReason), Refused(adcReason)}, {}},
      {"nADCSamplingSeq[1] 16, the second channel read", Patched(Abf165Bytes(2), kADCSamplingSeq + 2, std::int16_t{16}),
       2, {Refused(adcReason), Refused(adcReason)}, {}},
      {"nADCSamplingSeq[0] -2", Patched(good, kADCSamplingSeq, std::int16_t{-2}), 1,
       {Refused(adcReason), Refused(adcReason)}, {}},
      {"lDataSectionPtr 4 in a 1.65 file, data at block 12", Patched(good, kDataSectionPtr, std::int32_t{4}), 1,
       {{longHeader}, {longHeader}}, headerAsSamples},
      {"lDataSectionPtr 2 in a 1.3 file", Patched(Patched(good, kFileVersion, 1.3f), kDataSectionPtr, std::int32_t{2}),
       1,
       {Refused("its header field lDataSectionPtr puts the data section inside the header"),
        Refused("its header field lDataSectionPtr puts the data section inside the header")},
       {}},
      {"fTelegraphAdditGain 1.3e-38, a sample of 30000", Patched(withLargeSample, kTelegraphAdditGain, 1.3e-38f), 1,
       {Refused(overflow), RefusedByLibraryReader(overflow)}, {}},
      {"control: a sample of 30000", withLargeSample, 1, {{}, {}}, Abf165Values(1, kTelegraph)},
      {"fTelegraphAdditGain 3e38", Patched(good, kTelegraphAdditGain, 3e38f), 1,
       {Refused(underflow), RefusedByLibraryReader(underflow)}, {}},
      {"fTelegraphAdditGain NaN", Patched(good, kTelegraphAdditGain, kNaN), 1,
       {Refused(nanGain), RefusedByLibraryReader(nanGain)}, {}},
      {"nTelegraphEnable -3072", Patched(good, kTelegraphEnable, std::int16_t{-3072}), 1,
       {{telegraphOff}, {telegraphOff}}, Abf165Values(1, 1.0)},
      {"fADCSampleInterval -50", Patched(good, kADCSampleInterval, -50.0f), 1,
       {Refused(interval), Refused(interval)}, {}},
      {"cut inside its header", good.substr(0, 1500), 1, {Refused(headerCut), Refused(headerCut)}, {}},
      {"gap-free, its synch array past the end", GapFreeWithSynchArrayPastTheEnd(), 1,
       {Refused(synchPast), Refused(synchPast)}, {}},
      {"episodic, 10 points ignored: none skipped", Patched(good, kNumPointsIgnored, std::int16_t{10}), 1, {{}, {}},
       Abf165Values(1, kTelegraph)},
      {"gap-free floats, 3 points ignored: 4 bytes each", FloatGapFreeWithIgnoredPoints(), 1, {{}, {}}, floatValues},
  };
  TempDir dir;
  for (const Row& row : rows)
    for (bool library : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (library ? ", library on" : ", library off"));
      VudSettings settings;
      settings.UseAbfLibrary = library ? 1 : 0;
      settings.AbfChannel = row.channel;
      const LoadedFile f = LoadThroughDispatch(dir.Write("d.abf", row.bytes), settings);
      EXPECT_EQ(TextsOf(f), row.said[library ? 1 : 0]);
      EXPECT_EQ(f.result.ok, !row.first.empty()) << DumpRecordingOf(f);
      if (!f.result.ok || row.first.empty()) continue;
      const std::vector<double> values = Values(f.recording, static_cast<int>(row.first.size()));
      EXPECT_EQ(values.size(), row.first.size());
      double largest = 0.0;
      for (double v : row.first) largest = std::max(largest, std::fabs(v));
      for (std::size_t i = 0; i < values.size() && i < row.first.size(); ++i)
        EXPECT_NEAR(values[i], row.first[i], 1e-6 * largest) << i;
    }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}
