/*
 * Builds small ABF 1 and ABF 2 files in memory or through the program's own writer, damages some
 * of them byte by byte, and checks what the ABF library and the document loader make of them. Most
 * tests write the bytes to a temporary directory, load them through LoadThroughDispatch with
 * settings that choose reader and channel, and compare entries, scales and messages with values
 * worked out from the fixture. Others call the library or NewAbf directly. The library binding and
 * the count of open files are shared by all tests, so a test that frees the binding must bind it
 * again and failed loads must leave no file open.
 */
#include "formats/abf/AbfLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Abf2Fixture.h"
#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "formats/ChannelUnit.h"
#include "formats/abf/AbfHeaderTemplate.h"
#include "formats/abf/AbfLibraryProbe.h"
#include "formats/abf/AbfWriter.h"
#include "formats/abf/AbfWriterLayout.h"
#include "formats/abf/NewAbf.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/ReadFailure.h"

namespace {


// An ABF 1.8 file of our writer: `channels` channels, 2 episodes of 64 samples.
std::string WriteAbf1(const TempDir& dir, int channels, const std::string& name = "abf1.abf") {
  // The header template is set up before the writer is used, so the helper does not depend on
  // which test ran earlier.
  InitAbfHeaderTemplate(177);
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  WriteAbf w;
  w.channels = channels;
  w.episodes = 2;
  w.samplesPerEpisode = 64;
  // One stored count is 1e-13 A, or 0.1 pA; the gain test further down relies on this number.
  w.channelScale.fill(1e-13);
  BinaryFile f;
  f.Open(dir.File(name), BinaryFile::Mode::Create);
  w.WriteHeader(f);
  std::vector<std::int16_t> samples(64);
  for (int e = 0; e < 2; ++e) {
    std::vector<const std::int16_t*> pointers;
    // Episode e holds i + 100 x e, so sample 5 of the second episode is 105 and cannot be mistaken
    // for one of the first, which ends at 63.
    for (int i = 0; i < 64; ++i) samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i + 100 * e);
    // Every channel points at the same buffer, so all channels of the file hold identical samples.
    // A test that must tell channels apart needs another fixture.
    for (int c = 0; c < channels; ++c) pointers.push_back(samples.data());
    w.WriteData(f, e, pointers.data(), 64);
  }
  // Closed before the path is handed out, because callers read the file back at once.
  f.Close();
  return dir.File(name);
}

// The type of the value sets how many bytes are overwritten, so callers spell it out, as in
// std::int16_t{3}. The string does not grow: the field must lie inside it.
void Patch(std::string& bytes, std::size_t at, auto value) { StoreLE(&bytes[at], value); }

}  // namespace

