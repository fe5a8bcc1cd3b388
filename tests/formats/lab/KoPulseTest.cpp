// The lab acquisition format: the records, the range warnings, the mapping
// into the recording, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/recording/Recording.h"
#include "formats/Dispatch.h"
#include "formats/lab/KoFile.h"
#include "formats/lab/KoPulseProbe.h"
#include "formats/lab/KoPulseReader.h"
#include "formats/lab/ListObject.h"
#include "KoFileBuilder.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/AllocationMeter.h"
#include "support/TempDir.h"
#include "support/ReadFailure.h"

namespace {

using platform::IDNO;
using platform::IDYES;

// Feeds built or damaged byte strings to the KoPulse reader and checks both what ends up in the
// recording and what the user was told. Load writes the bytes to a file and takes the full way
// through ReadRecordingFile; ReadRecords stops at the raw records, for fields the mapping would
// hide. The scripted backend takes the user's place: it keeps the messages shown and gives the
// answer a test has queued. A test that judges messages inside a loop clears the records first, or
// it would see those of earlier loads. The settings belong to the fixture and persist between the
// loads of one test.
class KoPulseTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  // Declared after ui, so it is built on a live backend and destroyed before it.
  platform::ScopedBackend guard{ui};
  TempDir dir;
  VudSettings settings;

  // Keeps the recording beside the result, so that a test can also check that a refused file left
  // nothing in it.
  struct Loaded {
    LoadResult result;
    Recording recording;
  };

  // The name is fixed because the expected messages quote "cell.ko".
  Loaded Load(const std::string& bytes) {
    const std::string path = dir.Write("cell.ko", bytes);
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    Loaded loaded;
    loaded.result = ReadRecordingFile(file, path, settings, loaded.recording);
    return loaded;
  }
  // Takes a non-const File because Build refills its marks.
  Loaded Load(kotest::File& f) { return Load(kotest::Build(f)); }

  // The records as read, without the mapping.
  bool ReadRecords(const std::string& bytes, lab::KoFile& ko) {
    const std::string path = dir.Write("records.ko", bytes);
    BinaryFile file;
    EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    int version = 0;
    return ko.ReadFromFile(file, version);
  }

  // Whether the reader's own words reached the user: as a notice naming
  // the file, or joined into the one message of a refusal (its reason, or a
  // line of its own, after their caption where that says more).
  bool Said(const std::string& text) const {
    for (const auto& m : ui.Messages()) {
      std::size_t start = 0;
      // The <= lets an empty text count as one empty line. On the last line find gives npos, which
      // min clamps to the size, so start ends at size + 1 and the loop stops.
      while (start <= m.text.size()) {
        const std::size_t end = std::min(m.text.find('\n', start), m.text.size());
        const std::string line = m.text.substr(start, end - start);
        // A refusal such as: Error reading KoPulse file "cell.ko": Bytes per point not 2 in
        // Sweep::ReadFromFile. matches through the second tail. The leading ": " keeps a text from
        // matching when it is merely the end of a longer sentence.
        for (const std::string& tail : {": " + text, ": " + text + "."})
          if (line == text || (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0))
            return true;
        start = end + 1;
      }
    }
    return false;
  }
  // Stricter than Said: the whole message has to equal the text, caption and file name included.
  bool Shown(const std::string& text) const {
    const auto& m = ui.Messages();
    return std::any_of(m.begin(), m.end(), [&](const auto& s) { return s.text == text; });
  }
};

// Patches a copy, so one built file serves many corruptions. The value goes in with the machine's
// byte order, as Writer::Put does, and the length stays the same; four bytes must exist from `at`
// on.
std::string WithInt(std::string bytes, std::size_t at, std::int32_t value) {
  std::memcpy(&bytes[at], &value, 4);
  return bytes;
}

// Append consumes its argument by move. The chain named empty is first the target and then the
// source, so the final count of 3 also shows that a chain filled by Append can itself be appended.
TEST(ListObject, AppendCountAndLast) {
  lab::ListObject<int> a, b, empty;
  a.Add(1);
  a.Add(2);
  b.Add(3);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.Last(), nullptr);
  a.Append(lab::ListObject<int>{});
  EXPECT_EQ(a.Count(), 2) << "appending the empty chain leaves the chain as it was";
  EXPECT_EQ(*a.Last(), 2);
  empty.Append(std::move(b));
  EXPECT_EQ(empty.Count(), 1) << "appending to the empty chain gives the appended chain";
  EXPECT_EQ(*empty.Last(), 3);
  a.Append(std::move(empty));
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(*a.Last(), 3);
}

