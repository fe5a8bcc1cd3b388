/*
 * Checks how Atari files are detected, read, grouped into series and refused. Most tests fill in a
 * File, let Build turn it into bytes and pass those to Load, which writes them to a temporary
 * directory and reads them back through the common dispatch while a scripted backend collects the
 * messages shown. The tests then compare the resulting Recording, or the single message of a
 * refused file, with what the chosen fields call for. One grouping test skips the file and calls
 * GroupAtariSeries on records directly. The robustness tests damage a good file at the offsets
 * that Build noted.
 */
#include <gtest/gtest.h>

#include "AtariFixture.h"
#include "core/recording/Recording.h"
#include "formats/Dispatch.h"
#include "formats/RecordingDump.h"
#include "formats/atari/AtariSeriesGrouping.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"
#include "support/ReadFailure.h"

using namespace atarifix;

namespace {

// Everything a test may ask about one load, kept after the backend and the temporary directory are
// gone. Log joins the messages so that a failed check can show why the reader refused.
struct Outcome {
  bool ok = false;
  int fileType = kFileUnknown;
  Recording rec;
  std::vector<platform::ShownMessage> messages;
  std::string Log() const {
    std::string s;
    for (const auto& m : messages) s += "[" + m.caption + "] " + m.text + "\n";
    return s;
  }
};

// Detects and reads; with `forceType` the reader runs whatever detection says.
Outcome Load(const std::string& bytes, bool forceType = false) {
  platform::ScriptedBackend ui;
  // The scripted backend has to be in place before the read, or the reader's messages would not
  // end up in ui.
  platform::ScopedBackend guard(ui);
  TempDir dir;
  const std::string path = dir.Write("acq.dat", bytes);
  BinaryFile file;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles only
  // in a void function.
  EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  Outcome out;
  LoadResult r = ReadRecordingFile(file, path, VudSettings{}, out.rec, forceType ? kFileAtari : kFileUnknown - 1);
  out.ok = r.ok;
  out.fileType = r.fileType;
  out.messages = ui.Messages();
  return out;
}

Outcome Load(const File& f, bool forceType = false) { return Load(Build(f).data, forceType); }

// An acquisition whose segment 1 lasts `t` and sits at `v`.
Acq Step(float t, float v = -0.02f) {
  // All other fields keep their defaults, so two Steps differ in nothing but the duration and
  // voltage of segment 1. The grouping cases rely on this.
  Acq a;
  a.duration[1] = t;
  a.voltage[1] = v;
  return a;
}

}  // namespace

TEST(AtariFile, VersionWordsDecideDetectionAndReading) {
  struct Case {
    std::int16_t first, second;
    int detected;
    bool readable;  // when read as an Atari file
  };
  // Detection wants both words equal and either 200 or 306. Reading is more lenient: 250 loads
  // once the type is forced, and so do mixed pairs, while 199 and 307 fall just outside the range
  // and are refused.
  const std::vector<Case> cases = {
      {200, 200, kFileAtari, true},     {306, 306, kFileAtari, true},     {200, 306, kFileUnknown, true},
      {306, 200, kFileUnknown, true},   {250, 250, kFileUnknown, true},   {199, 199, kFileUnknown, false},
      {307, 307, kFileUnknown, false},
  };
  for (const Case& c : cases) {
    File f;
    f.version = c.first;
    f.secondVersion = c.second;
    EXPECT_EQ(Load(f).fileType, c.detected) << c.first << "/" << c.second;
    // The second load forces the type, so the reader is tried even on files that detection turned
    // down.
    Outcome o = Load(f, true);
    EXPECT_EQ(o.ok, c.readable) << c.first;
    if (!c.readable) {
      // One message: the file, and the reader's words with their caption.
      ASSERT_EQ(o.messages.size(), 1u);
      EXPECT_EQ(o.messages[0].text,
                ReadFailure("Error reading atari file", "acq.dat", "ERROR IN READING ATARI FILE: Unknown Version"));
    }
  }
}

TEST(AtariFile, TableOfLessThanOneAcquisition) {
  Bytes b = Build(File{});
  // One acquisition takes five 8-byte entries, 40 bytes, so 39 is the largest size that holds less
  // than one.
  PutBE<std::int32_t>(b.data, 26, 39);
  Outcome o = Load(b.data, true);
  EXPECT_FALSE(o.ok);
  ASSERT_EQ(o.messages.size(), 1u);
  EXPECT_EQ(o.messages[0].text,
            ReadFailure("Error reading atari file", "acq.dat", "ERROR IN READING ATARI FILE: less than 1 entry"));
}

