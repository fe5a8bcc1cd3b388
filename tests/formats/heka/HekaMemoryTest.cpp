// PatchMaster and Pulse files cost no more memory than they can justify:
// sweeps that all point at one stored trace pay for each copy they make,
// and series and sweeps are paid for before the recording is sized, so
// such files are refused early; the same sweeps with traces of their own
// load.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "PatchMasterBundleBuilder.h"
#include "PulseTestSupport.h"
#include "support/AllocationMeter.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"

namespace {

// Four bytes for each byte of the file and 16 MB for every file.
std::uint64_t Bound(std::uint64_t fileBytes) { return 4 * fileBytes + (16u << 20); }

// One sweep of `points` samples, then `more` sweeps whose one trace is that
// sweep's: they state its position and its point count.
std::string PatchMasterSharedTrace(int points, int more) {
  pmtest::Bundle b = pmtest::Simple({1 + more}, 1);
  for (pmtest::Sweep& w : b.groups[0].series[0].sweeps) w.traces[0].values = {1.0};
  std::vector<double>& values = b.groups[0].series[0].sweeps[0].traces[0].values;
  values.assign(static_cast<std::size_t>(points), 5.0);
  for (int k = 1; k <= more; ++k) {
    pmtest::Trace& t = b.groups[0].series[0].sweeps[static_cast<std::size_t>(k)].traces[0];
    t.positionOverride = 256;  // the data part's start
    t.pointsOverride = points;
  }
  return pmtest::Build(b);
}

// Series of the given sweep counts, every sweep a trace of `points` samples of 9.
std::string Flat(const std::vector<int>& sweepsPerSeries, int points) {
  pmtest::Bundle b = pmtest::Simple(sweepsPerSeries, points);
  for (pmtest::Series& s : b.groups[0].series)
    for (pmtest::Sweep& w : s.sweeps) w.traces[0].values.assign(static_cast<std::size_t>(points), 9.0);
  return pmtest::Build(b);
}

struct Measured {
  bool ok = false;
  int entries = 0;
  std::vector<std::string> messages;
  std::uint64_t peak = 0;
};

Measured Measure(const std::function<Measured()>& load) {
  Measured o;
  o.peak = allocation_meter::During([&] { o = load(); }).peak;
  return o;
}

Measured LoadBundle(const std::string& path) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  ui.AnswerMessage(platform::IDNO);  // no retry without the last trace
  BinaryFile file;
  EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  Recording r;
  Measured o;
  o.ok = ReadRecordingFile(file, path, VudSettings{}, r).ok;
  o.entries = r.GetEntryCount();
  for (const auto& m : ui.Messages()) o.messages.push_back(m.text);
  return o;
}

}  // namespace

TEST(HekaMemory, PatchMasterFilesLoadOrAreRefusedWithinTheBound) {
  // 1.4 MB: 600 sweeps that each read the first sweep's 500000 samples
  // would take 1.2 GB; 20000 series of one one-sample sweep, 180 MB of
  // series alone in a file of 42 MB.
  const std::string shared = PatchMasterSharedTrace(500000, 600);
  const std::string manySeries = Flat(std::vector<int>(20000, 1), 1);
  const std::string fewSeries = Flat(std::vector<int>(200, 3), 100);
  // One message; reading without the last sweep would cost as much, and is not offered.
  const std::string refusal = "Error reading Patchmaster file \"cell.dat\": " + std::string(kTooCostlyReason) + ".";
  const struct {
    const char* what;
    const std::string& bytes;
    bool loads;
    int entries;
  } cases[] = {
      {"600 sweeps sharing one trace", shared, false, 0},
      {"20000 series of one short sweep", manySeries, false, 0},
      {"200 series of three 100-point sweeps", fewSeries, true, 600},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write("cell.dat", c.bytes);
    const Measured o = Measure([&] { return LoadBundle(path); });
    EXPECT_EQ(o.ok, c.loads);
    EXPECT_EQ(o.entries, c.entries);
    if (!c.loads) {
      EXPECT_EQ(o.messages, (std::vector<std::string>{refusal}));
    }
    EXPECT_LE(o.peak, Bound(c.bytes.size())) << "file of " << c.bytes.size() << " bytes";
  }
}