TEST(AbfLibrary, Abf2FixturesOfEveryModeReadBackAsWritten) {
  struct Case {
    const char* what;
    Abf2Layout layout;
    std::vector<int> entryPoints;
  };
  // The default layout is episodic with three sweeps of 50 samples per channel; the other layouts
  // change only what their case is about.
  Abf2Layout episodic;
  Abf2Layout variable;
  variable.mode = 1;
  variable.sweepLengths = {30, 70, 10};
  Abf2Layout gapFree;
  gapFree.mode = 3;
  // 130 samples in chunks of 40 are stored as 40, 40, 40 and 10, yet must come back as a single
  // entry.
  gapFree.sweepLengths = {130};
  gapFree.chunk = 40;
  Abf2Layout floats;
  floats.floats = true;
  floats.channels = 3;
  const std::vector<Case> cases = {
      {"episodic", episodic, {50, 50, 50}},
      {"variable-length", variable, {30, 70, 10}},
      {"gap-free in chunks of 40", gapFree, {130}},
      {"float32", floats, {50, 50, 50}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("f.abf", MakeAbf2(c.layout));
    // The setting counts channels from 1, while Abf2Sample counts from 0, hence the channel - 1
    // below.
    for (int channel = 1; channel <= c.layout.channels; ++channel) {
      VudSettings settings;
      settings.AbfChannel = channel;
      LoadedFile loaded = LoadThroughDispatch(path, settings);
      ASSERT_TRUE(loaded.result.ok) << c.what;
      EXPECT_EQ(loaded.result.fileType, kFileNewAbf);
      const Recording& r = loaded.recording;
      ASSERT_EQ(r.GetEntryCount(), static_cast<int>(c.entryPoints.size())) << c.what;
      EXPECT_DOUBLE_EQ(r.GetSeries(0).SampleTime, 1e-4) << c.what;
      EXPECT_DOUBLE_EQ(r.GetSeries(0).VHold, -0.07) << c.what;
      for (int e = 0; e < r.GetEntryCount(); ++e) {
        const Entry& entry = r.GetEntry(e);
        ASSERT_EQ(entry.GetChannelNumPoints(0), c.entryPoints[static_cast<std::size_t>(e)]) << c.what;
        for (int i = 0; i < entry.GetChannelNumPoints(0); ++i) {
          // Gap-free: the chunks join into one trace of sweep 0.
          const double raw = Abf2Sample(channel - 1, e, i);
          // Float files store half the raw number and integer files a count to be multiplied by
          // kGain. Either way the result is in pA, and 1e-12 turns it into A.
          const double expected = (c.layout.floats ? raw * 0.5 : raw * kGain) * 1e-12;
          // The loader keeps integers and a scale, so a value can be off by rounding; one scale
          // step is the least tolerance that allows for it.
          const double step = entry.GetChannelScale(0);
          ASSERT_NEAR(entry.ChannelSamples(0)[static_cast<std::size_t>(i)] * step, expected,
                      std::max(1e-6 * std::fabs(expected), step))
              << c.what << " channel " << channel << " entry " << e << " sample " << i;
        }
      }
    }
  }
}

TEST(AbfLibrary, ChannelThatIsNotSampledIsNotReadInPlaceOfAnother) {
  TempDir dir;
  std::string bytes = TempDir::Read(WriteAbf1(dir, 1));
  Patch(bytes, abf18::kAdcSamplingSeq, std::int16_t{3});  // the only channel is ADC 3
  const std::string path = dir.Write("adc3.abf", bytes);

  // The library calls below go straight to abflib, without the loader that would otherwise bind
  // it.
  ASSERT_TRUE(EnsureAbfDll(false));
  int handle = 0, error = 0;
  unsigned maxSamples = 0, maxEpisodes = 0;
  abflib::AbfLibHeader header;
  ASSERT_TRUE(abflib::ABF_ReadOpen(path, handle, 0, header, maxSamples, maxEpisodes, error));
  std::vector<float> buffer(64);
  unsigned samples = 0;
  // ABF_ReadChannel takes an ADC number, not a position in the list. ADC 0 is not sampled, so the
  // call must fail with 1012 and not hand over the data of ADC 3.
  EXPECT_FALSE(abflib::ABF_ReadChannel(handle, header, 0, 1, buffer, samples, error));
  EXPECT_EQ(error, 1012);
  // Episodes count from 1 in this call, so 1 and 2 exist and 3 is the first one out of range.
  EXPECT_TRUE(abflib::ABF_ReadChannel(handle, header, 3, 1, buffer, samples, error));
  EXPECT_EQ(samples, 64u);
  EXPECT_FALSE(abflib::ABF_ReadChannel(handle, header, 3, 3, buffer, samples, error)) << "episode 3 of 2";
  EXPECT_TRUE(abflib::ABF_Close(handle, error));

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  NewAbf abf(true);
  ASSERT_TRUE(abf.Open(path));
  // Turns a position among the sampled channels into an ADC number; a position past the last one
  // gives -1.
  EXPECT_EQ(abf.GetChannelNumber(0), 3);
  EXPECT_EQ(abf.GetChannelNumber(1), -1);
  std::vector<float> values;
  // NewAbf counts episodes from 0, unlike ABF_ReadChannel, and takes the ADC number second. The
  // failed read leaves the vector empty and shows the error number as its one message.
  EXPECT_FALSE(abf.ReadChannel(0, 0, values));
  EXPECT_TRUE(values.empty());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "1012");
  EXPECT_EQ(ui.Messages()[0].caption, "error reading a sweep in NewAbf");
  EXPECT_TRUE(abf.ReadChannel(0, 3, values));
  EXPECT_EQ(values.size(), 64u);

  // The document reader counts the sampled channels: channel 1 is ADC 3
  // (whose scale factor the writer left at 1: one unit is 1 pA).
  LoadedFile loaded = LoadThroughDispatch(path);
  ASSERT_TRUE(loaded.result.ok);
  // Sample 5 of the second episode was written as 5 + 100, hence 105 pA.
  const Entry& entry = loaded.recording.GetEntry(1);
  EXPECT_NEAR(entry.ChannelSamples(0)[5] * entry.GetChannelScale(0), 105e-12, 1e-6 * 105e-12);
}