// Nearly every field gets a value unlike its default, so a field read from the wrong offset shows
// up as a wrong number.
TEST(AtariFile, FieldsOfEntriesAndSeries) {
  File f;
  Acq a;
  a.time = 3.5f;
  a.timer = 7.25f;
  a.holdingVoltage = -0.09f;
  a.scale = 0.5f;
  a.sampleInterval = 0.000244140625f;  // 2^-12: exact in a float
  a.filter = 1000.0f;
  a.stimInterval = 4.0f;
  a.numAveraged = 2;
  a.leakHold = -0.15f;
  a.segmentCount = 3;
  a.samples = {10, -20, 30};
  f.acqs = {a};
  Outcome o = Load(f);
  ASSERT_TRUE(o.ok) << o.Log();
  EXPECT_EQ(o.fileType, kFileAtari);
  const Recording& r = o.rec;
  EXPECT_EQ(r.sourceFormat, kSourceAtari);
  EXPECT_EQ(r.header.GetVersionText(), "1.0");
  EXPECT_EQ(r.header.GetUnitText(), "A");
  EXPECT_DOUBLE_EQ(r.header.headerValue1, 1.0);
  EXPECT_EQ(r.header.headerValue2, 1);
  EXPECT_DOUBLE_EQ(r.header.headerValue3, 7.25);
  ASSERT_EQ(r.GetEntryCount(), 1);
  EXPECT_DOUBLE_EQ(r.GetEntry(0).time, 3.5);
  EXPECT_DOUBLE_EQ(r.GetEntry(0).timer, 7.25);
  ASSERT_EQ(r.GetSeriesCount(), 1);
  const Series& s = r.GetSeries(0);
  // The expected value is a float literal because the file holds a float: widened to double,
  // -0.09f is not the double -0.09, and the comparison allows only a few units in the last place.
  EXPECT_DOUBLE_EQ(s.VHold, -0.09f);
  EXPECT_DOUBLE_EQ(s.Filter, 1000);
  EXPECT_DOUBLE_EQ(s.SampleTime, 0.000244140625);
  EXPECT_DOUBLE_EQ(s.StimInterval, 4);
  EXPECT_DOUBLE_EQ(s.Gain, 0.5);
  EXPECT_EQ(s.NumAveraged, 2);
  EXPECT_DOUBLE_EQ(s.P4Hold, -0.15f);
  ASSERT_EQ(s.GetSegmentCount(), 3);
  EXPECT_DOUBLE_EQ(s.segments[1].V, -0.02f);
  EXPECT_DOUBLE_EQ(s.segments[1].T, 0.01f);
  EXPECT_EQ(s.segments[1].type, 0);
  // The dump shows scaled values: 10, -20 and 30 times 0.5 give 5, -10 and 15, which sum to 10.
  EXPECT_EQ(DumpRecording(r),
            "format 8\n"
            "series 0 first 0 entries 1 channels 1 dt 0.000244140625 segments 3\n"
            "entry 0 channel 0 points 3 scale 0.5 first 5 -10 15 sum 10\n");
}

// Version 200 keeps its leak pulses at a quarter: the samples are stored
// leak-subtracted and the leak four-fold; later versions store as read.
TEST(AtariFile, LeakSamples) {
  struct Case {
    std::int16_t version;
    std::int16_t leakFlag;
    bool leakStored;
    bool hasLeak;
    int sample, leak;
  };
  // With samples of 100 and a leak of 5, version 200 gives 100 - 4 * 5 = 80 and a leak of 4 * 5 =
  // 20, while 250 keeps 100 and 5. No leak results for version 306, for a clear flag, or for a set
  // flag with no leak block.
  const std::vector<Case> cases = {
      {200, 1, true, true, 80, 20},  {250, 1, true, true, 100, 5},  {306, 1, true, false, 100, 0},
      {200, 0, true, false, 100, 0}, {200, 1, false, false, 100, 0},
  };
  for (const Case& c : cases) {
    File f;
    f.version = f.secondVersion = c.version;
    f.acqs[0].samples = {100, 100};
    f.acqs[0].leakFlag = c.leakFlag;
    if (c.leakStored) f.acqs[0].leak = {5, 5};
    // Forced, since version 250 is readable but not detected.
    Outcome o = Load(f, true);
    ASSERT_TRUE(o.ok) << o.Log();
    const Entry& e = o.rec.GetEntry(0);
    EXPECT_EQ(e.ChannelSamples(0)[0], c.sample) << c.version;
    EXPECT_EQ(e.ChannelHasLeak(0), c.hasLeak) << c.version;
    if (c.hasLeak) {
      EXPECT_EQ(e.ChannelLeak(0)[1], c.leak);
    }
  }
}

