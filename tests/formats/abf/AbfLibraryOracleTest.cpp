// Every ABF file of the shared test data read through our ABF library, as
// the program opens it by default, against what neo reports.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>

#include "formats/RecordingDump.h"
#include "formats/abf/AbfLibrary.h"
#include "support/ShapesNotice.h"
#include "support/TestData.h"
#include "AbfOracle.h"
#include "AbfTestSupport.h"

namespace {

struct OracleCase {
  const char* file;
  int channels;
  // The epochs that opening the file names as not steps; null: it opens without a word.
  const char* notSteps = nullptr;
  // The channel (as "Channel read from ABF files" counts) whose unit its load
  // says it could not take, and what it says after the file's name.
  int unitSaidOf = 0;
  const char* unitSaid = nullptr;
};

const char* const kTakenAsAmperes = "; its values were taken as A, without a prefix.";

// Epoch D of the first DAC, after the holding period and epoch A (epochs B
// and C are off), is a pulse train of level 1.8.
const char* const k18425108 = "series 1 segment 2 (epoch D), a pulse train, as a step at 1.8 mV";

const OracleCase kAbf2Files[] = {
    {"abf2/171116sh_0011.abf", 1},
    // A temperature, in "deg C": its values as stored, said.
    {"abf2/180415_aaron_temp.abf", 2, nullptr, 2, "the unit of ADC 1 is \"deg C\", neither amperes nor volts"},
    {"abf2/18425108.abf", 2, k18425108},
    // Steps to -80 and -70 mV (epochs A, B), then a ramp down to -80 mV and one back up.
    {"abf2/18702001-step.abf", 2,
     "series 1 segment 3 (epoch C), a ramp from -70 mV to -80 mV, as a step at -80 mV, the level it reaches; "
     "series 1 segment 4 (epoch D), a ramp from -80 mV to -70 mV, as a step at -70 mV, the level it reaches"},
    {"abf2/2018_12_09_pCLAMP11_0001.abf", 1}, {"abf2/2018_12_15_0000.abf", 4},
    {"abf2/2020_06_16_0000.abf", 1},        {"abf2/2020_07_29_0062.abf", 2},
    {"abf2/File_axon_5.abf", 1},            {"abf2/model_vc_step.abf", 1},
    {"abf2/myokit_abf-v2.abf", 1},
    {"abf2/sine_sweep_magnitude_20.abf", 1, nullptr, 1,
     "the unit of ADC 0 could not be read (its lADCUnitsIndex, 0, names no string of the Strings section)"},
    {"abf2/test_0001.abf", 16, nullptr, 16, "the unit of ADC 15 is \"C\", neither amperes nor volts"},
};

const OracleCase kAbf1Files[] = {
    {"abf1/05210017_vc_abf1.abf", 2}, {"abf1/130618-1-12.abf", 1},        {"abf1/18425108_abf1.abf", 2, k18425108},
    {"abf1/File_axon_2.abf", 1},      {"abf1/multichannelAbf1WithTags.abf", 2}, {"abf1/myokit_abf-v1.abf", 1},
    {"abf1/sctrace_cluster.abf", 1},
};

// The samples are integers with one scale step per entry; a value is right
// when it is within 1e-6 of the oracle's or within that step.
void ExpectClose(double actual, double expected, double step, const std::string& what) {
  const double tolerance = std::max(1e-6 * std::fabs(expected), 1.0001 * step);
  EXPECT_NEAR(actual, expected, tolerance) << what;
}

void CompareChannel(const Recording& r, const std::vector<OracleSegment>& oracle, int channel,
                    const std::string& label) {
  ASSERT_EQ(r.GetSeriesCount(), 1) << label;
  const Series& series = r.GetSeries(0);
  ASSERT_FALSE(oracle.empty()) << label;
  const OracleChannel& first = oracle[0].channels.at(static_cast<std::size_t>(channel));
  const double unit = OracleUnitFactor(first.units);
  EXPECT_NEAR(series.SampleTime, first.dt, 1e-6 * first.dt) << label;

  // neo gives one segment where a file has no synch array; our library keeps
  // the header's episodes. Either way the samples are the same in order.
  const bool perEntry = r.GetEntryCount() == static_cast<int>(oracle.size());
  if (!perEntry) {
    ASSERT_EQ(oracle.size(), 1u) << label << ": " << r.GetEntryCount() << " entries";
  }
  std::vector<double> all;
  double step = 0.0;
  for (int e = 0; e < r.GetEntryCount(); ++e) {
    const Entry& entry = r.GetEntry(e);
    step = entry.GetChannelScale(0);
    for (std::int32_t s : entry.ChannelSamples(0)) all.push_back(s * step);
    if (!perEntry) continue;
    const OracleChannel& c = oracle[static_cast<std::size_t>(e)].channels.at(static_cast<std::size_t>(channel));
    const std::string where = label + " entry " + std::to_string(e);
    ASSERT_EQ(entry.GetChannelNumPoints(0), c.points) << where;
    for (std::size_t i = 0; i < c.first.size(); ++i)
      ExpectClose(entry.ChannelSamples(0)[i] * step, c.first[i] * unit, step, where + " value " + std::to_string(i));
    double sum = 0.0;
    for (std::int32_t s : entry.ChannelSamples(0)) sum += s * step;
    EXPECT_NEAR(sum, c.sum * unit, 1e-6 * std::fabs(c.sum * unit) + c.points * step) << where << " sum";
  }
  if (!perEntry) {
    ASSERT_EQ(static_cast<long>(all.size()), first.points) << label;
    for (std::size_t i = 0; i < first.first.size(); ++i)
      ExpectClose(all[i], first.first[i] * unit, step, label + " value " + std::to_string(i));
    const double sum = std::accumulate(all.begin(), all.end(), 0.0);
    EXPECT_NEAR(sum, first.sum * unit, 1e-6 * std::fabs(first.sum * unit) + first.points * step) << label;
  }
}

void CompareFile(const OracleCase& c) {
  const std::vector<OracleSegment> oracle = ReadOracle(TestDataPath(std::string(c.file) + ".oracle.txt"));
  for (int channel = 1; channel <= c.channels; ++channel) {
    VudSettings settings;
    settings.AbfChannel = channel;
    LoadedFile loaded = LoadThroughDispatch(TestDataPath(c.file), settings);
    const std::string label = std::string(c.file) + " channel " + std::to_string(channel);
    ASSERT_TRUE(loaded.result.ok) << label;
    EXPECT_EQ(loaded.result.fileType, kFileNewAbf) << label;
    EXPECT_EQ(loaded.result.sourceFormat, kSourceAbf) << label;
    const std::string name = std::filesystem::path(c.file).filename().string();
    std::vector<std::string> said;
    if (channel == c.unitSaidOf) said.push_back("\"" + name + "\": " + c.unitSaid + kTakenAsAmperes);
    if (c.notSteps) said.push_back(ShapesNotice(name, c.notSteps));
    std::vector<std::string> texts;
    for (const auto& m : loaded.messages) {
      texts.push_back(m.text);
      EXPECT_EQ(m.caption, "Alert") << label;
    }
    EXPECT_EQ(texts, said) << label;
    const std::string units = oracle.at(0).channels.at(static_cast<std::size_t>(channel - 1)).units;
    EXPECT_EQ(loaded.recording.header.GetUnitText(), OracleUnitText(units)) << label << " in " << units;
    CompareChannel(loaded.recording, oracle, channel - 1, label);
  }
  EXPECT_EQ(abflib::OpenFileCount(), 0) << "the reader closes what it opens";
}

}  // namespace