TEST(AbfLibrary, ChannelSettingBeyondTheFileTakesTheFirstChannel) {
  TempDir dir;
  const std::string path = dir.Write("f.abf", MakeAbf2(Abf2Layout{}));
  VudSettings first, beyond;
  // Compares complete dumps, so a channel number that is too high must give the same recording as
  // the default setting, not merely a successful load.
  beyond.AbfChannel = 5;
  EXPECT_EQ(DumpRecordingOf(LoadThroughDispatch(path, first)), DumpRecordingOf(LoadThroughDispatch(path, beyond)));
}

TEST(AbfLibrary, BindingCanBeFreedAndBoundAgain) {
  TempDir dir;
  const std::string path = dir.Write("f.abf", MakeAbf2(Abf2Layout{}));
  // The binding belongs to the whole process. The accepting call further down restores it, and
  // later tests that use the library depend on that.
  FreeAbfDll();
  EXPECT_EQ(AbfLibrary(), nullptr);
  NewAbf abf(true);
  EXPECT_FALSE(abf.Open(path)) << "nothing opens while unbound";
  EXPECT_EQ(abf.GetChannelCount(), 0);
  VudSettings settings;
  EXPECT_TRUE(AbfLibraryAccepts(path, settings)) << "detection binds again";
  EXPECT_NE(AbfLibrary(), nullptr);
  // With the library switched off, Open reports success without opening anything. Callers must ask
  // IsOpen before they read.
  NewAbf disabled(false);
  EXPECT_TRUE(disabled.Open(path));
  EXPECT_FALSE(disabled.IsOpen());
  // The setting alone is enough to turn the file down, although the library is bound again by now.
  settings.UseAbfLibrary = 0;
  EXPECT_FALSE(AbfLibraryAccepts(path, settings));
}