TEST(AtariFile, Version306CountsItsSamplesInTheAcquisitionRecord) {
  File f;
  f.version = f.secondVersion = 306;
  f.acqs[0].samples = {1, 2, 3, 4, 5, 6};
  // The table entry still states 12 bytes, six samples, so a result of 4 shows that the count came
  // from the acquisition record.
  f.acqs[0].storedSamples = 4;
  Outcome o = Load(f);
  ASSERT_TRUE(o.ok) << o.Log();
  EXPECT_EQ(o.rec.GetEntry(0).GetChannelNumPoints(0), 4);
}

TEST(AtariFile, RecordSizesAndSegmentCounts) {
  struct Case {
    const char* name;
    std::int32_t acqSize, stimSize;
    std::int16_t segments;
    const char* message;  // null: read
  };
  // The records are always written in full, so the short cases fail on the size the table states:
  // 40 is under the 44 bytes of an acquisition record, 70 under the 76 that six segments need.
  // Segment counts from 0 to 6 are accepted.
  const std::vector<Case> cases = {
      {"larger records are read as far as known", 60, 120, 6, nullptr},
      {"short acquisition record", 40, 84, 2, "could not read AQ entry"},
      {"short stimulus record", 44, 70, 2, "could not read STIM entry"},
      {"seven segments", 44, 84, 7, "could not read STIM entry"},
      {"negative segment count", 44, 84, -1, "could not read STIM entry"},
      {"no segments", 44, 84, 0, nullptr},
  };
  for (const Case& c : cases) {
    File f;
    f.acqs[0].acqSize = c.acqSize;
    f.acqs[0].stimSize = c.stimSize;
    f.acqs[0].segmentCount = c.segments;
    // Marks the last slot, so the six-segment case proves that the sixth segment is read from its
    // own place.
    f.acqs[0].voltage[5] = 0.25f;
    Outcome o = Load(f);
    EXPECT_EQ(o.ok, c.message == nullptr) << c.name << o.Log();
    if (c.message) {
      ASSERT_EQ(o.messages.size(), 1u) << c.name;
      EXPECT_EQ(o.messages[0].text,
                ReadFailure("Error reading atari file", "acq.dat", std::string("ERROR IN READING ATARI FILE: ") + c.message))
          << c.name;
    } else {
      EXPECT_EQ(o.rec.GetSeries(0).GetSegmentCount(), c.segments) << c.name;
      if (c.segments == 6) {
        EXPECT_DOUBLE_EQ(o.rec.GetSeries(0).segments[5].V, 0.25);
      }
    }
  }
}

TEST(AtariGrouping, DurationStepsFormASeriesUntilTheStepChanges) {
  std::vector<AtariAcqRecord> acq(4);
  // The steps are 10, 10 and 15 ms, so the fourth record does not continue the series and starts
  // one of its own.
  const float durations[] = {0.010f, 0.020f, 0.030f, 0.045f};
  for (int i = 0; i < 4; ++i) {
    acq[static_cast<std::size_t>(i)].segmentCount = 2;
    acq[static_cast<std::size_t>(i)].duration[1] = durations[i];
  }
  std::vector<AtariSeriesGroup> groups;
  ASSERT_EQ(GroupAtariSeries(acq, groups), 2);
  EXPECT_EQ(groups[0].first, 0);
  EXPECT_EQ(groups[0].count, 3);
  EXPECT_EQ(groups[0].stepType, 2);
  EXPECT_EQ(groups[0].segment, 1);
  // Compared with a tolerance because the difference of two float durations is not exactly 0.010.
  EXPECT_NEAR(groups[0].step, 0.010, 1e-7);
  EXPECT_EQ(groups[1].first, 3);
  EXPECT_EQ(groups[1].count, 1);
}

