// The stimulus both ABF readers take from a file: the active epochs of the
// first DAC that has one. Epochs that are not steps (ramps, pulse trains)
// become steps at one level, and opening the file names them once.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "AbfTestFile.h"
#include "AbfTestSupport.h"
#include "support/ReadFailure.h"
#include "support/ShapesNotice.h"
#include "support/TempDir.h"

using namespace abf;

TEST(AbfEpochShapes, RampsAndTrainsAreNamedAndReadAsStepsByBothReaders) {
  // Episodes of 640 samples: 10 at the holding level (-70 mV), epoch A a
  // step to -20 mV, B a ramp to -50 mV, C off, D a pulse train of 10 mV,
  // each active one 100 samples, in the legacy table the built-in reader
  // takes and in the first DAC's table our ABF library takes.
  AbfTestFile f(1);
  f.SamplesPerEpisode(640);
  f.samples.assign(2 * 640, 0);
  f.SetAt(kDACHoldingLevel, 0, -70.0f);
  const struct {
    int epoch;
    std::int16_t type;
    float level;
  } epochs[] = {{0, 1, -20.0f}, {1, 2, -50.0f}, {3, 3, 10.0f}};
  for (const auto& e : epochs) {
    f.SetAt(kEpochType, e.epoch, e.type).SetAt(kEpochInitLevel, e.epoch, e.level);
    f.SetAt(kEpochInitDuration, e.epoch, std::int16_t{100});
    f.SetAt(kWaveformEpochType, e.epoch, e.type).SetAt(kWaveformEpochInitLevel, e.epoch, e.level);
    f.SetAt(kWaveformEpochInitDuration, e.epoch, std::int32_t{100});
  }
  TempDir dir;
  const std::string path = dir.Write("ramps.abf", f.Bytes());
  for (int library : {0, 1}) {
    SCOPED_TRACE(library ? "library" : "built-in");
    VudSettings settings;
    settings.UseAbfLibrary = library;
    const LoadedFile loaded = LoadThroughDispatch(path, settings);
    ASSERT_TRUE(loaded.result.ok);
    ASSERT_EQ(loaded.messages.size(), 1u);
    EXPECT_EQ(loaded.messages[0].text,
              ShapesNotice("ramps.abf", "series 1 segment 2 (epoch B), a ramp from -20 mV to -50 mV, as a step at "
                                        "-50 mV, the level it reaches; series 1 segment 3 (epoch D), a pulse train, "
                                        "as a step at 10 mV"));
    EXPECT_EQ(loaded.messages[0].caption, "Alert");
    // Holding, A, B, D (C is off and takes no place), then holding to the end.
    const Series& s = loaded.recording.GetSeries(0);
    ASSERT_EQ(s.GetSegmentCount(), 5);
    const double levels[] = {-0.07, -0.02, -0.05, 0.01, -0.07};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(s.segments[static_cast<std::size_t>(k)].V, levels[k], 1e-9) << k;
    EXPECT_NEAR(s.segments[3].T, 100 * s.SampleTime, 1e-12);
  }
}

namespace {


struct Epoch {
  int dac;
  int epoch;
  std::int16_t type;
  float level;
  float increment = 0.0f;
};

// Two episodes of 640 samples at a holding level of -70 mV (DAC 0), with
// the epochs in each DAC's own table (version 1.83), each 100 samples long.
AbfTestFile PerDacEpochs(const std::vector<Epoch>& epochs) {
  AbfTestFile f(1);
  f.SamplesPerEpisode(640);
  f.samples.assign(2 * 640, 0);
  f.SetAt(kDACHoldingLevel, 0, -70.0f);
  for (const Epoch& e : epochs) {
    const int i = 10 * e.dac + e.epoch;
    f.SetAt(kWaveformEpochType, i, e.type).SetAt(kWaveformEpochInitLevel, i, e.level);
    f.SetAt(kWaveformEpochLevelInc, i, e.increment).SetAt(kWaveformEpochInitDuration, i, std::int32_t{100});
  }
  return f;
}

}  // namespace