TEST(AbfLibrary, EpochsHoldingAndUnitPrefix) {
  TempDir dir;
  InitAbfHeaderTemplate(177);
  WriteAbf w;
  w.interval = 1e-4;
  w.samplesPerEpisode = 100;
  w.epochs = 2;
  w.epochLevel = {-0.08, 0.02};
  w.epochLevelIncrement = {0.0, 0.005};
  // At 1e-4 s per sample the epochs last 20 and 50 samples. With 1 sample of holding before them,
  // 71 of the 100 are used and 29 remain.
  w.epochDuration = {0.002, 0.005};
  w.epochDurationIncrement = {0.0, 0.001};
  w.holding = -0.06;
  // Full scale is 2 nA over 32768 counts, which makes the writer choose a unit with a prefix;
  // reading must apply that prefix once.
  w.channelScale[0] = 2e-9 / 32768.0;  // "n"
  {
    // The scripted backend lasts only for this block, so it is gone before the file is loaded.
    platform::ScriptedBackend ui;
    platform::ScopedBackend guard(ui);
    BinaryFile f;
    ASSERT_TRUE(f.Open(dir.File("e.abf"), BinaryFile::Mode::Create));
    ASSERT_TRUE(w.WriteHeader(f));
    // Zero samples offer no magnitude to scale by, which leaves the channel's own scale to be
    // checked as the series gain.
    std::vector<std::int16_t> zeros(100);
    const std::int16_t* p = zeros.data();
    ASSERT_TRUE(w.WriteData(f, 0, &p, 100));
    f.Close();
  }
  LoadedFile loaded = LoadThroughDispatch(dir.File("e.abf"));
  ASSERT_TRUE(loaded.result.ok);
  const Series& s = loaded.recording.GetSeries(0);
  EXPECT_DOUBLE_EQ(s.VHold, -0.06);
  // The holding period (100 / 64 samples, so 1), the two epochs, and the
  // holding level again for the 29 samples left, fewer as epoch 1 grows.
  ASSERT_EQ(s.GetSegmentCount(), 4);
  EXPECT_NEAR(s.segments[0].V, -0.06, 1e-9);
  EXPECT_NEAR(s.segments[0].T, 1e-4, 1e-12);
  EXPECT_NEAR(s.segments[1].V, -0.08, 1e-9);
  EXPECT_NEAR(s.segments[1].T, 0.002, 1e-12);
  EXPECT_NEAR(s.segments[2].V, 0.02, 1e-9);
  EXPECT_NEAR(s.segments[2].DV, 0.005, 1e-9);
  EXPECT_NEAR(s.segments[2].DT, 0.001, 1e-12);
  EXPECT_NEAR(s.segments[3].V, -0.06, 1e-9);
  EXPECT_NEAR(s.segments[3].T, 0.0029, 1e-12);
  // Epoch 1 grows by 0.001 s, or 10 samples, per episode. The episode length is fixed, so the
  // closing segment shrinks by as much.
  EXPECT_NEAR(s.segments[3].DT, -0.001, 1e-12);
  // All samples 0: the scale is the channel's own, with the "n" of its unit.
  EXPECT_NEAR(s.Gain, w.channelScale[0], 1e-6 * w.channelScale[0]);
  EXPECT_DOUBLE_EQ(PrefixFactorOf("nA"), 1e-9);
  // The micro sign is accepted both as the single Latin-1 byte B5 and as the UTF-8 pair C2 B5.
  EXPECT_DOUBLE_EQ(PrefixFactorOf("\xB5V"), 1e-6);
  EXPECT_DOUBLE_EQ(PrefixFactorOf("\xC2\xB5V"), 1e-6);
  // The d of "deg C" must not be read as a prefix, and an empty unit has none; both give a factor
  // of 1.
  EXPECT_DOUBLE_EQ(PrefixFactorOf("deg C"), 1.0);
  EXPECT_DOUBLE_EQ(PrefixFactorOf(""), 1.0);
}