// The same grouping seen through whole files. Types are those of segment 1: 0 for no step, 1 for a
// voltage step, 2 for a duration step.
TEST(AtariGrouping, Examples) {
  struct Case {
    const char* name;
    std::vector<Acq> acqs;
    std::vector<std::pair<int, int>> groups;  // first, count
    std::vector<int> types;
  };
  Acq other = Step(0.01f);
  other.holdingVoltage = -0.05f;
  Acq longer = Step(0.01f, -0.03f);
  // Five samples against the default four. Its voltage of -0.03 would continue the steps -0.01,
  // -0.02, so only the sample count can keep it out of that series.
  longer.samples = {1, 2, 3, 4, 5};
  // In the first case A and A are identical, but the second A also differs from B by voltage
  // alone. It goes to the voltage series, leaving groups of 1 and 2. In the stimulus case the
  // third acquisition equals the first, yet stays apart because only neighbours are joined.
  const std::vector<Case> cases = {
      {"A A B: the identical run closes before the second A",
       {Step(0.01f), Step(0.01f), Step(0.01f, -0.03f)}, {{0, 1}, {1, 2}}, {0, 1}},
      {"identical acquisitions", {Step(0.01f), Step(0.01f), Step(0.01f)}, {{0, 3}}, {0}},
      {"voltage steps", {Step(0.01f, -0.02f), Step(0.01f, -0.03f), Step(0.01f, -0.04f)}, {{0, 3}}, {1}},
      {"a voltage step needs equal sample counts",
       {Step(0.01f, -0.01f), Step(0.01f, -0.02f), longer}, {{0, 2}, {2, 1}}, {1, 0}},
      {"another stimulus", {Step(0.01f), other, Step(0.01f)}, {{0, 1}, {1, 1}, {2, 1}}, {0, 0, 0}},
      {"both voltage and duration differ", {Step(0.01f, -0.01f), Step(0.02f, -0.02f)}, {{0, 1}, {1, 1}}, {0, 0}},
      {"durations 10, 20, 30, 45 ms",
       {Step(0.010f), Step(0.020f), Step(0.030f), Step(0.045f)}, {{0, 3}, {3, 1}}, {2, 0}},
  };
  for (const Case& c : cases) {
    File f;
    f.acqs = c.acqs;
    Outcome o = Load(f);
    ASSERT_TRUE(o.ok) << c.name << o.Log();
    // Must stop the test on a mismatch, since the loop below indexes groups and types by series
    // number.
    ASSERT_EQ(o.rec.GetSeriesCount(), static_cast<int>(c.groups.size())) << c.name;
    for (int s = 0; s < o.rec.GetSeriesCount(); ++s) {
      const Series& series = o.rec.GetSeries(s);
      EXPECT_EQ(series.firstEntry, c.groups[static_cast<std::size_t>(s)].first) << c.name;
      EXPECT_EQ(series.entryCount, c.groups[static_cast<std::size_t>(s)].second) << c.name;
      EXPECT_EQ(series.segments[1].type, c.types[static_cast<std::size_t>(s)]) << c.name << " series " << s;
    }
  }
  // The stepped segment carries the step.
  File f;
  f.acqs = {Step(0.010f), Step(0.020f), Step(0.030f)};
  Outcome o = Load(f);
  ASSERT_TRUE(o.ok);
  EXPECT_NEAR(o.rec.GetSeries(0).segments[1].DT, 0.010, 1e-7);
  EXPECT_DOUBLE_EQ(o.rec.GetSeries(0).segments[1].DV, 0);
  f.acqs = {Step(0.01f, -0.02f), Step(0.01f, -0.03f)};
  o = Load(f);
  ASSERT_TRUE(o.ok);
  // The step is later minus earlier: -0.03 - (-0.02) = -0.01.
  EXPECT_NEAR(o.rec.GetSeries(0).segments[1].DV, -0.01, 1e-7);
}

TEST(AtariRobustness, TruncationAtEveryRecordBoundary) {
  File f;
  f.acqs = {Step(0.01f), Step(0.02f), Step(0.03f)};
  for (Acq& a : f.acqs) {
    // Flag and leak together make version 200 read the leak blocks, so cuts inside them count too.
    a.leakFlag = 1;
    a.leak = {1, 1, 1, 1};
  }
  const Bytes whole = Build(f);
  // The uncut file has to load, or the failures below would prove nothing about the cuts.
  ASSERT_TRUE(Load(whole.data, true).ok);
  // One message each, naming the file and, in the reader's words, why.
  for (std::size_t at : whole.bounds) {
    Outcome o = Load(whole.data.substr(0, at), true);
    EXPECT_FALSE(o.ok) << at;
    ASSERT_EQ(o.messages.size(), 1u) << at << o.Log();
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(o.messages[0].text.rfind("Error reading atari file \"acq.dat\": ERROR IN READING ATARI FILE: ", 0), 0u)
        << at << o.Log();
  }
}

TEST(AtariRobustness, CorruptedPositionsAndSizes) {
  File f;
  f.acqs = {Step(0.01f), Step(0.02f)};
  for (Acq& a : f.acqs) {
    a.leakFlag = 1;
    a.leak = {1, 1, 1, 1};
  }
  const Bytes whole = Build(f);
  for (const Field& field : whole.counts) {
    // The largest int32 overflows 32 bits as soon as a positive size or position is added to it;
    // the negative values turn huge if taken as unsigned.
    for (std::int32_t value : {0x7FFFFFFF, -1, -100000}) {
      // A fresh copy for each value keeps the damage to one field at a time.
      Bytes b = whole;
      PutBE<std::int32_t>(b.data, field.offset, value);
      Outcome o = Load(b.data, true);
      EXPECT_FALSE(o.ok) << field.what << " at " << field.offset << " = " << value;
      ASSERT_EQ(o.messages.size(), 1u) << field.what << o.Log();
      // The refusal has to give a specific reason, not the general wording about damaged contents.
      EXPECT_EQ(o.messages[0].text.find("its contents are damaged or not of this kind"), std::string::npos)
          << field.what << o.Log();
    }
  }
}
