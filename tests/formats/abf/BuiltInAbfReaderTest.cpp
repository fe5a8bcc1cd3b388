// The built-in ABF reader through the load path, on files the tests write.
#include "formats/abf/BuiltInAbfReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "core/recording/Recording.h"
#include "formats/Dispatch.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"
#include "support/ReadFailure.h"

using namespace abf;

namespace {

struct Loaded {
  LoadResult result;
  Recording recording;
  std::vector<platform::ShownMessage> messages;
};

Loaded Load(const std::string& path, int channel = 1, double gainFactor = 1.0) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  VudSettings settings;
  settings.UseAbfLibrary = 0;
  settings.AbfChannel = channel;
  settings.Clampex55Gain = gainFactor;
  Loaded loaded;
  BinaryFile file;
  EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  loaded.result = ReadRecordingFile(file, path, settings, loaded.recording);
  loaded.messages = ui.Messages();
  return loaded;
}

double Value(const Recording& r, int entry, int i) {
  const Entry& e = r.GetEntry(entry);
  return e.ChannelSamples(0)[static_cast<std::size_t>(i)] * e.GetChannelScale(0);
}

constexpr double kUnit = 10.0 / 32768;  // V per count at gain 1

// The one message of a refusal for a header field that holds no number.
std::string Unusable(const std::string& field) {
  return ReadFailure("Error reading ABF file", "bad.abf", "its ABF header field " + field + " holds no usable number");
}

// Three channels, two episodes of four frames; channel c of frame i holds 100c + i.
AbfTestFile ThreeChannels() {
  AbfTestFile f(3);
  f.SamplesPerEpisode(12);
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) f.samples.push_back(static_cast<std::int16_t>(100 * c + i));
  return f;
}

}  // namespace

TEST(BuiltInAbfReader, ChannelChoice) {
  TempDir dir;
  const std::string path = dir.Write("m.abf", ThreeChannels().Bytes());
  struct Case {
    int setting;
    int channel;
  };
  for (const Case c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{5, 0}, Case{0, 0}}) {
    SCOPED_TRACE(c.setting);
    Loaded l = Load(path, c.setting);
    ASSERT_TRUE(l.result.ok);
    EXPECT_EQ(l.result.sourceFormat, kSourceAbf);
    EXPECT_EQ(l.recording.sourceFormat, kSourceAbf);
    ASSERT_EQ(l.recording.GetEntryCount(), 2);
    EXPECT_EQ(l.recording.GetEntry(1).GetChannelNumPoints(0), 4);
    EXPECT_NEAR(Value(l.recording, 1, 2), (100 * c.channel + 6) * kUnit * 1e-3, 1e-12);
    // 50/3 us between multiplexed samples: 50 us per channel.
    EXPECT_NEAR(l.recording.GetSeries(0).SampleTime, 50e-6, 5e-11);  // a float in the header
  }
}

TEST(BuiltInAbfReader, GapFreeFileGivesTheChosenChannel) {
  TempDir dir;
  AbfTestFile f = ThreeChannels();
  f.Mode(kGapFree).SamplesPerEpisode(6);
  f.samples.push_back(999);  // an incomplete last frame is left out
  const std::string path = dir.Write("g.abf", f.Bytes());
  for (int setting : {1, 2, 3}) {
    Loaded l = Load(path, setting);
    ASSERT_TRUE(l.result.ok);
    ASSERT_EQ(l.recording.GetEntryCount(), 1);
    auto samples = l.recording.GetEntry(0).ChannelSamples(0);
    ASSERT_EQ(samples.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(samples[static_cast<std::size_t>(i)], 100 * (setting - 1) + i);
  }
}

TEST(BuiltInAbfReader, ScalesAndUnits) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(AbfTestFile&)> change;
    double gainFactor;
    double first;  // value of the raw sample 1000
    const char* unitText = "V";  // the recording's: the base unit of the channel's
  };
  const std::vector<Case> cases = {
      {"mV", [](AbfTestFile&) {}, 1.0, 1000 * kUnit * 1e-3},
      {"nA", [](AbfTestFile& f) { f.Units(0, "nA"); }, 1.0, 1000 * kUnit * 1e-9, "A"},
      {"pA with the gain factor", [](AbfTestFile& f) { f.Units(0, "pA"); }, 2.0, 2000 * kUnit * 1e-12, "A"},
      {"degrees", [](AbfTestFile& f) { f.Units(0, "degC"); }, 1.0, 1000 * kUnit, "A"},
      {"micro sign", [](AbfTestFile& f) { f.Units(0, "\xB5V"); }, 1.0, 1000 * kUnit * 1e-6},
      {"negative scale factor", [](AbfTestFile& f) { f.SetAt(kInstrumentScaleFactor, 0, -0.5f); }, 1.0,
       -2000 * kUnit * 1e-3},
      {"offset", [](AbfTestFile& f) { f.SetAt(kInstrumentOffset, 0, 0.0061035f); }, 1.0,
       (1000 * kUnit + 0.0061035f) * 1e-3},
      {"offset with a negative scale",
       [](AbfTestFile& f) { f.SetAt(kInstrumentScaleFactor, 0, -1.0f).SetAt(kInstrumentOffset, 0, -3.25f); }, 1.0,
       (-1000 * kUnit - 3.25) * 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbfTestFile f(1);
    f.SamplesPerEpisode(4);
    f.samples = {1000, -1000, 0, 32767};
    c.change(f);
    Loaded l = Load(dir.Write("s.abf", f.Bytes()), 1, c.gainFactor);
    ASSERT_TRUE(l.result.ok);
    const Entry& e = l.recording.GetEntry(0);
    EXPECT_GT(e.GetChannelScale(0), 0);
    EXPECT_EQ(l.recording.header.GetUnitText(), c.unitText);
    EXPECT_NEAR(Value(l.recording, 0, 0) / c.first, 1.0, 1e-7);
    EXPECT_NEAR(Value(l.recording, 0, 1) + Value(l.recording, 0, 0), 2 * Value(l.recording, 0, 2), std::fabs(c.first) * 1e-7);
  }
}