// The explicit lengths keep the embedded zeros, which would otherwise end the literal. They set
// the boundary: 9 bytes with the right magic fail, 10 pass. The misspelt cases are 10 bytes long,
// so only their spelling can fail them.
TEST_F(KoPulseTest, TheProbe) {
  struct Case {
    std::string bytes;
    bool ko;
  } cases[] = {
      {std::string("KoPulse\0\0", 9), false},
      {std::string("KoPulse\0\0\0", 10), true},
      {"KoPulse", false},
      {"koPulse---", false},
      {"KoPulsE---", false},
      {"XoPulse---", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Write("probe.ko", c.bytes);
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
    EXPECT_EQ(IsKoPulseFile(file), c.ko) << c.bytes;
  }
  // Companion .pul and .pgf files of an older HEKA recording beside it do
  // not matter: the magic is probed first.
  kotest::File f;
  // Named .dat rather than .ko, so the detection below has to go by content.
  const std::string path = dir.Write("full.dat", kotest::Build(f));
  std::string pgf(64, '\0');
  pgf[20] = 7;
  dir.Write("full.pgf", pgf);
  dir.Write("full.pul", std::string(64, '\0'));
  BinaryFile file;
  ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  EXPECT_EQ(DetectFileType(file, path, settings), kFileKoPulse);
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(KoPulseTest, VersionsSelectTheOptionalBlocks) {
  for (int version : {1, 2, 3, 4}) {
    ui.ClearRecords();
    kotest::File f;
    f.version = version;
    kotest::Series& s = f.series[0];
    // Both places for gap-free parameters are filled for each version, and the builder writes just
    // one. With different list lengths the counts tell which block was read: one in the sweep for
    // version 1, two in the series from version 2 on.
    s.gapFreeFlag = 1;
    s.gapFree = {kotest::SomeGapFreeParams(1), kotest::SomeGapFreeParams(2)};
    s.sweeps[0].gapFreeFlag = 1;
    s.sweeps[0].gapFree = {kotest::SomeGapFreeParams(7)};
    s.stimulation.segments[0].tableLength = 3;
    s.stimulation.segments[0].table = {0.5, 1.5, 2.5};
    lab::KoFile ko;
    ASSERT_TRUE(ReadRecords(kotest::Build(f), ko)) << version << ui.MessageLog();
    const lab::KoSeries& series = ko.series[0];
    const lab::Sweep& sweep = series.sweeps[0];
    EXPECT_EQ(sweep.gapFree.Count(), version < 2 ? 1 : 0) << version;
    EXPECT_EQ(series.gapFree.Count(), version > 1 ? 2 : 0) << version;
    if (version > 1) EXPECT_EQ(series.gapFree[1], kotest::SomeGapFreeParams(2));
    if (version < 2) EXPECT_EQ(sweep.gapFree[0].text, "gap 7");
    const auto& segment = series.stimulation.segments[0];
    EXPECT_EQ(segment.table, version > 2 ? std::vector<double>({0.5, 1.5, 2.5}) : std::vector<double>{}) << version;
    EXPECT_EQ(sweep.data[0], std::vector<std::int16_t>({1, 2, 3}));
    // These lie behind the optional blocks, the trailer at the very end, so they come out right
    // only if the reader consumed exactly the blocks its version has.
    EXPECT_EQ(ko.text1, "first text");
    EXPECT_EQ(ko.trailer[99], 99);
  }
}

TEST_F(KoPulseTest, AVersionTwoFileNeverCarriesSegmentTables) {
  kotest::File f;
  f.version = 2;
  // Taken at its word this length would swallow 8000 bytes of the fields that follow, and the load
  // would fail.
  f.series[0].stimulation.segments[0].tableLength = 1000;  // no table follows
  Loaded loaded = Load(f);
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  EXPECT_EQ(loaded.recording.GetSeries(0).GetSegmentCount(), 1);
}

TEST_F(KoPulseTest, TheRecordingTakesSeriesSweepsAndSegments) {
  kotest::File f;
  f.series.resize(2);
  kotest::Series& a = f.series[0];
  a.channels = 2;
  a.label = "cell 3";
  a.numberAveraged = 4;
  a.amplifierValue = 17;
  a.stimulation.name = "IV";
  a.stimulation.sampleInterval = 0.05;
  a.stimulation.value2 = 2.5;
  a.stimulation.value5 = -0.1;
  // The order is type, holding flag, voltage, duration, voltage factor and increment, duration
  // factor and increment. The second segment thus starts at -60 mV for 50 ms and changes by a
  // factor of 1.2 and 10 mV, and by 2 ms in duration.
  a.stimulation.segments = {{0, 0, -80, 10, 1, 0, 1, 0}, {4, 0, -60, 50, 1.2, 10, 1, 2}, {5, 1, 20, 5, 1, 0, 2, 0},
                            {1, 0, 0, 1, 1, 0, 1, 0}};
  a.sweeps.assign(3, kotest::Sweep{});
  for (int i = 0; i < 3; ++i) {
    // The value depends on both sweep and channel, so a mix-up of either shows: sweep 2 holds 20
    // in the first channel and -10 in the second.
    a.sweeps[i].data = {{std::int16_t(10 * i), 1}, {std::int16_t(-5 * i), 2}};
    a.sweeps[i].time.second = static_cast<std::uint16_t>(10 * i);
  }
  a.sweeps[0].membraneCapacitance = 12.5;
  kotest::Series& b = f.series[1];
  b.sweeps.assign(4, kotest::Sweep{});
  // One minute after the first sweep of series a. This is the fourth sweep behind the three of a,
  // hence entry 6 with time 60.
  b.sweeps[3].time.minute = 31;
  Loaded loaded = Load(f);
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  EXPECT_EQ(loaded.result.sourceFormat, kSourceLabFormat);
  const Recording& r = loaded.recording;
  ASSERT_EQ(r.GetSeriesCount(), 2);
  ASSERT_EQ(r.GetEntryCount(), 7);
  const Series& s = r.GetSeries(0);
  // Entries are numbered through the whole file: series 0 owns 0 to 2 and series 1 owns 3 to 6.
  EXPECT_EQ(s.firstEntry, 0);
  EXPECT_EQ(s.entryCount, 3);
  EXPECT_EQ(r.GetSeries(1).firstEntry, 3);
  EXPECT_EQ(r.GetSeries(1).entryCount, 4);
  EXPECT_EQ(s.channelCount, 2);
  // The file holds mV and ms, the recording V and s: -70 becomes -0.07 here, and the sample
  // interval of 0.05 becomes 5e-5. The interval between stimulations is taken over unscaled.
  EXPECT_DOUBLE_EQ(s.VHold, -0.07);
  EXPECT_DOUBLE_EQ(s.Filter, 2000);
  EXPECT_DOUBLE_EQ(s.StimInterval, 2.5);
  EXPECT_DOUBLE_EQ(s.SampleTime, 5e-5);
  EXPECT_DOUBLE_EQ(s.Gain, 1e-12);
  EXPECT_DOUBLE_EQ(s.P4Hold, -0.1);
  EXPECT_EQ(s.NumAveraged, 4);
  EXPECT_EQ(s.GetComment(), "cell 3");
  // Stimulation name and series label are joined with a colon; without a label, as in the second
  // series, the name stands alone.
  EXPECT_EQ(s.itemText.text, "IV: cell 3");
  EXPECT_EQ(r.GetSeries(1).itemText.text, "IV");
  // The amplifier value changes its sign on the way into the recording.
  EXPECT_DOUBLE_EQ(s.amplifierValue1, -17);
  EXPECT_FLOAT_EQ(s.GetMembraneCapacitance(), 12.5f);
  ASSERT_EQ(s.GetSegmentCount(), 4);
  EXPECT_DOUBLE_EQ(s.segments[0].V, -0.08);
  EXPECT_DOUBLE_EQ(s.segments[1].T, 0.05);
  EXPECT_DOUBLE_EQ(s.segments[1].DV, 0.01);
  EXPECT_DOUBLE_EQ(s.segments[1].DT, 0.002);
  EXPECT_DOUBLE_EQ(s.segments[1].FV, 1.2);
  EXPECT_EQ(s.segments[1].type, 3) << "type 4 is stored as 3";
  EXPECT_EQ(s.segments[2].type, 3) << "type 5 is stored as 3";
  EXPECT_DOUBLE_EQ(s.segments[2].V, -0.07) << "the holding flag takes the holding potential";
  EXPECT_DOUBLE_EQ(s.segments[2].FT, 2);
  EXPECT_EQ(s.segments[3].type, 1);
  const Entry& e = r.GetEntry(2);
  ASSERT_EQ(e.GetChannelCount(), 2);
  EXPECT_EQ(e.ChannelSamples(0)[0], 20);
  EXPECT_EQ(e.ChannelSamples(1)[0], -10);
  EXPECT_DOUBLE_EQ(e.GetChannelScale(1), 1e-3);
  EXPECT_DOUBLE_EQ(e.time, 20);
  EXPECT_DOUBLE_EQ(r.GetEntry(0).time, 0);
  EXPECT_DOUBLE_EQ(r.GetEntry(6).time, 60) << "times count from the file's first sweep";
  EXPECT_FALSE(e.ChannelHasLeak(0));
}

// The setting counts channels from 0 and picks whose scale becomes the series gain. With two
// channels, 1 gives the second scale, 1e-3; 5 and -1 name no channel and fall back to the first.
TEST_F(KoPulseTest, TheScaleChannelOfTheSettings) {
  struct Case {
    int setting;
    double gain;
  } cases[] = {{0, 1e-12}, {1, 1e-3}, {5, 1e-12}, {-1, 1e-12}};
  for (const Case& c : cases) {
    kotest::File f;
    f.series[0].channels = 2;
    f.series[0].sweeps[0].data = {{1}, {2}};
    settings.KoChannel1 = c.setting;
    Loaded loaded = Load(f);
    ASSERT_TRUE(loaded.result.ok);
    EXPECT_DOUBLE_EQ(loaded.recording.GetSeries(0).Gain, c.gain) << c.setting;
  }
}

// Polarity 0 and 1 negate the samples, 2 and 3 keep them. The last two rows set the leak count
// against the blocks in the file: a count without blocks gives leak traces of zeros, and blocks
// without a count are read past but not taken over.
TEST_F(KoPulseTest, PolarityAndLeakTraces) {
  struct Case {
    int polarity;
    int leakCount;
    bool leakBlocks;
    int sign;
  } cases[] = {{0, 0, false, -1}, {1, 0, false, -1}, {2, 0, false, 1}, {3, 0, false, 1},
               {1, 2, true, -1},  {2, 2, true, 1},   {2, 2, false, 1}, {2, 0, true, 1}};
  for (const Case& c : cases) {
    kotest::File f;
    kotest::Series& s = f.series[0];
    s.channels = 2;
    s.polarity = c.polarity;
    s.stimulation.leakCount = c.leakCount;
    // Negating -32768 gives 32768, which no longer fits 16 bits, so the recording's samples have
    // to be wider than the file's.
    s.sweeps[0].data = {{5, -7, -32768}, {9, 8, 7}};
    if (c.leakBlocks) s.sweeps[0].leak = {{1, 2, 3}, {4, 5, 6}};
    Loaded loaded = Load(f);
    ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
    const Entry& e = loaded.recording.GetEntry(0);
    EXPECT_EQ(e.ChannelSamples(0)[0], 5 * c.sign) << c.polarity;
    EXPECT_EQ(e.ChannelSamples(0)[2], -32768 * c.sign) << c.polarity;
    EXPECT_EQ(e.ChannelSamples(1)[1], 8 * c.sign) << c.polarity;
    const bool leak = c.leakCount > 0;
    EXPECT_EQ(loaded.recording.GetSeries(0).seriesWord, leak ? 1 : 0);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(e.ChannelHasLeak(ch), leak) << "every channel carries a leak trace";
    // The leak trace is negated together with the samples: 6 becomes -6 for polarity 1.
    if (leak) EXPECT_EQ(e.ChannelLeak(1)[2], c.leakBlocks ? 6 * c.sign : 0);
  }
}

// The label is in the file either way; only the series' gap-free flag decides whether it becomes
// the entry's text or the entry keeps its default. The builder's default version is above 1, so
// the flag of the series counts, not that of the sweep.
TEST_F(KoPulseTest, SweepLabelsNameTheEntriesOfGapFreeSeries) {
  for (int flag : {0, 1}) {
    kotest::File f;
    f.series[0].gapFreeFlag = flag;
    f.series[0].sweeps[0].label = "spont 1";
    Loaded loaded = Load(f);
    ASSERT_TRUE(loaded.result.ok);
    const ItemTextRecord& text = loaded.recording.GetEntry(0).itemText;
    EXPECT_EQ(text.text, flag ? "spont 1" : "");
    EXPECT_EQ(text.useDefault, flag ? 0 : 1);
  }
}

TEST_F(KoPulseTest, TimesAcrossMidnightUseTheDate) {
  kotest::File f;
  f.series[0].sweeps.assign(2, kotest::Sweep{});
  // From 23:59:59 on the last day of a year to 00:00:01 on the first day of the next are 2
  // seconds, with year, month, day and hour all changing.
  f.series[0].sweeps[0].time = {2021, 12, 5, 31, 23, 59, 59, 0};
  f.series[0].sweeps[1].time = {2022, 1, 6, 1, 0, 0, 1, 0};
  Loaded loaded = Load(f);
  ASSERT_TRUE(loaded.result.ok);
  EXPECT_DOUBLE_EQ(loaded.recording.GetEntry(1).time, 2.0);
  EXPECT_DOUBLE_EQ(lab::SecondsBetweenTimes({2020, 2, 0, 28, 12, 0, 0, 0}, {2020, 3, 0, 1, 12, 0, 0, 500}),
                   2 * 86400 + 0.5)
      << "2020 is a leap year";
}

TEST_F(KoPulseTest, TheSixthTimeFieldIsTheMinute) {
  std::string bytes;
  // The fifth word is 10 and the sixth 11, so a reader taking the wrong one as the minute gets a
  // different time. The milliseconds come fourth, ahead of the minute and the second.
  for (std::uint16_t v : {14, 2, 9, 250, 10, 11, 5, 30, 2020}) bytes.append(reinterpret_cast<char*>(&v), 2);
  const std::string path = dir.Write("time.bin", bytes);
  BinaryFile file;
  ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  lab::SystemTime t;
  ASSERT_TRUE(lab::ReadSystemTime(t, file));
  EXPECT_EQ(t, (lab::SystemTime{2020, 5, 2, 14, 9, 11, 30, 250}));
  // Leaves 17 of the 18 bytes, one too few for nine words.
  file.Seek(1);
  EXPECT_FALSE(lab::ReadSystemTime(t, file));
}

// A count of -1 lies inside the range that passes without a question, yet is refused with an alert
// of its own; 0 is a valid count and gives a series without segments.
TEST_F(KoPulseTest, NumberOfSegments) {
  struct Case {
    std::int32_t count;
    int written;
    bool ok;
    bool alert;
  } cases[] = {{-1, 0, false, true}, {0, 0, true, false}, {2, 2, true, false}};
  for (const Case& c : cases) {
    ui.ClearRecords();
    kotest::File f;
    f.series[0].stimulation.numberOfSegments = c.count;
    f.series[0].stimulation.segments.assign(static_cast<std::size_t>(c.written), kotest::Segment{});
    Loaded loaded = Load(f);
    EXPECT_EQ(loaded.result.ok, c.ok) << c.count;
    EXPECT_EQ(Said("ERROR IN STIMSEGEMNTS in KoStimulation::ReadFromFile"), c.alert) << c.count;
    if (c.ok) EXPECT_EQ(loaded.recording.GetSeries(0).GetSegmentCount(), c.count);
    EXPECT_EQ(ui.UnscriptedCount(), 0) << "-1 .. 10000 passes without a question";
  }
}

TEST_F(KoPulseTest, RangeWarnings) {
  struct Case {
    double sampleInterval;
    std::int32_t numberSweeps;
    std::optional<int> answer;  // none: no question expected
    bool ok;
  } cases[] = {
      // An interval of 0 passes the range check but is no usable interval.
      {100000, 1, std::nullopt, true}, {0, 100000, std::nullopt, false}, {100000.5, 1, IDNO, false},
      {100000.5, 1, IDYES, true},      {-0.1, 1, IDNO, false},          {0.1, 123456, IDNO, false},
      {0.1, -1, IDYES, true},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    kotest::File f;
    f.series[0].stimulation.sampleInterval = c.sampleInterval;
    f.series[0].stimulation.numberSweeps = c.numberSweeps;
    if (c.answer) ui.AnswerMessage(*c.answer);
    Loaded loaded = Load(f);
    EXPECT_EQ(loaded.result.ok, c.ok) << c.sampleInterval << " " << c.numberSweeps;
    const auto& m = ui.Messages();
    // Refusals are recorded among the same messages, so only those with the question's caption are
    // counted.
    const long questions = std::count_if(m.begin(), m.end(), [](const auto& s) { return s.caption == "Please confirm"; });
    EXPECT_EQ(questions, c.answer ? 1 : 0) << c.sampleInterval << " " << c.numberSweeps;
    if (c.sampleInterval == 0) {
      EXPECT_TRUE(Shown(ReadFailure("Error reading KoPulse file", "cell.ko",
                                    "its sampling interval (the sample interval of its stimulation) of 0 s is none an "
                                    "acquisition makes (they lie between 1 ns and 1000 s)")))
          << ui.MessageLog();
      EXPECT_EQ(loaded.recording.GetEntryCount(), 0);
    } else if (!c.ok) {
      EXPECT_TRUE(Shown(ReadFailure("Error reading KoPulse file", "cell.ko")));
      EXPECT_EQ(loaded.recording.GetEntryCount(), 0) << "nothing is taken from a declined file";
    } else {
      // After a yes the odd value is used as it is, converted from ms to s: 100000.5 becomes
      // 100.0005.
      EXPECT_DOUBLE_EQ(loaded.recording.GetSeries(0).SampleTime, c.sampleInterval / 1000);
    }
  }
}

TEST_F(KoPulseTest, TheNumberSweepsWarningText) {
  kotest::File f;
  f.series[0].stimulation.numberSweeps = 123456;
  ui.AnswerMessage(IDNO);
  Load(f);
  ASSERT_FALSE(ui.Messages().empty());
  // The question comes first; the refusal that follows the answer no is a later message.
  const platform::ShownMessage& m = ui.Messages()[0];
  // The question names the file it is about.
  EXPECT_EQ(m.text,
            "\"cell.ko\": Warning: Parameter NumberSweepshas a value of 123456 - This seems to be incorrect\r\n"
            " Do you want to continue anyway to load this setting file?");
  EXPECT_EQ(m.caption, "Please confirm");
  EXPECT_EQ(m.buttons, platform::Buttons::YesNo);
  EXPECT_EQ(m.icon, platform::Icon::Question);
  EXPECT_FALSE(m.owned);
  // Without this the second search would run over the messages of the first load as well.
  ui.ClearRecords();
  f.series[0].stimulation.numberSweeps = 1;
  f.series[0].stimulation.sampleInterval = 100000.5;
  ui.AnswerMessage(IDNO);
  Load(f);
  EXPECT_TRUE(Shown("\"cell.ko\": Warning: Parameter SampleIntervalhas a value of 100000.5 - This seems to be "
                    "incorrect\r\n Do you want to continue anyway to load this setting file?"))
      << ui.MessageLog();
}

TEST_F(KoPulseTest, RecordMessages) {
  kotest::File noStim;
  noStim.series[0].hasStimulation = false;
  kotest::File noPoints;
  // Only the first of the two sweeps is emptied, so the series keeps one and the file still loads.
  // With no sweep left it would be refused.
  noPoints.series[0].sweeps.assign(2, kotest::Sweep{});
  noPoints.series[0].sweeps[0].data = {{}};
  kotest::File lastTrailerMissing;
  lastTrailerMissing.complete = false;
  kotest::File wide;
  // The samples are still written with 2 bytes; the declared width alone makes the reader refuse
  // the file.
  wide.series[0].sweeps[0].bytesPerPoint = 4;
  struct Case {
    const char* what;
    kotest::File* file;
    bool ok;
    const char* message;
  } cases[] = {
      {"stimulation absent", &noStim, true, "\"cell.ko\": stim not present"},
      {"no points", &noPoints, true, "\"cell.ko\": Data points < 1 in 1 sweep of series 1: it was left out."},
      {"last trailer value missing", &lastTrailerMissing, false, "Error reading KoPulse file \"cell.ko\": its contents are damaged or not of this kind."},
      {"4 bytes per point", &wide, false,
       "Error reading KoPulse file \"cell.ko\": Bytes per point not 2 in Sweep::ReadFromFile."},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    Loaded loaded = Load(*c.file);
    EXPECT_EQ(loaded.result.ok, c.ok) << c.what;
    EXPECT_TRUE(Shown(c.message)) << c.what << ": " << ui.MessageLog();
  }
}

// Sweeps without points are left out, and one alert says how many, however
// many there are; a series left without sweeps goes too, and a file with
// nothing left is refused.
TEST_F(KoPulseTest, SweepsWithoutPointsAreLeftOutWithOneAlert) {
  // Sweeps per series: 0 an empty sweep, 1..9 one with that first sample.
  struct Case {
    const char* what;
    std::vector<std::vector<int>> series;
    std::vector<std::string> messages;
    std::vector<std::vector<int>> firstSamples;  // per series of the recording
  };
  // The single sweep with points at the end keeps the series alive, and its entry must be number 0
  // despite the ten thousand before it.
  std::vector<int> tenThousandEmpty(10000, 0);
  tenThousandEmpty.push_back(7);
  // The alert names series by their place in the file, counted from 1, and at most three of them.
  // In the second case two empty sweeps of series 1 and one of series 2 make 3, and series 2
  // vanishes, so the file's third series becomes the recording's second. In the third case the
  // five series lose 1, 1, 1, 1 and 2 sweeps, which makes 6.
  const Case cases[] = {
      {"ten thousand empty sweeps",
       {tenThousandEmpty},
       {"\"cell.ko\": Data points < 1 in 10000 sweeps of series 1: they were left out."},
       {{7}}},
      {"a series left empty",
       {{0, 1, 0}, {0}, {3, 4}},
       {"\"cell.ko\": Data points < 1 in 3 sweeps of series 1 and 2: they were left out."},
       {{1}, {3, 4}}},
      {"five series",
       {{0, 1}, {0, 2}, {0, 3}, {4, 0}, {0, 0, 5}},
       {"\"cell.ko\": Data points < 1 in 6 sweeps of series 1, 2, 3 and 2 more: they were left out."},
       {{1}, {2}, {3}, {4}, {5}}},
      {"nothing left",
       {{0, 0}, {0}},
       {ReadFailure("Error reading KoPulse file", "cell.ko", "none of its sweeps holds data points")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearRecords();
    kotest::File f;
    f.series.assign(c.series.size(), kotest::Series{});
    for (std::size_t s = 0; s < c.series.size(); ++s) {
      f.series[s].sweeps.assign(c.series[s].size(), kotest::Sweep{});
      for (std::size_t w = 0; w < c.series[s].size(); ++w) {
        const int v = c.series[s][w];
        // The 9 behind the marker value lets the comparison below check the sample count too.
        f.series[s].sweeps[w].data = {v == 0 ? std::vector<std::int16_t>{} : std::vector<std::int16_t>{std::int16_t(v), 9}};
        // The remainder keeps the seconds below 60 however many sweeps a case has.
        f.series[s].sweeps[w].time.second = static_cast<std::uint16_t>(w % 60);
      }
    }
    const Loaded loaded = Load(f);
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(loaded.result.ok, !c.firstSamples.empty());
    const Recording& r = loaded.recording;
    ASSERT_EQ(r.GetSeriesCount(), static_cast<int>(c.firstSamples.size()));
    // Runs on across the series: firstEntry must follow without gaps where sweeps were left out.
    int e = 0;
    for (int s = 0; s < r.GetSeriesCount(); ++s) {
      const Series& series = r.GetSeries(s);
      const std::vector<int>& expected = c.firstSamples[static_cast<std::size_t>(s)];
      EXPECT_EQ(series.firstEntry, e);
      EXPECT_EQ(series.entryCount, static_cast<int>(expected.size()));
      for (int v : expected) {
        ASSERT_LT(e, r.GetEntryCount());
        const auto samples = r.GetEntry(e).ChannelSamples(0);
        EXPECT_EQ(std::vector<std::int32_t>(samples.begin(), samples.end()), (std::vector<std::int32_t>{v, 9}))
            << "entry " << e;
        ++e;
      }
    }
    EXPECT_EQ(r.GetEntryCount(), e);
  }
}

// Version 1 puts the gap-free count into the sweep, so that this mark is hit as well. First come
// single corruptions with a known message, then each marked offset is overwritten with each of
// nine values.
TEST_F(KoPulseTest, CorruptedCounts) {
  kotest::File f;
  f.version = 1;
  f.series.resize(2);
  f.series[0].channels = 2;
  f.series[0].sweeps[0].data = {{1, 2}, {3, 4}};
  f.series[0].sweeps[0].leak = {{1, 2}, {3, 4}};
  f.series[0].sweeps[0].gapFreeFlag = 1;
  f.series[0].sweeps[0].gapFree = {kotest::SomeGapFreeParams(3)};
  f.series[1].stimulation.segments[0].tableLength = 2;
  f.series[1].stimulation.segments[0].table = {1, 2};
  const std::string bytes = kotest::Build(f);
  struct Expect {
    const char* field;
    std::int32_t value;
    const char* message;
  } known[] = {
      {"seriesCount", -1, "no of series < 0"},
      {"channels", 0, "NumberOfChannels <1 in KoSeries::ReadFromFile"},
      {"channels", 17, "NumberOfChannels >16 in KoSeries::ReadFromFile"},
      {"sweepCount", 0, "Number of sweeps <1 in KoSeries::ReadFromFile"},
      {"points", 0x7fffffff, "could not read data"},
  };
  for (const Expect& k : known) {
    ui.ClearRecords();
    // The first offset under a name belongs to the first series.
    Loaded loaded = Load(WithInt(bytes, f.marks[k.field][0], k.value));
    EXPECT_FALSE(loaded.result.ok) << k.field;
    EXPECT_TRUE(Said(k.message)) << k.field << ": " << ui.MessageLog();
  }
  for (const auto& [field, offsets] : f.marks)
    for (std::size_t at : offsets)
      for (std::int32_t value : {-2, -1, 0, 1, 3, 17, 100000, 0x7fffffff, std::int32_t(0x80000000)}) {
        ui.ClearRecords();
        Loaded loaded = Load(WithInt(bytes, at, value));
        // Some values are harmless for some fields, so success is not ruled out; a refusal,
        // though, must never be silent. For a text the mark hits the length, for the sample
        // interval the first four of its eight bytes.
        if (!loaded.result.ok) EXPECT_FALSE(ui.Messages().empty()) << field << " = " << value;
      }
}

TEST_F(KoPulseTest, ScalesThatAreNotFiniteAreRefusedNamingTheFile) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    int channels;
    int scaleIndex;
    double scale;
    const char* what;  // null: the file loads
  };
  // The file stores sixteen scales whatever the channel count. A bad one matters only for a
  // channel in use: index 5 of a one-channel series is ignored. Index 1 is reported as channel 2,
  // since the messages count from 1.
  const Case cases[] = {
      {1, 0, kNaN, "the scale of series 1"},
      {2, 1, -kInf, "the scale of channel 2 of entry 1"},
      {1, 5, kNaN, nullptr},  // a channel the series does not have
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scaleIndex);
    ui.ClearRecords();
    kotest::File f;
    f.series[0].channels = c.channels;
    f.series[0].sweeps[0].data.assign(static_cast<std::size_t>(c.channels), {1, 2, 3});
    f.series[0].scales[static_cast<std::size_t>(c.scaleIndex)] = c.scale;
    Loaded loaded = Load(f);
    if (!c.what) {
      EXPECT_TRUE(loaded.result.ok) << ui.MessageLog();
      continue;
    }
    EXPECT_FALSE(loaded.result.ok);
    // The bad scale must leave no half-filled series behind.
    EXPECT_EQ(loaded.recording.GetSeriesCount(), 0);
    EXPECT_TRUE(Shown(ReadFailure("Error reading KoPulse file", "cell.ko", std::string(c.what) + " is not a finite number")))
        << ui.MessageLog();
  }
}

TEST_F(KoPulseTest, SweepsTheFileCannotPayForInMemoryAreRefused) {
  // A sweep of sixteen channels of one sample each is 222 bytes of the file
  // but some 3.5 KB in memory, as read and as the recording's entry. The
  // entries' own allowance pays for 20000 of them (70 MB from a file of
  // 4.4 MB); 60000 ask for more than four bytes per byte and 128 MB.
  for (const int sweeps : {100, 20000, 60000}) {
    SCOPED_TRACE(sweeps);
    ui.ClearRecords();
    kotest::File f;
    f.series[0].channels = 16;
    f.series[0].sweeps.assign(static_cast<std::size_t>(sweeps), kotest::Sweep{});
    for (kotest::Sweep& sweep : f.series[0].sweeps) sweep.data.assign(16, {7});
    // Built before the measurement starts, so the builder's own memory does not count against the
    // reader.
    const std::string bytes = kotest::Build(f);
    Loaded loaded;
    const auto used = allocation_meter::During([&] { loaded = Load(bytes); });
    // For 60000 sweeps the file has about 13.3 MB, so the bound is some 53 MB plus 134 MB, 187 MB
    // in all, while 3.5 KB for each sweep would come to 210 MB. The refusal therefore has to come
    // before the sweeps are all in memory.
    EXPECT_LE(used.peak, 4 * bytes.size() + (128u << 20));
    if (sweeps <= 20000) {
      EXPECT_TRUE(loaded.result.ok) << ui.MessageLog();
      EXPECT_EQ(loaded.recording.GetEntryCount(), sweeps);
    } else {
      EXPECT_FALSE(loaded.result.ok);
      EXPECT_TRUE(Said("could not allocate sweep")) << ui.MessageLog();
    }
  }
}

// The file carries gap-free parameters, a leak trace and a segment table, so that cuts also fall
// inside the optional blocks.
TEST_F(KoPulseTest, CutFiles) {
  kotest::File f;
  f.version = 3;
  f.series.resize(2);
  f.series[0].gapFreeFlag = 1;
  f.series[0].gapFree = {kotest::SomeGapFreeParams(1)};
  f.series[1].sweeps[0].leak = {{4, 5, 6}};
  f.series[1].stimulation.leakCount = 1;
  f.series[1].stimulation.segments[0].tableLength = 2;
  f.series[1].stimulation.segments[0].table = {1, 2};
  const std::string bytes = kotest::Build(f);
  // The uncut file must load, or the failures below would prove nothing about the cut.
  ASSERT_TRUE(Load(bytes).result.ok);
  // The step of 7 shares no factor with field widths of 2, 4 and 8, so the cuts land at changing
  // places within the fields. The longest cut still lacks at least one byte.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    ui.ClearRecords();
    Loaded loaded = Load(bytes.substr(0, cut));
    EXPECT_FALSE(loaded.result.ok) << cut;
    // Shorter files need only fail: at 0 and 7 bytes they are below the 10 the probe wants and do
    // not count as this format at all.
    if (cut >= 100) {
      ASSERT_FALSE(ui.Messages().empty()) << cut;
      // Searching backwards from position 0 can match only at the start, so this tests for the
      // prefix. The last message has to be the refusal, whatever was shown before it.
      EXPECT_EQ(ui.Messages().back().text.rfind("Error reading KoPulse file \"cell.ko\": ", 0), 0u)
          << cut << ui.MessageLog();
    }
  }
}

}  // namespace
