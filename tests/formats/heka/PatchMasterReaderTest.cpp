// The bundle reader on bundles the tests write: header probe, tree limits,
// trace bounds, number formats, channel mapping and the series fields.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/RecordingDump.h"
#include "formats/heka/PatchMasterFile.h"
#include "formats/heka/PatchMasterBundleProbe.h"
#include "formats/heka/PatchMasterReader.h"
#include "PatchMasterBundleBuilder.h"
#include "PatchMasterFixture.h"

namespace {

using platform::IDNO;
using platform::IDYES;

// Overwrites as many bytes as the replacement has, so within the string neither the file size nor
// a later offset moves. The bundle comes in by value and the caller's copy stays intact for the
// next case. A literal such as "DAT1" converts without its closing NUL, so bytes 4 to 7 of the
// signature keep their old content.
std::string WithBytes(std::string bytes, std::size_t at, const std::string& replacement) {
  bytes.replace(at, replacement.size(), replacement);
  return bytes;
}

// Runs the same bytes through the header reader and through the file type detection. Both must
// agree on what a bundle is, and a refusal is silent except where a case names its message.
TEST_F(PatchMasterTest, BundleHeaderProbe) {
  pmtest::Bundle good = pmtest::Simple({2});
  const std::string bytes = pmtest::Build(good);
  pmtest::Bundle twoItems = pmtest::Simple({2});
  twoItems.itemCountOverride = 2;
  pmtest::Bundle noPgf = pmtest::Simple({2});
  noPgf.withPgfItem = false;
  // The count is held at 3 so that the item count check passes and the refusal comes from the
  // absent .pgf entry alone.
  noPgf.itemCountOverride = 3;
  // The patched offsets follow the header layout: the item count lies at byte 48 and the item
  // table starts at 64 with 16 bytes per item, holding start at +0, length at +4 and extension at
  // +8. For the third item that puts the length at 64 + 32 + 4 = 100 and the extension at 104.
  // Twelve slots end at 64 + 12 x 16 = 256, where the data part of these bundles begins, so a
  // count of 13 must not lead to a read of a thirteenth slot.
  struct Case {
    const char* what;
    std::string bytes;
    bool bundle;
    const char* message;  // null: none
  } cases[] = {
      {"DAT2", bytes, true, nullptr},
      {"DAT1", WithBytes(bytes, 0, "DAT1"), true, nullptr},
      {"DAT2 without its NUL", WithBytes(bytes, 0, std::string("DAT2DAT2")), false, nullptr},
      {"DAT2 with a NUL late in the 8 bytes", WithBytes(bytes, 0, std::string("DAT2xyz\0", 8)), false, nullptr},
      {"DAT3", WithBytes(bytes, 0, "DAT3"), false, nullptr},
      {"lower case", WithBytes(bytes, 0, "dat2"), false, nullptr},
      {"2 items", pmtest::Build(twoItems), false, "Less than 3 items"},
      {"no .pgf item", pmtest::Build(noPgf), false, nullptr},
      {".pgf of length 0", pmtest::WithInt(bytes, 64 + 2 * 16 + 4, 0), false, nullptr},
      {".PGF in capitals", WithBytes(bytes, 64 + 2 * 16 + 8, ".PGF"), false, nullptr},
      {"more items than the file holds", pmtest::WithInt(bytes, 48, 1000000), false, "Could not read a bundle item"},
      {"13 items: the twelve slots are read", pmtest::WithInt(bytes, 48, 13), true, nullptr},
  };
  for (const Case& c : cases) {
    // The messages of the case before would otherwise satisfy Shown, or break the check that
    // nothing was said.
    ui.ClearRecords();
    const std::string path = dir.Write("probe.dat", c.bytes);
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    EXPECT_EQ(ReadPatchMasterBundleHeader(file), c.bundle) << c.what;
    // Uses the file that the header read has already moved through, so detection has to give its
    // answer whatever position it finds. The message checks below cover both calls together.
    EXPECT_EQ(DetectFileType(file, path, settings) == kFilePatchMaster, c.bundle) << c.what;
    if (c.message)
      EXPECT_TRUE(Shown(c.message)) << c.what << ": " << ui.MessageLog();
    else
      EXPECT_TRUE(ui.Messages().empty()) << c.what << ": " << ui.MessageLog();
  }
}

// Tries the values next to the accepted range on both sides and a negative one. Just the stimulus
// tree's level count is overridden, which is why the message has to name the .pgf part and not
// another tree.
TEST_F(PatchMasterTest, LevelCountsOutsideOneToTenAreRefused) {
  for (int levels : {0, 11, -1}) {
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple({2});
    b.pgfLevelsOverride = levels;
    ui.AnswerMessage(IDNO);  // no retry
    Loaded loaded = Load(pmtest::Build(b));
    EXPECT_FALSE(loaded.result.ok) << levels;
    EXPECT_TRUE(Shown("Error reading Patchmaster file \"cell.dat\": its stimulus tree (the .pgf part) is cut short or "
                      "damaged.\n5-Error: number of level either <= 0 or too large!\ncould not load stim tree"))
        << levels << ui.MessageLog();
  }
}

// Each sweep holds 8 two-byte samples, so sweep 0 fills bytes 256 to 271 and sweep 1 fills 272 to
// 287. A point count that reaches too far is cut to what is there, while a start outside the data
// part fails the load. The retry is offered just for starts at or behind the end, since a start in
// the header or a negative count does not mean that the data stop early.
TEST_F(PatchMasterTest, TraceBoundsInTheDataPart) {
  // Sweep 1's trace is the last in the data part, which ends at byte 256 + 32.
  struct Case {
    const char* what;
    std::int64_t points;                    // of the last trace's record
    // Left empty, the builder's own position (272) stays in the record. With 20 points from there
    // 40 bytes would be needed but 16 remain, so 8 points are read. A start at 256 + 30 leaves two
    // bytes, which is one sample.
    std::optional<std::int64_t> position;  // of the last trace (none: where it lies)
    bool ok;
    int pointsRead;
    bool retry;  // the data are short of the last sweep: reading without it is offered
  } cases[] = {
      {"ends exactly at the end", 8, std::nullopt, true, 8, false},
      {"runs past the end: shortened", 20, std::nullopt, true, 8, false},
      {"starts in the last sample", 8, 256 + 30, true, 1, false},
      {"starts at the end", 8, 256 + 32, false, 0, true},
      {"starts past the end", 8, 256 + 4000, false, 0, true},
      {"starts in the header", 8, 10, false, 0, false},
      {"negative point count", -3, std::nullopt, false, 0, false},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple({2});
    pmtest::Trace& last = b.groups[0].series[0].sweeps[1].traces[0];
    // The overrides change what the trace record claims and not the samples stored, so the data
    // part keeps its 32 bytes in every case.
    last.pointsOverride = c.points;
    last.positionOverride = c.position;
    ui.AnswerMessage(IDNO);  // no retry
    Loaded loaded = Load(pmtest::Build(b));
    // Fatal on a mismatch, because the branch below reads entry 1, which does not exist after a
    // failed load.
    ASSERT_EQ(loaded.result.ok, c.ok) << c.what << ui.MessageLog();
    if (c.ok) {
      EXPECT_EQ(loaded.recording.GetEntry(1).GetChannelNumPoints(0), c.pointsRead) << c.what;
      // Sample i of sweep k has the value 100 x k + i. A read from the trace's own start gives 100
      // first, and a read from the last sample gives 107.
      EXPECT_EQ(loaded.recording.GetEntry(1).ChannelSamples(0)[0], c.position ? 107 : 100) << c.what;
    } else {
      // One message naming the file and the fault: the offer of a retry
      // where the data are short of the last sweep, else the refusal.
      ASSERT_EQ(ui.Messages().size(), 1u) << c.what << ui.MessageLog();
      // The message counts sweeps from 1, so sweep index 1 is called sweep 2.
      const std::string fault =
          "Error reading Patchmaster file \"cell.dat\": Trace of sweep 2 lies outside the data part.";
      EXPECT_EQ(ui.Messages()[0].text,
                c.retry ? fault + "\nEvery sweep before the last one could be read. Try to read the file omitting the "
                                  "last trace?"
                        : fault)
          << c.what;
    }
  }
}

// The fault sits in the last of 2 + 3 = 5 sweeps, the one place where leaving out a single sweep
// helps. Four entries remain, and the second series shrinks from 3 to 2 with its entry count kept
// in step.
TEST_F(PatchMasterTest, TheRetryOmitsTheLastSweep) {
  pmtest::Bundle b = pmtest::Simple({2, 3});
  b.groups[0].series[1].sweeps[2].traces[0].positionOverride = 999999;
  ui.AnswerMessage(IDYES);
  Loaded loaded = Load(pmtest::Build(b));
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  EXPECT_TRUE(RetryOffered());
  EXPECT_EQ(loaded.recording.GetEntryCount(), 4);
  EXPECT_EQ(loaded.recording.GetSeriesCount(), 2);
  EXPECT_EQ(loaded.recording.GetSeries(1).entryCount, 2);
}

// A series without sweeps must not appear in the recording. {2, 1} loses the only sweep of its
// second series and keeps one series of 2 entries; {1, 0, 1} loses its last series the same way,
// and the empty one in the middle is not counted either.
TEST_F(PatchMasterTest, OmittingTheLastTraceDropsASeriesLeftEmpty) {
  struct Case {
    std::vector<int> sweeps;
    int series;   // -1: "no data"
    int entries;
  } cases[] = {{{2, 1}, 1, 2}, {{1}, -1, 0}, {{3}, 1, 2}, {{1, 0, 1}, 1, 1}};
  for (const Case& c : cases) {
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple(c.sweeps);
    const std::string path = dir.Write("omit.dat", pmtest::Build(b));
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    Recording recording;
    // The last field asks for the omission directly. The bundles are sound, so this tests the
    // omission itself without a failed read and a question before it.
    ReadRequest request{file, path, settings, recording, true};
    // Returns 1 when a recording was read and -1 when no sweep is left, in which case the
    // recording is not looked at.
    const int rc = ReadPatchMasterFile(request);
    if (c.series < 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_TRUE(Shown("no data"));
      continue;
    }
    ASSERT_EQ(rc, 1) << ui.MessageLog();
    EXPECT_EQ(recording.GetSeriesCount(), c.series);
    EXPECT_EQ(recording.GetEntryCount(), c.entries);
  }
}

// Stores the same values in both byte orders. The integer formats get values at the ends of their
// ranges, where a wrong sample width or a lost sign would show at once.
TEST_F(PatchMasterTest, NumberFormatsAndByteOrderOfTheSamples) {
  struct Case {
    int format;
    bool bigEndian;
    std::vector<double> stored;
    double scaler;
  } cases[] = {
      {0, false, {-32768, -1, 0, 1, 32767}, 1e-12},
      {0, true, {-32768, -1, 0, 1, 32767}, 1e-12},
      {1, false, {-2147483647.0, -5, 0, 7, 2147483647.0}, 1e-15},
      {1, true, {-2147483647.0, -5, 0, 7, 2147483647.0}, 1e-15},
      {2, false, {-1.5e-9, 2.25e-10, 0, 3e-12, 1e-9}, 1.0},
      {2, true, {-1.5e-9, 2.25e-10, 0, 3e-12, 1e-9}, 1.0},
      {3, false, {-0.07, 0.0123456789, 0, 1e-5, 0.05}, 1.0},
      {3, true, {-0.07, 0.0123456789, 0, 1e-5, 0.05}, 2.0},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple({1});
    // Affects the samples; the byte order of the trees has its own switch, bigEndianTrees.
    b.bigEndianData = c.bigEndian;
    pmtest::Trace& t = b.groups[0].series[0].sweeps[0].traces[0];
    t.format = c.format;
    t.values = c.stored;
    t.scaler = c.scaler;
    Loaded loaded = Load(pmtest::Build(b));
    ASSERT_TRUE(loaded.result.ok) << c.format << " " << ui.MessageLog();
    const Entry& e = loaded.recording.GetEntry(0);
    ASSERT_EQ(e.GetChannelNumPoints(0), 5);
    for (int i = 0; i < 5; ++i) {
      // The comparison is made on sample times scale, not on the raw sample, so the test does not
      // depend on how the reader splits a value between the two.
      const double want = c.stored[static_cast<std::size_t>(i)] * c.scaler;
      const double got = e.ChannelSamples(0)[static_cast<std::size_t>(i)] * e.GetChannelScale(0);
      // The relative part vanishes for a stored 0, so a floor of 7e-11 x scaler is added. For 1e-5
      // with scaler 1 the tolerance is 1e-11 + 7e-11 = 8e-11.
      EXPECT_NEAR(got, want, 1e-6 * std::fabs(want) + 1e-9 * 0.07 * c.scaler)
          << "format " << c.format << (c.bigEndian ? " big" : " little") << " value " << i;
    }
    // The series gain has to equal the scale of channel 0, also for floating-point traces, where
    // that scale need not be the scaler of the file.
    EXPECT_DOUBLE_EQ(loaded.recording.GetSeries(0).Gain, e.GetChannelScale(0));
  }
}

// Before: NaN and infinite samples of float traces loaded as 0 without a
// word. Now the load says how many, of which kind, naming the file; the
// other samples keep their values, and integer traces say nothing.
TEST_F(PatchMasterTest, FloatSamplesThatAreNotFiniteAreReadAsZeroAndSaid) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int format;
    std::vector<double> stored;
    std::vector<std::string> said;
  } cases[] = {
      {2, {-1.5e-9, nan, inf, 1e-9, -inf},
       {"\"cell.dat\": 3 samples are not finite numbers (1 NaN, 1 +inf, 1 -inf); they were read as 0."}},
      {3, {-1.5e-9, nan, 0, 1e-9, 0}, {"\"cell.dat\": 1 sample is not a finite number (1 NaN); it was read as 0."}},
      {3, {-1.5e-9, 0, 0, 1e-9, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple({1});
    pmtest::Trace& t = b.groups[0].series[0].sweeps[0].traces[0];
    t.format = c.format;
    t.values = c.stored;
    t.scaler = 1.0;
    Loaded loaded = Load(pmtest::Build(b));
    ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
    // Comparing the whole list also catches extra messages, and for the trace of finite samples it
    // demands an empty list.
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    EXPECT_EQ(texts, c.said);
    const Entry& e = loaded.recording.GetEntry(0);
    // One list serves all cases because they differ just at indexes 1, 2 and 4, where a non-finite
    // sample and a stored 0 must both come out as 0. The finite neighbours show that an infinity
    // did not spoil the scale of the trace.
    const std::vector<double> want = {-1.5e-9, 0, 0, 1e-9, 0};
    for (int i = 0; i < 5; ++i)
      EXPECT_NEAR(e.ChannelSamples(0)[static_cast<std::size_t>(i)] * e.GetChannelScale(0), want[i], 1e-15) << i;
  }
}

TEST_F(PatchMasterTest, AnUnknownNumberFormatIsRefused) {
  pmtest::Bundle b = pmtest::Simple({1});
  std::string bytes = pmtest::Build(b);
  // Build has to run first, as the mark is an offset into the bytes it lays out. The value 7 lies
  // outside the formats 0 to 3 that the samples test loads.
  bytes[b.marks["format"][0]] = 7;
  ui.AnswerMessage(IDNO);
  Loaded loaded = Load(bytes);
  EXPECT_FALSE(loaded.result.ok);
  // The only sweep: no retry could read anything.
  EXPECT_TRUE(Shown("Error reading Patchmaster file \"cell.dat\": Unknown data format 7 of a trace of sweep 1."))
      << ui.MessageLog();
}

// Three traces are written in both rounds. Without leak sweeps traces 0 and 1 become the channels
// and trace 2 is left out; with them trace 1 becomes the leak of channel 0 and trace 2 moves up to
// channel 1. The first samples 10 and 20 tell which trace was taken.
TEST_F(PatchMasterTest, LeakSweepsDecideWhichTraceIsTheSecondChannel) {
  for (int leak : {0, 1}) {
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple({1}, 4);
    b.stimulations[0].leakSweeps = leak;
    auto& traces = b.groups[0].series[0].sweeps[0].traces;
    pmtest::Trace second;
    second.values = {10, 11, 12, 13};
    second.scaler = leak ? 1e-12 : 1e-3;  // with leak sweeps: channel 0's leak
    pmtest::Trace third;
    third.values = {20, 21, 22, 23};
    third.scaler = 1e-3;
    traces.push_back(second);
    traces.push_back(third);
    Loaded loaded = Load(pmtest::Build(b));
    ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
    const Entry& e = loaded.recording.GetEntry(0);
    ASSERT_EQ(e.GetChannelCount(), 2);
    EXPECT_EQ(loaded.recording.GetSeries(0).channelCount, 2);
    EXPECT_EQ(e.ChannelHasLeak(0), leak == 1);
    EXPECT_FALSE(e.ChannelHasLeak(1));
    EXPECT_EQ(e.ChannelSamples(1)[0], leak ? 20 : 10);
    EXPECT_DOUBLE_EQ(e.GetChannelScale(1), 1e-3) << "channel 1 keeps its own trace's scaler";
    EXPECT_DOUBLE_EQ(e.GetChannelScale(0), 1e-12);
    // The fourth sample of trace 1 shows that the leak was filled from that trace over its whole
    // length.
    if (leak) EXPECT_EQ(e.ChannelLeak(0)[3], 13);
    // The series keeps the leak count of its stimulation, and it must match whether the entries
    // carry a leak.
    EXPECT_EQ(loaded.recording.GetSeries(0).seriesWord, leak);
  }
}

TEST_F(PatchMasterTest, SeriesFieldsSegmentsAndEntryTimes) {
  pmtest::Bundle b = pmtest::Simple({5});
  // The series of the second group follows the five sweeps of the first, so its entries are 5 and
  // 6.
  b.groups.push_back(pmtest::Simple({2}).groups[0]);
  // Stimulation numbers count from 1, so 2 means stimulations[1], the one named "other".
  b.groups[1].series[0].sweeps[0].stimulation = 2;
  b.groups[1].series[0].sweeps[1].stimulation = 2;
  b.groups[0].series[0].sweeps[0].traces[0].averageCount = 4;
  // This reference is valid until the push_back of the second stimulation below, which may move
  // the vector's elements. Every change through st has to stay above that line.
  pmtest::Stimulation& st = b.stimulations[0];
  st.name = "IV steps";
  st.sampleInterval = 2e-5;
  st.sweepInterval = 3.5;
  // The values of a segment are increment mode, voltage, voltage factor, voltage increment,
  // duration and duration factor. The second channel has a segment at 9 V, which must not turn up
  // among the three segments of the series.
  st.channels = {{{0, 0, 1, 0, 0.01, 1}, {1, -0.02, 1, 0.01, 0.05, 1}, {0, -0.06, 1.5, 0.002, 0.02, 2}},
                 {{0, 9, 1, 0, 1, 1}}};
  pmtest::Stimulation other;
  other.name = "other";
  b.stimulations.push_back(other);
  Loaded loaded = Load(pmtest::Build(b));
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  const Recording& r = loaded.recording;
  ASSERT_EQ(r.GetSeriesCount(), 2) << "series are counted over all groups";
  const Series& s = r.GetSeries(0);
  EXPECT_EQ(s.firstEntry, 0);
  EXPECT_EQ(s.entryCount, 5);
  EXPECT_EQ(s.NumAveraged, 4);
  EXPECT_DOUBLE_EQ(s.SampleTime, 2e-5);
  EXPECT_DOUBLE_EQ(s.StimInterval, 3.5);
  EXPECT_DOUBLE_EQ(s.Gain, 1e-12);
  EXPECT_EQ(s.itemText.useDefault, 0);
  EXPECT_EQ(s.itemText.countUp, 1);
  EXPECT_EQ(s.itemText.text, "IV steps");
  ASSERT_EQ(s.GetSegmentCount(), 3) << "the segments of channel 0";
  EXPECT_DOUBLE_EQ(s.segments[0].T, 0.01);
  // Increment mode 1 in a series of 5 sweeps: -0.02 + 4 x 0.01, stepping down.
  EXPECT_NEAR(s.segments[1].V, 0.02, 1e-15);
  // The increment changes sign together with the start value, so the sweeps still cover the same
  // steps: 0.02 - 4 x 0.01 = -0.02 in the last one.
  EXPECT_NEAR(s.segments[1].DV, -0.01, 1e-15);
  EXPECT_DOUBLE_EQ(s.segments[2].V, -0.06);
  EXPECT_DOUBLE_EQ(s.segments[2].DV, 0.002);
  EXPECT_DOUBLE_EQ(s.segments[2].FV, 1.5);
  EXPECT_DOUBLE_EQ(s.segments[2].FT, 2.0);
  EXPECT_EQ(s.segments[2].DT, 0.0);
  EXPECT_EQ(r.GetSeries(1).firstEntry, 5);
  EXPECT_EQ(r.GetSeries(1).itemText.text, "other");
  // The sweeps are 10 s apart, so entry 3 of the first series lies at 30.
  EXPECT_DOUBLE_EQ(r.GetEntry(3).time, 30.0);
  // Entry 6 is the second sweep of the second group, whose samples start at 100 x 1. Any other
  // entry in its place, except entry 1, would start with a different value.
  EXPECT_EQ(r.GetEntry(6).ChannelSamples(0)[0], 100);
}

// A number below 1 is not fatal: the sweep is kept, the first stimulation stands in for it, and
// one alert tells the user.
TEST_F(PatchMasterTest, StimulationNumberZeroUsesTheFirstStimulation) {
  pmtest::Bundle b = pmtest::Simple({2});
  b.groups[0].series[0].sweeps[1].stimulation = 0;
  Loaded loaded = Load(pmtest::Build(b));
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text,
            "\"cell.dat\": Stimulation number < 1 in 1 sweep of series 1: stimulation 1 was used for it.");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_EQ(loaded.recording.GetEntryCount(), 2);
}