TEST(BuiltInAbfReader, FloatSamples) {
  TempDir dir;
  struct Case {
    std::vector<float> values;
  };
  for (const Case& c : {Case{{0, 0, 0, 0}}, Case{{1.5f, -3.0f, 0.25f, 2.0f}}}) {
    AbfTestFile f(1);
    f.SamplesPerEpisode(2);
    f.floatSamples = c.values;
    Loaded l = Load(dir.Write("f.abf", f.Bytes()));
    ASSERT_TRUE(l.result.ok);
    ASSERT_EQ(l.recording.GetEntryCount(), 2);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(Value(l.recording, k, i), c.values[static_cast<std::size_t>(2 * k + i)] * 1e-3, 1e-11);
  }
}

// Each float lands on the nearest of the 534999999.5 steps up to the
// largest magnitude (3 here): 1.5 is 267499999.75 steps, -3 is
// -534999999.5 (a tie, to the even neighbour), 0.25 is 44583333.29 and 2 is
// 356666666.33. Truncated, the first two read a step short, nearer zero.
TEST(BuiltInAbfReader, FloatSamplesLandOnTheNearestStep) {
  TempDir dir;
  AbfTestFile f(1);
  f.SamplesPerEpisode(4);
  f.floatSamples = {1.5f, -3.0f, 0.25f, 2.0f};
  Loaded l = Load(dir.Write("f.abf", f.Bytes()));
  ASSERT_TRUE(l.result.ok);
  const auto samples = l.recording.GetEntry(0).ChannelSamples(0);
  EXPECT_EQ(std::vector<std::int32_t>(samples.begin(), samples.end()),
            (std::vector<std::int32_t>{267500000, -535000000, 44583333, 356666666}));
}