TEST(AbfLibrary, CorruptedCountsAreRefusedWithAMessage) {
  using namespace abf2fixture;
  struct Case {
    const char* what;
    std::size_t offset;
    std::int64_t value;
    // Width of the field at the offset, 8, 4 or 2 bytes. It must match the file format, or the
    // patch would spill into the next field or change only part of this one.
    int bytes;
    bool synch = true;  // the file has a synch array, which gives the episodes
    std::string reason;
  };
  // Every fault is named (the ones the other readers share: AbfHeaderChecksTest).
  const std::vector<Case> cases = {
      {"17 ADC channels", kAdcSectionCount, 17, 8, true, "its ADC section lists more than 16 ADCs"},
      {"ADC count beyond the file", kAdcSectionCount, 1LL << 40, 8, true, "its ADC section lists more than 16 ADCs"},
      {"samples beyond the file", kDataSectionCount, 1LL << 40, 8, true,
       "the Data section of its section table ends beyond the end of the file"},
      {"synch array beyond the file", kSynchSectionCount, 1LL << 50, 8, true,
       "the SynchArray section lies past the end of the file"},
      {"strings beyond the file", kStringsSectionBytes, 0x7fffffff, 4},
      {"episode length 0", kProtocol + 22, 0, 4, false,
       "its header field lNumSamplesPerEpisode is not a positive multiple of the number of channels"},
      {"sample interval 0", kProtocol + 2, 0, 4, true,
       "its Protocol section's fADCSequenceInterval is not a positive number"},
      {"ADC number 99", kAdc, 99, 2, true, "its ADC section names an ADC (nADCNum) outside 0 to 15, or one ADC twice"},
      {"data format 5", 30, 5, 2, true, "its header field nDataFormat is neither 0 (integers) nor 1 (floats)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    Abf2Layout layout;
    // A synch array takes precedence over the episode length in the header, so the case with
    // length 0 must be built without one for the fault to matter.
    layout.synch = c.synch;
    std::string bytes = MakeAbf2(layout);
    if (c.bytes == 8) {
      Patch(bytes, c.offset, c.value);
    } else if (c.bytes == 4) {
      Patch(bytes, c.offset, static_cast<std::int32_t>(c.value));
    } else {
      Patch(bytes, c.offset, static_cast<std::int16_t>(c.value));
    }
    const std::string path = dir.Write("bad.abf", bytes);
    LoadedFile loaded = LoadThroughDispatch(path);
    // The one case that still loads: the damaged section holds only names, so it has no reason to
    // compare.
    if (std::string(c.what) == "strings beyond the file") {
      EXPECT_TRUE(loaded.result.ok) << "names are not needed to read the samples";
      continue;
    }
    EXPECT_FALSE(loaded.result.ok) << c.what;
    EXPECT_EQ(loaded.result.fileType, kFileNewAbf) << c.what;
    ASSERT_FALSE(loaded.messages.empty()) << c.what;
    // Compares the last message only, because a load may have shown others before it.
    EXPECT_EQ(loaded.messages.back().text, ReadFailure("Error reading new Abf file", "bad.abf", c.reason));
    // A refused file must be closed as well, or its handle would stay in the library's table.
    EXPECT_EQ(abflib::OpenFileCount(), 0);
  }
}

TEST(AbfLibrary, TruncatedFilesOpenOrAreRefused) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files = {
      {"abf2", MakeAbf2(Abf2Layout{})},
      {"abf1", TempDir::Read(WriteAbf1(dir, 2))},
  };
  // The shared files are optional: those not present are left out, and the two generated files are
  // still tested.
  for (const char* shared : {"abf2/myokit_abf-v2.abf", "abf2/2020_06_16_0000.abf", "abf1/130618-1-12.abf",
                             "abf1/sctrace_cluster.abf"})
    if (std::filesystem::exists(TestDataPath(shared))) files.emplace_back(shared, TempDir::Read(TestDataPath(shared)));
  for (const auto& [name, bytes] : files) {
    const std::string whole = DumpRecordingOf(LoadThroughDispatch(dir.Write("whole.abf", bytes)));
    for (int k = 1; k <= 100; ++k) {
      // Dividing by 101 spreads 100 cuts evenly and keeps each one shorter than the file: a file
      // of 10100 bytes is cut at 100, 200 and so on up to 10000.
      const std::size_t cut = bytes.size() * static_cast<std::size_t>(k) / 101;
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      const std::string path = dir.Write("cut.abf", bytes.substr(0, cut));
      LoadedFile loaded = LoadThroughDispatch(path);
      // Refused with a message (where a reader took it: the document says
      // what no reader takes), or read whole, or read in part saying so.
      if (!loaded.result.ok) {
        // A file that no reader recognises may fail without a message here; once a reader has
        // taken it, silence is an error.
        EXPECT_TRUE(loaded.result.fileType == kFileUnknown || !loaded.messages.empty());
      } else if (loaded.messages.empty()) {
        // A cut file that loads without a word must match the whole one, so only bytes that the
        // recording does not need may be missing.
        EXPECT_EQ(DumpRecordingOf(loaded), whole);
      } else {
        ASSERT_EQ(loaded.messages.size(), 1u);
        // rfind with position 0 tests whether the text starts with these words; what follows them
        // depends on the cut.
        EXPECT_EQ(loaded.messages[0].text.rfind("\"cut.abf\" is cut short: ", 0), 0u) << loaded.messages[0].text;
      }
      // Matches the generated file alone, since the shared ones have longer names. Its synch array
      // comes after the samples, so any cut damages or removes it.
      if (name == "abf2") {
        EXPECT_FALSE(loaded.result.ok) << "its episodes are listed in a synch array behind the data";
      }
      EXPECT_EQ(abflib::OpenFileCount(), 0);
    }
  }
}

