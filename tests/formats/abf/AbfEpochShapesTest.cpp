// Epochs that are not steps (ramps, pulse trains) become steps at their
// first level in both ABF readers, and opening the file names them once.
#include <gtest/gtest.h>

#include "AbfTestFile.h"
#include "AbfTestSupport.h"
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
                                        "-50 mV; series 1 segment 3 (epoch D), a pulse train, as a step at 10 mV"));
    EXPECT_EQ(loaded.messages[0].caption, "Alert");
    // Holding, A, B, D (C is off and takes no place), then holding to the end.
    const Series& s = loaded.recording.GetSeries(0);
    ASSERT_EQ(s.GetSegmentCount(), 5);
    const double levels[] = {-0.07, -0.02, -0.05, 0.01, -0.07};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(s.segments[static_cast<std::size_t>(k)].V, levels[k], 1e-9) << k;
    EXPECT_NEAR(s.segments[3].T, 100 * s.SampleTime, 1e-12);
  }
}