TEST(AbfLibraryOracle, EveryAbf2FileAndChannelAgreesWithNeo) {
  VUD_REQUIRE_TESTDATA("abf2");
  for (const OracleCase& c : kAbf2Files) CompareFile(c);
}

TEST(AbfLibraryOracle, EveryAbf1FileAndChannelAgreesWithNeo) {
  VUD_REQUIRE_TESTDATA("abf1");
  for (const OracleCase& c : kAbf1Files) CompareFile(c);
}

TEST(AbfLibraryOracle, TwinFilesOfBothVersionsGiveTheSameEntries) {
  VUD_REQUIRE_TESTDATA("abf2/18425108.abf");
  VUD_REQUIRE_TESTDATA("abf1/18425108_abf1.abf");
  // The ABF 1 twin stores channel 2 one ADC step (0.0305 mV) below the ABF 2
  // file, as neo reports too; channel 1 is stored identically.
  const double adcStep = 0.03051757881e-3;
  for (int channel : {1, 2}) {
    VudSettings settings;
    settings.AbfChannel = channel;
    LoadedFile v2 = LoadThroughDispatch(TestDataPath("abf2/18425108.abf"), settings);
    LoadedFile v1 = LoadThroughDispatch(TestDataPath("abf1/18425108_abf1.abf"), settings);
    ASSERT_TRUE(v1.result.ok && v2.result.ok);
    if (channel == 1) {
      EXPECT_EQ(DumpRecording(v1.recording), DumpRecording(v2.recording));
      continue;
    }
    ASSERT_EQ(v1.recording.GetEntryCount(), v2.recording.GetEntryCount());
    EXPECT_EQ(v1.recording.GetSeries(0).SampleTime, v2.recording.GetSeries(0).SampleTime);
    EXPECT_EQ(v1.recording.GetSeries(0).segments, v2.recording.GetSeries(0).segments);
    for (int e = 0; e < v1.recording.GetEntryCount(); ++e) {
      const Entry& a = v1.recording.GetEntry(e);
      const Entry& b = v2.recording.GetEntry(e);
      ASSERT_EQ(a.GetChannelNumPoints(0), b.GetChannelNumPoints(0));
      for (int i = 0; i < a.GetChannelNumPoints(0); i += 101)
        ASSERT_NEAR(a.ChannelSamples(0)[static_cast<std::size_t>(i)] * a.GetChannelScale(0),
                    b.ChannelSamples(0)[static_cast<std::size_t>(i)] * b.GetChannelScale(0), 1.01 * adcStep)
            << "sample " << i;
    }
  }
}