TEST(AbfLibrary, PclampGainComesFromChannelZeroWhenTheSettingIsOn) {
  TempDir dir;
  const std::string abf = WriteAbf1(dir, 1);
  // 2048 bytes of value 1 carry no ABF signature, so there is a file to open but no gain to take
  // from it.
  const std::string other = dir.Write("other.dat", std::string(2048, '\x01'));
  VudSettings settings;
  settings.Clampex55Gain = 2.0;
  double gain = -1.0;
  ASSERT_TRUE(AbfLibraryPclampGain(abf, settings, gain));
  // The writer's 1e-13 per count is multiplied by the Clampex55Gain of 2, giving 2e-13.
  EXPECT_NEAR(gain, 2e-13, 1e-6 * 2e-13);
  // Reset so that the check at the end proves that neither failing call touches the output.
  gain = -1.0;
  EXPECT_FALSE(AbfLibraryPclampGain(other, settings, gain));
  settings.UseAbfLibrary = 0;
  EXPECT_FALSE(AbfLibraryPclampGain(abf, settings, gain));
  EXPECT_EQ(gain, -1.0);
}

namespace {

// Files whose synch array lists 3 episodes of 1000 samples per channel (2
// channels, unit "mV") while the header's episode length is 5000; `last`
// is the length of the last synch entry in samples of all channels.
struct SynchFile {
  const char* what;
  std::string bytes;
  bool library;      // the setting "Use abfio.dll"
  double countUnit;  // V per stored count
};

std::string Abf2WithSynch(std::int32_t last) {
  Abf2Layout layout;
  layout.sweepLengths = {1000, 1000, 1000};
  layout.headerEpisode = 5000;
  layout.unit = "mV";
  std::string bytes = MakeAbf2(layout);
  // A synch entry is two 32-bit numbers, start and length. The third entry begins 2 x 8 bytes into
  // the section and its length lies 4 bytes further on.
  Patch(bytes, abf2fixture::SynchStart(2, layout.sweepLengths, false) + 2 * 8 + 4, last);
  return bytes;
}

std::string Abf1WithSynch(std::int32_t last) {
  AbfTestFile f(2);
  // The ABF 1 header counts the samples of both channels together, so 5000 per channel is written
  // as 10000.
  f.SamplesPerEpisode(5000 * 2);
  for (int e = 0; e < 3; ++e)
    for (int i = 0; i < 1000; ++i)
      for (int k = 0; k < 2; ++k) f.samples.push_back(Abf2Sample(k, e, i));
  // Start and length pairs. The lengths count both channels, 2 x 1000 = 2000. The starts lie 20000
  // apart although only 6000 samples are stored back to back, so they cannot serve as positions in
  // the data.
  f.synch = {0, 2000, 20000, 2000, 40000, last};
  return f.Bytes();
}

std::vector<SynchFile> SynchFiles(std::int32_t last) {
  // 10 units over 32768 counts, with the unit mV: about 3.05e-7 V per count.
  constexpr double kAbf1Count = 10.0 / 32768 * 1e-3;
  return {
      {"ABF 2 through our library", Abf2WithSynch(last), true, kGain * 1e-3},
      {"ABF 1 through our library", Abf1WithSynch(last), true, kAbf1Count},
      {"ABF 1 through the built-in reader", Abf1WithSynch(last), false, kAbf1Count},
  };
}

}  // namespace