// Files before version 1.6 keep their epochs in the one legacy table.
TEST(BuiltInAbfReader, SeriesFromTheHeader) {
  TempDir dir;
  AbfTestFile f(1, 1.5f, 2048);
  f.SamplesPerEpisode(100);
  f.samples.assign(300, 7);
  f.SetAt(kDACHoldingLevel, 0, -70.0f);
  f.Set(kAveragingMode, std::int16_t{1}).Set(kNumberOfAverages, std::int32_t{4});
  f.SetAt(kEpochType, 1, std::int16_t{1}).SetAt(kEpochInitLevel, 1, -20.0f).SetAt(kEpochInitDuration, 1, std::int16_t{30});
  f.SetAt(kEpochLevelInc, 1, 10.0f).SetAt(kEpochDurationInc, 1, std::int16_t{2});
  f.SetAt(kEpochType, 3, std::int16_t{2}).SetAt(kEpochInitDuration, 3, std::int16_t{40});
  std::string bytes = f.Bytes();
  std::memcpy(bytes.data() + kFileComment, "cell 3", 6);
  Loaded l = Load(dir.Write("h.abf", bytes));
  ASSERT_TRUE(l.result.ok);
  const Series& s = l.recording.GetSeries(0);
  EXPECT_EQ(s.entryCount, 3);
  EXPECT_DOUBLE_EQ(s.VHold, -0.07);
  EXPECT_EQ(s.NumAveraged, 4);
  EXPECT_EQ(s.GetComment(), "cell 3");
  EXPECT_EQ(l.recording.header.GetHeaderText(), "cell 3");
  // The holding period (100 / 64 samples, so 1), the active epochs, and
  // the holding level for the 29 samples left, fewer as epoch 1 grows.
  ASSERT_EQ(s.GetSegmentCount(), 4);
  EXPECT_DOUBLE_EQ(s.segments[0].V, -0.07);
  EXPECT_NEAR(s.segments[0].T, 50e-6, 1e-15);
  EXPECT_DOUBLE_EQ(s.segments[1].V, -0.02);
  EXPECT_NEAR(s.segments[1].T, 30 * 50e-6, 1e-15);
  EXPECT_DOUBLE_EQ(s.segments[1].DV, 0.01);
  EXPECT_NEAR(s.segments[1].DT, 2 * 50e-6, 1e-15);
  EXPECT_NEAR(s.segments[2].T, 40 * 50e-6, 1e-15);
  EXPECT_DOUBLE_EQ(s.segments[3].V, -0.07);
  EXPECT_NEAR(s.segments[3].T, 29 * 50e-6, 1e-15);
  EXPECT_NEAR(s.segments[3].DT, -2 * 50e-6, 1e-15);
  EXPECT_GT(s.segments[0].voltageSource, 1.0) << "the holding period follows the holding level";
  EXPECT_GT(s.segments[3].voltageSource, 1.0);
  EXPECT_EQ(s.segments[1].voltageSource, 0.0);

  AbfTestFile plain(1, 1.5f, 2048);
  plain.SamplesPerEpisode(10);
  plain.samples.assign(10, 0);
  plain.SetAt(kEpochInitDuration, 0, std::int16_t{5});
  Loaded p = Load(dir.Write("p.abf", plain.Bytes()));
  ASSERT_TRUE(p.result.ok);
  ASSERT_EQ(p.recording.GetSeries(0).GetSegmentCount(), 1) << "epoch 0 stands in when none is active";
  EXPECT_NEAR(p.recording.GetSeries(0).segments[0].T, 5 * 50e-6, 1e-15);
}