TEST(HekaMemory, PulseSweepsSharingOneTraceAreRefused) {
  using namespace pulsefix;
  Files f;
  std::vector<Sweep>& sweeps = f.groups[0].series[0].sweeps;
  sweeps.assign(700, Sweep{});
  sweeps[0].first.assign(350000, 3);
  Bytes b = Build(f);
  // Every sweep states the first one's samples: 0.7 MB read 700 times.
  for (const Field& field : b.counts) {
    if (std::string(field.what) == "point count") Poke(b.pul, field.offset, 4, 350000, false);
    if (std::string(field.what) == "data position") Poke(b.pul, field.offset, 4, 0, false);
  }
  TempDir dir;
  const std::string path = WriteFiles(b, dir.Path());
  const Measured o = Measure([&] {
    const Outcome loaded = LoadDat(path);
    Measured out;
    out.ok = loaded.ok;
    out.entries = loaded.rec.GetEntryCount();
    out.messages = loaded.Texts();
    return out;
  });
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.entries, 0);
  EXPECT_EQ(o.messages, std::vector<std::string>{ReadFailure("Error reading Pulse 8.65 file", "rec.dat", kTooCostlyReason)});
  EXPECT_LE(o.peak, Bound(b.dat.size() + b.pul.size() + b.pgf.size()));
}

// Every series gets its own copy of its stimulation's segments: 32767 of
// them are 1.8 MB of a .pgf file but 2.9 MB in each series that names them.
// A few such series load, paid for by the bytes of all three files (the
// .dat file alone would not pay for them); hundreds are refused, naming the
// file, before their segments are made.
TEST(HekaMemory, PulseSeriesPayForTheSegmentsOfTheirStimulation) {
  using namespace pulsefix;
  for (const int seriesCount : {6, 300}) {
    SCOPED_TRACE(seriesCount);
    Files f;
    f.stims[0].segments.assign(32767, Segment{});
    f.stims[0].segments.back().voltage = 0.04;
    f.groups[0].series.assign(static_cast<std::size_t>(seriesCount), PulSeries{});
    const Bytes b = Build(f);
    TempDir dir;
    const std::string path = WriteFiles(b, dir.Path());
    Outcome loaded;
    const std::uint64_t peak = allocation_meter::During([&] { loaded = LoadDat(path); }).peak;
    EXPECT_LE(peak, Bound(b.dat.size() + b.pul.size() + b.pgf.size()));
    if (seriesCount == 6) {
      ASSERT_TRUE(loaded.ok) << loaded.Log();
      ASSERT_EQ(loaded.rec.GetSeriesCount(), 6);
      for (int s = 0; s < 6; ++s) {
        ASSERT_EQ(loaded.rec.GetSeries(s).GetSegmentCount(), 32767);
        EXPECT_DOUBLE_EQ(loaded.rec.GetSeries(s).segments.back().V, 0.04);
      }
      continue;
    }
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.rec.GetSeriesCount(), 0);
    EXPECT_EQ(loaded.Texts(),
              std::vector<std::string>{ReadFailure("Error reading Pulse 8.65 file", "rec.dat", kTooCostlyReason)});
  }
}

TEST(HekaMemory, PatchMasterSeriesPayForTheSegmentsOfTheirStimulation) {
  for (const int seriesCount : {4, 300}) {
    SCOPED_TRACE(seriesCount);
    pmtest::Bundle b = pmtest::Simple(std::vector<int>(static_cast<std::size_t>(seriesCount), 1), 1);
    b.stimulations[0].channels[0].assign(32767, pmtest::Segment{});
    b.stimulations[0].channels[0].back().voltage = 0.04;
    const std::string bytes = pmtest::Build(b);
    TempDir dir;
    const std::string path = dir.Write("cell.dat", bytes);
    const Measured o = Measure([&] { return LoadBundle(path); });
    EXPECT_LE(o.peak, Bound(bytes.size()));
    if (seriesCount == 4) {
      EXPECT_TRUE(o.ok);
      EXPECT_EQ(o.entries, 4);
      EXPECT_TRUE(o.messages.empty());
      continue;
    }
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.messages, (std::vector<std::string>{"Error reading Patchmaster file \"cell.dat\": " +
                                                    std::string(kTooCostlyReason) + "."}));
  }
}

TEST(HekaLimits, PulseSamplingIntervalsThatAreNotFinitePositiveNumbersAreRefused) {
  for (const double interval : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                0.0, -1e-4}) {
    SCOPED_TRACE(interval);
    pulsefix::Files f;
    f.stims[0].sampleInterval = interval;
    TempDir dir;
    const std::string path = pulsefix::WriteFiles(pulsefix::Build(f), dir.Path());
    const Outcome o = LoadDat(path);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.rec.GetEntryCount(), 0);
    ASSERT_FALSE(o.messages.empty());
    const std::string& text = o.messages.back().text;
    const std::string reason =
        "\": " + IntervalReason("its sampling interval (the sample interval of its stimulus file)", interval) + ".";
    ASSERT_GE(text.size(), reason.size());
    EXPECT_EQ(text.substr(text.size() - reason.size()), reason) << text;
  }
}