TEST(AbfLibrary, SynchArrayGivesTheEpisodesWhateverTheHeaderLengthSays) {
  TempDir dir;
  // 2000 is the true length of the last episode, so the array and the data agree and only the
  // header's 5000 is at odds with them.
  for (const SynchFile& f : SynchFiles(2000)) {
    for (int channel : {1, 2}) {
      SCOPED_TRACE(std::string(f.what) + " channel " + std::to_string(channel));
      VudSettings settings;
      settings.UseAbfLibrary = f.library ? 1 : 0;
      settings.AbfChannel = channel;
      LoadedFile loaded = LoadThroughDispatch(dir.Write("synch.abf", f.bytes), settings);
      ASSERT_TRUE(loaded.result.ok) << (loaded.messages.empty() ? "" : loaded.messages[0].text);
      EXPECT_EQ(loaded.result.fileType, f.library ? kFileNewAbf : kFileAbf);
      const Recording& r = loaded.recording;
      // The unit text loses its prefix and the scale takes it up, which is why countUnit contains
      // the factor 1e-3.
      EXPECT_EQ(r.header.GetUnitText(), "V") << "the channel's unit is mV";
      ASSERT_EQ(r.GetEntryCount(), 3);
      for (int e = 0; e < 3; ++e) {
        const Entry& entry = r.GetEntry(e);
        ASSERT_EQ(entry.GetChannelNumPoints(0), 1000);
        const double step = entry.GetChannelScale(0);
        for (int i : {0, 1, 500, 999}) {
          const double expected = Abf2Sample(channel - 1, e, i) * f.countUnit;
          EXPECT_NEAR(entry.ChannelSamples(0)[static_cast<std::size_t>(i)] * step, expected,
                      std::max(1e-6 * std::fabs(expected), step))
              << "entry " << e << " sample " << i;
        }
      }
    }
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0);
}

// Both readers name the field at fault. Before, both showed "The episodes
// listed in the synch array of this ABF file do not fit its data section."
// and then "its contents are damaged or not of this kind".
TEST(AbfLibrary, SynchArrayThatDoesNotFitTheDataIsRefusedNamingTheField) {
  TempDir dir;
  // The last episode longer than the data left, and one that splits a frame of the two channels.
  for (std::int32_t last : {4000, 1999}) {
    for (const SynchFile& f : SynchFiles(last)) {
      SCOPED_TRACE(std::string(f.what) + ", last entry " + std::to_string(last));
      VudSettings settings;
      settings.UseAbfLibrary = f.library ? 1 : 0;
      LoadedFile loaded = LoadThroughDispatch(dir.Write("bad.abf", f.bytes), settings);
      EXPECT_FALSE(loaded.result.ok);
      // The signature tells which format the fixture has; the fault number and the heading of the
      // message both depend on it.
      const bool abf2 = f.bytes.compare(0, 4, "ABF2") == 0;
      const int fault = AbfFaultOf(last == 4000 ? kAbfFaultSynchBeyondData : kAbfFaultSynchFrames, abf2);
      ASSERT_EQ(loaded.messages.size(), 1u);
      EXPECT_EQ(loaded.messages[0].text, ReadFailure(abf2 ? "Error reading new Abf file" : "Error reading ABF file",
                                                     "bad.abf", AbfFaultReason(fault)));
      // The episodes before the faulty one are sound, but none of them may remain in the
      // recording.
      EXPECT_EQ(loaded.recording.GetEntryCount(), 0);
      EXPECT_EQ(abflib::OpenFileCount(), 0);
    }
  }
}