// One message each, naming the file and why. Before: the reader's own box,
// then a second naming the file.
TEST(BuiltInAbfReader, FailuresShowTheirMessagesAndLeaveNoEntries) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(AbfTestFile&)> change;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"header refused", [](AbfTestFile& f) { f.Set(kADCNumChannels, std::int16_t{40}); },
       {ReadFailure("Error reading ABF file", "bad.abf", "its header field nADCNumChannels is not 1 to 16")}},
      {"no channel in the sequence", [](AbfTestFile& f) { f.SetAt(kADCSamplingSeq, 0, std::int16_t{-1}); },
       {ReadFailure("Error reading ABF file", "bad.abf",
                    "its header field nADCSamplingSeq names an ADC outside 0 to 15")}},
      // Header floats that would turn every sample or time into NaN.
      {"NaN scale factor and offset",
       [](AbfTestFile& f) { f.SetAt(kInstrumentScaleFactor, 0, kNaN).SetAt(kInstrumentOffset, 0, kNaN); },
       {Unusable("fInstrumentScaleFactor[0]")}},
      {"NaN offset", [](AbfTestFile& f) { f.SetAt(kInstrumentOffset, 0, kNaN); },
       {Unusable("fInstrumentOffset[0]")}},
      {"infinite programmable gain", [](AbfTestFile& f) { f.SetAt(kADCProgrammableGain, 0, kInf); },
       {Unusable("fADCProgrammableGain[0]")}},
      {"NaN ADC range", [](AbfTestFile& f) { f.Set(kADCRange, kNaN); },
       {ReadFailure("Error reading ABF file", "bad.abf", "its header field fADCRange is not a positive number")}},
      {"offsets whose difference overflows",
       [](AbfTestFile& f) {
         f.Set(kSignalType, std::int16_t{1}).SetAt(kInstrumentOffset, 0, 3e38f).SetAt(kSignalOffset, 0, -3e38f);
       },
       {Unusable("the offsets of channel 0")}},
      {"zero sample interval", [](AbfTestFile& f) { f.Set(kADCSampleInterval, 0.0f); },
       {ReadFailure("Error reading ABF file", "bad.abf",
                    "its header field fADCSampleInterval is not a positive number")}},
      {"NaN holding level", [](AbfTestFile& f) { f.SetAt(kDACHoldingLevel, 0, kNaN); },
       {Unusable("fDACHoldingLevel[0]")}},
      {"infinite level of an active epoch of the first DAC's table",
       [](AbfTestFile& f) { f.SetAt(kWaveformEpochType, 2, std::int16_t{1}).SetAt(kWaveformEpochInitLevel, 2, -kInf); },
       {Unusable("fEpochInitLevel[0][2]")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbfTestFile f(1);
    f.SamplesPerEpisode(10);
    f.samples.assign(20, 3);
    c.change(f);
    Loaded l = Load(dir.Write("bad.abf", f.Bytes()));
    EXPECT_FALSE(l.result.ok);
    ASSERT_EQ(l.messages.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(l.messages[i].text, c.messages[i]);
    EXPECT_EQ(l.recording.GetEntryCount(), 0);
  }
}

TEST(BuiltInAbfReader, FloatsThatAreNotUsedMayHoldAnything) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(AbfTestFile&)> change;
    bool floats;
  };
  const std::vector<Case> cases = {
      {"another channel's scale factor", [](AbfTestFile& f) { f.SetAt(kInstrumentScaleFactor, 1, kNaN); }, false},
      {"an inactive epoch's level", [](AbfTestFile& f) { f.SetAt(kWaveformEpochInitLevel, 3, kNaN); }, false},
      {"the scale of a float file", [](AbfTestFile& f) { f.SetAt(kInstrumentScaleFactor, 0, kNaN); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AbfTestFile f(1);
    f.SamplesPerEpisode(10);
    if (c.floats) f.floatSamples.assign(20, 0.5f);
    else f.samples.assign(20, 3);
    c.change(f);
    Loaded l = Load(dir.Write("odd.abf", f.Bytes()));
    ASSERT_TRUE(l.result.ok);
    EXPECT_TRUE(l.messages.empty());
    EXPECT_NEAR(Value(l.recording, 1, 9), c.floats ? 0.5e-3 : 3 * kUnit * 1e-3, 1e-9);
  }
}

// The tables of the ABF routines hold 8189 event entries and 65535
// episodes. A file that holds more is read as far as they go and says so
// once, with the way to read more where our ABF library can: all, or as
// many as it reads. Before, the first two loaded 8189 and 65535 in silence
// and the third was refused; then the third said nothing of the 83000 or so
// episodes our library reads of it.
TEST(BuiltInAbfReader, FilesBeyondItsTablesAreReadAsFarAsTheyGoAndSaySo) {
  // Sample i of entry e holds e + i (at most 2 samples an entry), wrapped into 16 bits.
  auto value = [](int e, int i) { return static_cast<std::int16_t>((e + i) % 30000); };
  auto file = [&](int mode, int entries, int length, bool synch) {
    AbfTestFile f(1);
    f.Mode(mode).SamplesPerEpisode(length);
    for (int e = 0; e < entries; ++e) {
      for (int i = 0; i < length; ++i) f.samples.push_back(value(e, i));
      if (synch) f.synch.insert(f.synch.end(), {3 * length * e, length});
    }
    if (!synch) f.Set(kActualEpisodes, std::int32_t{entries});
    return f.Bytes();
  };
  const std::string advice = " Turn on \"Use abfio.dll\" to read them all.";
  const std::string million = file(kEpisodic, 1000000, 1, false);
  TempDir libraryDir;
  const LoadedFile library = LoadAs(libraryDir.Write("e.abf", million), kFileNewAbf);
  ASSERT_TRUE(library.result.ok);
  const int libraryReads = library.recording.GetEntryCount();
  EXPECT_GT(libraryReads, 65535);
  EXPECT_LT(libraryReads, 1000000);
  struct Case {
    const char* what;
    std::string bytes;
    int read, length;
    std::string message;
  } cases[] = {
      {"8190 events", file(kFixedLengthEvents, 8190, 2, true), 8189, 2,
       "\"e.abf\" holds 8190 events; this reader reads the first 8189." + advice},
      {"65536 episodes listed in a synch array", file(kEpisodic, 65536, 1, true), 65535, 1,
       "\"e.abf\" holds 65536 episodes; this reader reads the first 65535." + advice},
      // Our library reads more of a million, not all.
      {"a million episodes", million, 65535, 1,
       "\"e.abf\" holds 1000000 episodes; this reader reads the first 65535. Turn on \"Use abfio.dll\" to read the "
       "first " +
           std::to_string(libraryReads) + "."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded l = Load(dir.Write("e.abf", c.bytes));
    ASSERT_TRUE(l.result.ok);
    ASSERT_EQ(l.messages.size(), 1u) << l.messages[0].text << "\n" << l.messages.back().text;
    EXPECT_EQ(l.messages[0].text, c.message);
    ASSERT_EQ(l.recording.GetEntryCount(), c.read);
    for (int e : {0, c.read - 1}) {
      ASSERT_EQ(l.recording.GetEntry(e).GetChannelNumPoints(0), c.length);
      EXPECT_NEAR(Value(l.recording, e, c.length - 1), value(e, c.length - 1) * kUnit * 1e-3, 1e-12) << e;
    }
  }
}