TEST(AbfLibraryOracle, FloatFileKeepsItsValuesUnscaled) {
  VUD_REQUIRE_TESTDATA("abf2/sine_sweep_magnitude_20.abf");
  LoadedFile loaded = LoadThroughDispatch(TestDataPath("abf2/sine_sweep_magnitude_20.abf"));
  ASSERT_TRUE(loaded.result.ok);
  const Entry& e = loaded.recording.GetEntry(0);
  // The largest magnitude becomes 535000000 and the scale brings it back.
  std::int32_t largest = 0;
  for (std::int32_t s : e.ChannelSamples(0)) largest = std::max(largest, std::abs(s));
  EXPECT_EQ(largest, 535000000);
  EXPECT_EQ(e.ChannelSamples(0)[0], 0);
}

TEST(AbfLibraryOracle, SettingOffLeavesAbfFilesToOtherReaders) {
  VUD_REQUIRE_TESTDATA("abf2/18425108.abf");
  VudSettings settings;
  settings.UseAbfLibrary = 0;
  LoadedFile loaded = LoadThroughDispatch(TestDataPath("abf2/18425108.abf"), settings);
  EXPECT_NE(loaded.result.fileType, kFileNewAbf);
}

// Both ABF readers of the program on every ABF 1 file: the built-in routines
// (file type 7) and our library (14) give the same entries, up to the
// integer step of each.
TEST(AbfLibraryOracle, Abf1FilesGiveTheSameEntriesThroughBothReaders) {
  VUD_REQUIRE_TESTDATA("abf1");
  const ReaderEntry* builtIn = FindReader(kFileAbf);
  if (!builtIn || !builtIn->read) GTEST_SKIP() << "the built-in ABF reader is not part of this build";
  for (const OracleCase& c : kAbf1Files) {
    for (int channel = 1; channel <= c.channels; ++channel) {
      VudSettings settings;
      settings.AbfChannel = channel;
      Recording viaLibrary, viaBuiltIn;
      platform::ScriptedBackend ui;
      platform::ScopedBackend guard(ui);
      BinaryFile file;
      ASSERT_TRUE(file.Open(TestDataPath(c.file), BinaryFile::Mode::Read));
      ASSERT_TRUE(ReadRecordingFile(file, TestDataPath(c.file), settings, viaLibrary, kFileNewAbf).ok);
      ASSERT_TRUE(ReadRecordingFile(file, TestDataPath(c.file), settings, viaBuiltIn, kFileAbf).ok);
      const std::string label = std::string(c.file) + " channel " + std::to_string(channel);
      ASSERT_EQ(viaLibrary.GetEntryCount(), viaBuiltIn.GetEntryCount()) << label;
      EXPECT_NEAR(viaLibrary.GetSeries(0).SampleTime, viaBuiltIn.GetSeries(0).SampleTime,
                  1e-6 * viaBuiltIn.GetSeries(0).SampleTime)
          << label;
      for (int e = 0; e < viaLibrary.GetEntryCount(); ++e) {
        const Entry& a = viaLibrary.GetEntry(e);
        const Entry& b = viaBuiltIn.GetEntry(e);
        ASSERT_EQ(a.GetChannelNumPoints(0), b.GetChannelNumPoints(0)) << label << " entry " << e;
        const double step = std::max(a.GetChannelScale(0), b.GetChannelScale(0));
        for (int i = 0; i < a.GetChannelNumPoints(0); i += 7) {
          const double x = a.ChannelSamples(0)[static_cast<std::size_t>(i)] * a.GetChannelScale(0);
          const double y = b.ChannelSamples(0)[static_cast<std::size_t>(i)] * b.GetChannelScale(0);
          ASSERT_NEAR(x, y, std::max(1e-6 * std::fabs(y), 1.0001 * step)) << label << " entry " << e << " sample " << i;
        }
      }
    }
  }
}