// Float files: every value v becomes the integer nearest v x 535000000 / m,
// m the largest finite magnitude over all entries (here in a later entry or
// chunk than the first), and values that are not finite become 0. The
// expected integers are worked out here from the values written.
TEST(AbfLibrary, FloatSamplesScaleByTheLargestFiniteMagnitudeOfAllEntries) {
  struct Patched {
    int sweep;
    int sample;
    float value;
  };
  Abf2Layout episodic;
  episodic.floats = true;
  Abf2Layout gapFree = episodic;
  gapFree.mode = 3;
  gapFree.sweepLengths = {130};
  gapFree.chunk = 40;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    Abf2Layout layout;
    std::vector<Patched> patches;
  };
  // NaN and the infinities must neither become the maximum nor spoil it. 1e-45 is too small to
  // survive the scaling and becomes 0, as does negative zero. In the gap-free case, samples 45 and
  // 100 fall in the second and third chunk of 40.
  const std::vector<Case> cases = {
      {"episodic", episodic, {{1, 3, nan}, {2, 7, inf}, {0, 10, 1e-45f}, {2, 20, -0.0f}, {1, 40, -12345.5f}}},
      {"gap-free in chunks", gapFree, {{0, 3, -inf}, {0, 45, nan}, {0, 100, 9876.25f}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    std::string bytes = MakeAbf2(c.layout);
    // Channel 0 of sweep e, sample i, as written and then patched.
    auto offset = [&c](int sweep, int sample) {
      // Counts the frames of the earlier sweeps, adds the sample and multiplies by 4 bytes per
      // channel. With two channels, sample 3 of sweep 1 is frame 50 + 3 = 53, which is 424 bytes
      // after the start of the data.
      std::size_t before = 0;
      for (int e = 0; e < sweep; ++e)
        before += static_cast<std::size_t>(c.layout.sweepLengths[static_cast<std::size_t>(e)]);
      const std::size_t channels = static_cast<std::size_t>(c.layout.channels);
      return abf2fixture::kDataStart + 4 * (before + static_cast<std::size_t>(sample)) * channels;
    };
    for (const Patched& p : c.patches) Patch(bytes, offset(p.sweep, p.sample), p.value);
    // Reads from the patched bytes, so the maximum and the expected integers below include the
    // patches.
    auto value = [&](int sweep, int sample) {
      return LoadLE<float>(reinterpret_cast<const unsigned char*>(&bytes[offset(sweep, sample)]));
    };
    // Covers channel 0 alone, the one that the default settings load; the other channels have no
    // part in its scale.
    double largest = 0.0;
    for (int e = 0; e < static_cast<int>(c.layout.sweepLengths.size()); ++e)
      for (int i = 0; i < c.layout.sweepLengths[static_cast<std::size_t>(e)]; ++i)
        if (std::isfinite(value(e, i))) largest = std::max(largest, std::fabs(double{value(e, i)}));

    const std::string path = dir.Write("floats.abf", bytes);
    VudSettings settings;
    LoadedFile loaded = LoadThroughDispatch(path, settings);
    ASSERT_TRUE(loaded.result.ok) << c.what;
    const Recording& r = loaded.recording;
    ASSERT_EQ(r.GetEntryCount(), static_cast<int>(c.layout.sweepLengths.size())) << c.what;
    for (int e = 0; e < r.GetEntryCount(); ++e) {
      const auto samples = r.GetEntry(e).ChannelSamples(0);
      ASSERT_EQ(samples.size(), static_cast<std::size_t>(c.layout.sweepLengths[static_cast<std::size_t>(e)])) << c.what;
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = value(e, static_cast<int>(i));
        // Rounds to the nearest integer as the loader must, so the comparison is exact, with no
        // tolerance.
        const std::int32_t expected =
            std::isfinite(v) ? static_cast<std::int32_t>(std::nearbyint(v * (535000000.0 / largest))) : 0;
        ASSERT_EQ(samples[i], expected) << c.what << " entry " << e << " sample " << i << " value " << v;
      }
    }
    // The integer 535000000 times the scale must give the largest magnitude again, taken as pA and
    // expressed in A.
    EXPECT_NEAR(r.GetEntry(0).GetChannelScale(0) * 535000000.0, largest * 1e-12, 1e-9 * largest * 1e-12) << c.what;
  }
}