// Every sweep was checked several times, each check with its alert: now
// one alert counts the sweeps.
TEST_F(PatchMasterTest, ManySweepsWithStimulationZeroGiveOneAlert) {
  // Series 1 and 3 get the number 0, which makes 2 + 600 = 602 affected sweeps of 603. The series
  // between them keeps its number, so the alert has to list series rather than give a range.
  pmtest::Bundle b = pmtest::Simple({2, 1, 600}, 1);
  for (int s : {0, 1, 2})
    for (pmtest::Sweep& w : b.groups[0].series[static_cast<std::size_t>(s)].sweeps) {
      w.traces[0].values = {5.0};
      if (s != 1) w.stimulation = 0;
    }
  Loaded loaded = Load(pmtest::Build(b));
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text,
            "\"cell.dat\": Stimulation number < 1 in 602 sweeps of series 1 and 3: stimulation 1 was used for them.");
  EXPECT_EQ(loaded.recording.GetEntryCount(), 603);
  // The third series has no sweep with a usable number, so its text must come from the first
  // stimulation.
  EXPECT_EQ(loaded.recording.GetSeries(2).itemText.text, "stim");
}

TEST_F(PatchMasterTest, ABigEndianTreeReadsLikeALittleEndianOne) {
  pmtest::Bundle little = pmtest::Simple({3, 2});
  little.stimulations[0].channels = {{{1, -0.02, 1, 0.01, 0.05, 1}}};
  // Copied after the segment was set, so the two bundles differ in the byte order of their trees
  // and in nothing else.
  pmtest::Bundle big = little;
  big.bigEndianTrees = true;
  Loaded a = Load(pmtest::Build(little), "little.dat");
  Loaded b = Load(pmtest::Build(big), "big.dat");
  ASSERT_TRUE(a.result.ok && b.result.ok) << ui.MessageLog();
  // The files have different names, so this also relies on the dump text holding no file name.
  EXPECT_EQ(DumpRecording(a.recording), DumpRecording(b.recording));
  // Compares the segments as values, independent of how the dump prints them.
  EXPECT_EQ(a.recording.GetSeries(0).segments, b.recording.GetSeries(0).segments);
}

}  // namespace