// Before: with epoch A off our library found no stimulus at all (one
// segment at 0 mV of no length), and with DAC 0 off it took none either;
// the built-in reader took the legacy table, which files from version 1.6
// on need not fill.
TEST(AbfEpochShapes, BothReadersTakeTheActiveEpochsOfTheFirstDacThatHasOne) {
  struct Case {
    const char* what;
    std::vector<Epoch> epochs;
    std::vector<double> levels;  // of the segments, V: holding, the epochs, holding
  } cases[] = {
      {"epoch A off", {{0, 1, 1, -20.0f}, {0, 2, 1, -40.0f}}, {-0.07, -0.02, -0.04, -0.07}},
      {"epoch B off between A and C", {{0, 0, 1, -20.0f}, {0, 2, 1, -40.0f}}, {-0.07, -0.02, -0.04, -0.07}},
      {"DAC 0 off, DAC 1 on", {{1, 0, 1, -30.0f}, {1, 3, 1, -10.0f}}, {-0.07, -0.03, -0.01, -0.07}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("s.abf", PerDacEpochs(c.epochs).Bytes());
    for (const AbfReader& reader : kAbfReaders) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = LoadAs(path, reader.fileType);
      ASSERT_TRUE(f.result.ok);
      EXPECT_TRUE(f.messages.empty());
      const Series& s = f.recording.GetSeries(0);
      ASSERT_EQ(s.GetSegmentCount(), static_cast<int>(c.levels.size()));
      for (std::size_t k = 0; k < c.levels.size(); ++k) EXPECT_NEAR(s.segments[k].V, c.levels[k], 1e-9) << k;
      // 640 / 64 samples of holding, then the epochs of 100 samples.
      EXPECT_NEAR(s.segments[0].T, 10 * s.SampleTime, 1e-12);
      EXPECT_NEAR(s.segments[1].T, 100 * s.SampleTime, 1e-12);
    }
  }
}

// Before: our library read a NaN level as it was, and its notice said "a
// ramp from 0 mV to nan mV, as a step at nan mV".
TEST(AbfEpochShapes, LevelsThatAreNotNumbersAreRefusedByBothReadersNamingTheField) {
  AbfTestFile legacy(1, 1.5f, 2048);
  legacy.SamplesPerEpisode(640);
  legacy.samples.assign(640, 0);
  legacy.SetAt(kEpochType, 2, std::int16_t{2}).SetAt(kEpochInitLevel, 2, kNaN);
  struct Case {
    const char* what;
    std::string bytes;
    std::string field;
  } cases[] = {
      {"a NaN level of the first DAC", PerDacEpochs({{0, 0, 1, -20.0f}, {0, 2, 2, kNaN}}).Bytes(),
       "fEpochInitLevel[0][2]"},
      {"an infinite increment of the second DAC", PerDacEpochs({{1, 1, 1, -20.0f, kInf}}).Bytes(),
       "fEpochLevelInc[1][1]"},
      {"a NaN level of the legacy table", legacy.Bytes(), "fEpochInitLevel[2]"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("nan.abf", c.bytes);
    for (const AbfReader& reader : kAbfReaders) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = LoadAs(path, reader.fileType);
      EXPECT_FALSE(f.result.ok);
      EXPECT_EQ(f.recording.GetEntryCount(), 0);
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].text,
                ReadFailure(reader.failure, "nan.abf", "its ABF header field " + c.field + " holds no usable number"));
    }
  }
}

// Before: "reads each as a step at its first level", then the level the
// ramp reaches; the current-clamp ramp in pA, flat in the first sweep and
// 10 pA higher in each after it, was "a ramp from 0 mV to 0 mV".
TEST(AbfEpochShapes, TheNoticeGivesTheCommandsUnitAndHowARampChangesFromSweepToSweep) {
  AbfTestFile currentClamp = PerDacEpochs({{0, 0, 2, 0.0f, 10.0f}});
  currentClamp.SetAt(kDACHoldingLevel, 0, 0.0f);
  std::string clampBytes = currentClamp.Bytes();
  std::memcpy(clampBytes.data() + kDACChannelUnits, "pA      ", 8);
  struct Case {
    const char* what;
    std::string bytes;
    std::string segments;
  } cases[] = {
      {"a current-clamp ramp flat in the first sweep", clampBytes,
       "series 1 segment 1 (epoch A), a ramp flat at 0 pA in the first sweep, its end rising by 10 pA each sweep, "
       "as a step at 0 pA in the first sweep, the level it reaches"},
      {"a ramp both of whose ends move", PerDacEpochs({{0, 0, 1, -70.0f, -10.0f}, {0, 1, 2, -20.0f, 5.0f}}).Bytes(),
       "series 1 segment 2 (epoch B), a ramp from -70 mV to -20 mV in the first sweep, its end rising by 5 mV and its "
       "start falling by 10 mV each sweep, as a step at -20 mV in the first sweep, the level it reaches"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.Write("ramp.abf", c.bytes);
    for (const AbfReader& reader : kAbfReaders) {
      SCOPED_TRACE(std::string(c.what) + " through " + reader.what);
      const LoadedFile f = LoadAs(path, reader.fileType);
      ASSERT_TRUE(f.result.ok);
      ASSERT_EQ(f.messages.size(), 1u);
      EXPECT_EQ(f.messages[0].text, ShapesNotice("ramp.abf", c.segments));
    }
  }
}