// The trace records name their unit; the recording takes that of its first
// channel as recorded first, with "A" for a unit that is neither A nor V.
TEST_F(PatchMasterTest, FirstTracesUnitLabelsTheRecording) {
  const struct {
    std::vector<std::string> units;  // of the traces of every sweep
    const char* unitText;
  } cases[] = {
      {{"V"}, "V"}, {{"A"}, "A"}, {{""}, "A"}, {{"degC"}, "A"}, {{"A", "V"}, "A"}, {{"V", "A"}, "V"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units.front() + " of " + std::to_string(c.units.size()));
    pmtest::Bundle b = pmtest::Simple({2, 1});
    for (auto& series : b.groups[0].series)
      for (auto& sweep : series.sweeps) {
        // A copy, not a reference, because clear() destroys the trace it is taken from. The traces
        // put back differ from it in their unit alone.
        pmtest::Trace first = sweep.traces[0];
        sweep.traces.clear();
        for (const std::string& unit : c.units) {
          first.unit = unit;
          sweep.traces.push_back(first);
        }
      }
    Loaded loaded = Load(pmtest::Build(b));
    ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
    EXPECT_EQ(loaded.recording.header.GetUnitText(), c.unitText);
  }
}

// Sweeps of eight traces: "Channel read from ABF files" reaches each of
// them (counted without the leak trace), 1 keeps the first two channels,
// and the traces left out are named once.
TEST_F(PatchMasterTest, EveryTraceOfASweepCanBeLoaded) {
  // The count in the note leaves out the leak trace, so the same text with 8 is expected for
  // sweeps of 9 traces.
  const std::string note =
      "\"cell.dat\": The sweeps of this file hold up to 8 traces, more than are loaded. \"Channel read from ABF files\" in the "
      "General Settings chooses the trace to load (1: the first two).";
  for (int leak : {0, 1}) {
    pmtest::Bundle b = pmtest::Simple({2}, 4);
    b.stimulations[0].leakSweeps = leak;
    const int traceCount = leak ? 9 : 8;  // with leak sweeps trace 1 is the leak of trace 0
    for (auto& sweep : b.groups[0].series[0].sweeps) {
      const pmtest::Trace first = sweep.traces[0];
      sweep.traces.clear();
      for (int t = 0; t < traceCount; ++t) {
        pmtest::Trace trace = first;
        // Makes each sample name its origin: sample 1 of sweep k and trace t is 100 x k + 1 + 1000
        // x t, so 4101 comes from trace 4 of sweep 1.
        for (double& v : trace.values) v += 1000 * t;
        // Odd traces are voltages, but a leak trace has to keep the unit and scaler of trace 0,
        // whose leak it is. The checks below can still go by odd or even, since trace 1 is not
        // loaded as a channel when there are leak sweeps.
        const bool volts = t % 2 == 1 && !(leak && t == 1);
        trace.unit = volts ? "V" : "A";
        trace.scaler = volts ? 1e-4 : 1e-12;
        sweep.traces.push_back(trace);
      }
    }
    const std::string bytes = pmtest::Build(b);
    // channel setting: the traces loaded as channels 0 and 1 (-1: none)
    const struct {
      int channel;
      int trace0, trace1;
    } cases[] = {
        {1, 0, leak ? 2 : 1}, {2, leak ? 2 : 1, -1}, {5, leak ? 5 : 4, -1}, {8, leak ? 8 : 7, -1}, {9, 0, leak ? 2 : 1},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE("leak " + std::to_string(leak) + ", channel " + std::to_string(c.channel));
      ui.ClearRecords();
      // The fixture's settings are used by Load and outlive the loop pass, so each case sets its
      // own value.
      settings.AbfChannel = c.channel;
      Loaded loaded = Load(bytes);
      ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
      ASSERT_EQ(loaded.recording.GetEntryCount(), 2);
      for (int k = 0; k < 2; ++k) {
        const Entry& e = loaded.recording.GetEntry(k);
        ASSERT_EQ(e.GetChannelCount(), c.trace1 < 0 ? 1 : 2);
        EXPECT_EQ(e.ChannelSamples(0)[1], 100 * k + 1 + 1000 * c.trace0);
        EXPECT_DOUBLE_EQ(e.GetChannelScale(0), c.trace0 % 2 ? 1e-4 : 1e-12);
        // The leak belongs to trace 0 and must not be attached to another trace that was chosen as
        // channel 0.
        EXPECT_EQ(e.ChannelHasLeak(0), leak == 1 && c.trace0 == 0);
        if (c.trace1 >= 0) EXPECT_EQ(e.ChannelSamples(1)[1], 100 * k + 1 + 1000 * c.trace1);
      }
      EXPECT_EQ(loaded.recording.header.GetUnitText(), c.trace0 % 2 ? "V" : "A");
      EXPECT_EQ(CountShown(note), 1) << ui.MessageLog();
      // Both sweeps leave traces out, yet the note has to come once per load and alone.
      EXPECT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    }
  }
  // Sweeps of two traces load whole, without a note.
  ui.ClearRecords();
  // The loop ends with the setting at 9, so it is put back before the plain case.
  settings.AbfChannel = 1;
  pmtest::Bundle two = pmtest::Simple({1}, 4);
  // push_back may be given an element of its own vector: the library keeps the value intact even
  // when the storage grows.
  two.groups[0].series[0].sweeps[0].traces.push_back(two.groups[0].series[0].sweeps[0].traces[0]);
  ASSERT_TRUE(Load(pmtest::Build(two)).result.ok);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}
