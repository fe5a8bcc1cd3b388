// pCLAMP 5.5, clampan and DTR files through the load path, written by the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "core/recording/Recording.h"
#include "PclampFixture.h"
#include "core/util/ByteOrder.h"
#include "formats/Dispatch.h"
#include "platform/scripted/ScriptedBackend.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"
#include "support/ReadFailure.h"

using platform::DialogAction;
using namespace pclamptest;

namespace {

// Control of the count dialog into which the scripts type their number; the label beside it is
// control 1022.
constexpr int kValueField = 1021;

// What one load leaves behind. The messages and dialogs are taken out of the scripted backend
// before Load returns, because the backend ends with that call.
struct Loaded {
  LoadResult result;
  Recording recording;
  std::vector<platform::ShownMessage> messages;
  std::vector<platform::ShownDialog> dialogs;
};

// Runs one file through ReadRecordingFile with scripted answers. Without a fileType the argument
// is one below kFileUnknown, and tests that check detection then look at result.fileType; passing
// a kFile value opens the file as that format whatever its header suggests.
Loaded Load(const std::string& path, const std::function<void(platform::ScriptedBackend&)>& script = nullptr,
            int fileType = kFileUnknown - 1) {
  platform::ScriptedBackend ui;
  // The guard must stand before the read and last through it, since the messages and dialogs the
  // tests check are those that end up in ui. The script queues its answers first, so they are
  // waiting when the reader asks.
  platform::ScopedBackend guard(ui);
  if (script) script(ui);
  VudSettings settings;
  settings.UseAbfLibrary = 0;
  // Not 1, so a reader that ignored the setting would miss the gain expected of pCLAMP 5.5 files,
  // which ends in this factor of 2.
  settings.Clampex55Gain = 2.0;
  Loaded l;
  BinaryFile file;
  // EXPECT rather than ASSERT: a fatal assertion returns without a value and would not compile in
  // a function that returns Loaded.
  EXPECT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  l.result = ReadRecordingFile(file, path, settings, l.recording, fileType);
  l.messages = ui.Messages();
  l.dialogs = ui.Dialogs();
  return l;
}

// Points of channel 0 per entry, in entry order, so one comparison checks both the number of
// entries and how the samples were divided among them.
std::vector<int> PointCounts(const Recording& r) {
  std::vector<int> counts;
  for (int k = 0; k < r.GetEntryCount(); ++k) counts.push_back(r.GetEntry(k).GetChannelNumPoints(0));
  return counts;
}

}  // namespace

// The sign of the header's gain has to end up in the samples while the scale stays positive. Both
// signs therefore expect the same Gain, and the sample values differ in sign.
TEST(Pclamp55, NegativeGainLoadsNegatedWithAPositiveScale) {
  TempDir dir;
  for (float gain : {2.5f, -2.5f}) {
    SCOPED_TRACE(gain);
    Loaded l = Load(dir.Write("p.dat", Pclamp55(gain).Bytes(3 * 512)));
    ASSERT_TRUE(l.result.ok);
    EXPECT_EQ(l.result.fileType, kFilePclamp55) << "the positive count at 48 wins over the first float 10";
    EXPECT_EQ(l.recording.sourceFormat, kSourcePClamp55);
    ASSERT_EQ(l.recording.GetEntryCount(), 3);
    const Series& s = l.recording.GetSeries(0);
    // 2.5 * 204.8 is 512, so the gain is 2 / 512 = 0.00390625 for either sign; the last factor is
    // the Clampex55Gain set in Load.
    EXPECT_DOUBLE_EQ(s.Gain, 1.0 / (2.5 * 204.8) * 2.0);
    EXPECT_DOUBLE_EQ(s.SampleTime, 100e-6);
    EXPECT_DOUBLE_EQ(s.VHold, -0.07);
    EXPECT_EQ(l.recording.header.GetHeaderText(), "five point five");
    const Entry& e = l.recording.GetEntry(1);
    EXPECT_GT(e.GetChannelScale(0), 0);
    const int sign = gain < 0 ? -1 : 1;
    // Episode 1 starts at sample 512, whose value is 12, and sample 519 holds 19. With gain -2.5
    // they must read -12 and -19.
    EXPECT_EQ(e.ChannelSamples(0)[0], sign * RawSample(512));
    EXPECT_EQ(e.ChannelSamples(0)[7], sign * RawSample(519));
    // Three segments take their lengths from the header, 100, 200 and 50 samples, and the fourth
    // fills the rest of the episode: 512 - 350 = 162 samples, or 16.2 ms at 100 us.
    ASSERT_EQ(s.GetSegmentCount(), 4);
    EXPECT_DOUBLE_EQ(s.segments[0].V, -0.08);
    EXPECT_NEAR(s.segments[0].T, 100 * 100e-6, 1e-15);
    EXPECT_EQ(s.segments[1].type, 1);
    // The fixture's 10 at offset 112 is in millivolts and arrives as a step of 0.01 V from one
    // episode to the next.
    EXPECT_DOUBLE_EQ(s.segments[1].DV, 0.01);
    EXPECT_NEAR(s.segments[3].T, (512 - 350) * 100e-6, 1e-15);
  }
}

// A cut in the last episode drops that episode and keeps the others with a notice. A cut any
// earlier, or in a sole episode, refuses the whole file and leaves no entries.
TEST(Pclamp55, ShortFiles) {
  TempDir dir;
  struct Case {
    const char* what;
    float episodes;
    std::size_t samples;
    bool ok;
    int entries;
    std::vector<std::string> messages;
  };
  // 3 * 512 - 10 samples hold two whole episodes and part of the third, so two entries remain. 512
  // + 100 samples hold one whole episode, yet the cut falls in the second of three and nothing is
  // kept.
  const std::vector<Case> cases = {
      // A notice names the file; a refusal is one message, the reader's words joined into it.
      {"last episode cut", 3, 3 * 512 - 10, true, 2, {"\"p.dat\": 1"}},
      {"second episode cut", 3, 512 + 100, false, 0,
       {ReadFailure("Error reading Pclamp 5.5 file", "p.dat", "ERROR IN READING PCLAMP 5.5 FILE: could not read entry")}},
      {"the only episode cut", 1, 100, false, 0,
       {ReadFailure("Error reading Pclamp 5.5 file", "p.dat", "Could not read last record: 1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writing offset 48 again replaces the fixture's count of 3, so the stated episodes and the
    // samples present vary independently.
    Loaded l = Load(dir.Write("p.dat", Pclamp55(1).F(48, c.episodes).Bytes(c.samples)));
    EXPECT_EQ(l.result.ok, c.ok);
    EXPECT_EQ(l.recording.GetEntryCount(), c.entries);
    // Fatal, because the loop below indexes l.messages by the expected count.
    ASSERT_EQ(l.messages.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(l.messages[i].text, c.messages[i]);
  }
  Loaded cut = Load(dir.Write("p.dat", Pclamp55(1).Bytes(3 * 512 - 10)));
  EXPECT_EQ(cut.messages.at(0).caption, "Could not read last record");
}

// Six blocks are stored for three episodes, so episode k starts at block 2k. Entry 2 must begin at
// sample 2048, value -452; a reader that took consecutive blocks would start it at 1024, value
// -476.
TEST(Pclamp55, EpisodesStoredWithASecondTraceAreSteppedOver) {
  TempDir dir;
  FloatHeaderFile f = Pclamp55(1);
  f.F(680, 1);
  Loaded l = Load(dir.Write("p.dat", f.Bytes(6 * 512)));
  ASSERT_TRUE(l.result.ok);
  ASSERT_EQ(l.recording.GetEntryCount(), 3);
  EXPECT_EQ(l.recording.GetEntry(2).ChannelSamples(0)[0], RawSample(4 * 512));
  EXPECT_EQ(l.recording.GetSeries(0).seriesWord, 1);
}

TEST(Pclamp55, CorruptCountsAreRefused) {
  TempDir dir;
  // 0.5 is above 0 but truncates to no episodes. 1e30 and NaN have no int value, and converting
  // them is undefined in C++, so the range must be checked on the float.
  for (float episodes : {0.5f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(episodes);
    FloatHeaderFile f = Pclamp55(1);
    f.F(48, episodes);
    // The type is given because detection looks at this same count, and a NaN does not compare as
    // positive.
    Loaded l = Load(dir.Write("p.dat", f.Bytes(3 * 512)), nullptr, kFilePclamp55);
    EXPECT_FALSE(l.result.ok);
    ASSERT_FALSE(l.messages.empty());
    EXPECT_EQ(l.messages.back().text, ReadFailure("Error reading Pclamp 5.5 file", "p.dat"));
  }
  // Offset 92 holds the blocks per episode. The count at 48 is still 3 here, so the file is
  // detected as pCLAMP 5.5 and must fail on its block count alone.
  for (float blocks : {0.0f, -3.0f, 1e12f}) {
    FloatHeaderFile f = Pclamp55(1);
    f.F(92, blocks);
    Loaded l = Load(dir.Write("p.dat", f.Bytes(3 * 512)));
    EXPECT_FALSE(l.result.ok) << blocks;
  }
}

// The answer to the combine question is the number of records per entry. Leftover records form a
// shorter last entry, a number above the record count gives one entry of everything, and
// cancelling the dialog equals answering No.
TEST(Clampan, RecordsCombinedIntoEntries) {
  TempDir dir;
  const std::string counted = dir.Write("c.dat", Clampan(10).Bytes(10 * 512));
  struct Case {
    const char* what;
    std::function<void(platform::ScriptedBackend&)> script;
    std::vector<int> points;
  };
  // Ten records by 3 give three entries of 3 * 512 = 1536 points and one of 512. Asked for 50, the
  // reader stops at the ten there are, 5120 points.
  const std::vector<Case> cases = {
      {"by 3",
       [](platform::ScriptedBackend& ui) {
         ui.AnswerMessage(platform::IDYES);
         ui.AnswerDialogOk({DialogAction::Text(kValueField, "3")});
       },
       {1536, 1536, 1536, 512}},
      {"not combined", [](platform::ScriptedBackend& ui) { ui.AnswerMessage(platform::IDNO); },
       std::vector<int>(10, 512)},
      {"count cancelled",
       [](platform::ScriptedBackend& ui) {
         ui.AnswerMessage(platform::IDYES);
         ui.AnswerDialogCancel();
       },
       std::vector<int>(10, 512)},
      {"more than there are",
       [](platform::ScriptedBackend& ui) {
         ui.AnswerMessage(platform::IDYES);
         ui.AnswerDialogOk({DialogAction::Text(kValueField, "50")});
       },
       {5120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count at 48 is positive, so the detection would take the file for
    // pCLAMP 5.5; it is opened as clampan's.
    Loaded l = Load(counted, c.script, kFileClampan);
    ASSERT_TRUE(l.result.ok);
    EXPECT_EQ(l.recording.sourceFormat, kSourceClampan);
    EXPECT_EQ(PointCounts(l.recording), c.points);
    ASSERT_GE(l.messages.size(), 3u);
    // Each names the file; the counts come before the question they inform.
    EXPECT_EQ(l.messages[0].caption, "records");
    EXPECT_EQ(l.messages[0].text, "\"c.dat\": 10");
    EXPECT_EQ(l.messages[1].caption, "namples/episode");
    EXPECT_EQ(l.messages[1].text, "\"c.dat\": 512");
    EXPECT_EQ(l.messages[2].text, "\"c.dat\": Do you want to combine several episodes into one?");
    const Series& s = l.recording.GetSeries(0);
    // The 4 is the gain the fixture stores at offset 192.
    EXPECT_DOUBLE_EQ(s.Gain, 1e-12 / 4 / 2048);
    EXPECT_DOUBLE_EQ(s.SampleTime, 50e-6);
    // The segment covers a whole first entry, so it grows with combining: 512 points last 25.6 ms
    // at 50 us, 1536 last 76.8 ms.
    EXPECT_NEAR(s.segments.at(0).T, c.points[0] * 50e-6, 1e-12);
  }
  Loaded last = Load(counted, cases[0].script, kFileClampan);
  // Combined by 3, the fourth entry is record 9 alone, starting at sample 4608 with value 108.
  EXPECT_EQ(last.recording.GetEntry(3).ChannelSamples(0)[0], RawSample(9 * 512));
  ASSERT_EQ(last.dialogs.size(), 1u);
  EXPECT_EQ(last.dialogs[0].finalStates.at(1022).text, "How many");
}

// A count of 0 at offset 48 makes detection choose clampan, and the number of records then comes
// from the file's size: 2148 samples hold four records of 512, and the last 100 samples are left
// out.
TEST(Clampan, DetectedFileHoldsTheRecordsThatFit) {
  TempDir dir;
  Loaded l = Load(dir.Write("c.dat", Clampan(0).Bytes(4 * 512 + 100)),
                  [](platform::ScriptedBackend& ui) { ui.AnswerMessage(platform::IDNO); });
  EXPECT_EQ(l.result.fileType, kFileClampan);
  ASSERT_TRUE(l.result.ok);
  EXPECT_EQ(PointCounts(l.recording), std::vector<int>(4, 512));
}

TEST(Clampan, BadHeadersAndShortFiles) {
  TempDir dir;
  struct Case {
    const char* what;
    FloatHeaderFile file;
    std::size_t samples;
    std::string lastMessage;
  };
  // With a stated count of 10, nine stored records are a refusal, not a shorter recording; the
  // size decides the number of records when the header states 0. The case without samples per
  // record also expects the counts appended to the refusal.
  const std::vector<Case> cases = {
      // The refusal says why, in the reader's own words where it has some.
      {"zero gain", Clampan(10).F(192, 0), 5120,
       ReadFailure("Error reading Pclamp 5.5 file (clampan)", "c.dat", "bad gain")},
      {"records beyond the file", Clampan(10), 9 * 512,
       ReadFailure("Error reading Pclamp 5.5 file (clampan)", "c.dat",
                   "ERROR IN READING PCLAMP 5.5 FILE: could not read entry")},
      {"no samples per record", Clampan(10).F(44, 0), 5120,
       ReadFailure("Error reading Pclamp 5.5 file (clampan)", "c.dat", "its header states no sample per record") +
           "\nrecords: 10\nnamples/episode: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l = Load(dir.Write("c.dat", c.file.Bytes(c.samples)),
                    [](platform::ScriptedBackend& ui) { ui.AnswerMessage(platform::IDNO); }, kFileClampan);
    EXPECT_FALSE(l.result.ok);
    EXPECT_EQ(l.recording.GetEntryCount(), 0);
    ASSERT_FALSE(l.messages.empty());
    // The last message is compared because the counts may be shown before the refusal.
    EXPECT_EQ(l.messages.back().text, c.lastMessage);
  }
}

TEST(Dtr, PointsDividedIntoEntries) {
  TempDir dir;
  struct Case {
    const char* what;
    bool bigEndian;
    std::function<void(platform::ScriptedBackend&)> script;
    std::vector<int> points;
  };
  // The returned script keeps the pointer n, not the text, so it needs strings that outlive the
  // cases, such as the literals passed here.
  const auto divideBy = [](const char* n) {
    return [n](platform::ScriptedBackend& ui) {
      ui.AnswerMessage(platform::IDYES);
      ui.AnswerDialogOk({DialogAction::Text(kValueField, n)});
    };
  };
  // The answer is a number of entries, and the points per entry are the quotient: 1000 / 3 = 333,
  // with the one point left over making a fourth entry. 5000 entries would leave less than a point
  // each, so the result is 1000 entries of one point.
  const std::vector<Case> cases = {
      {"into 3", false, divideBy("3"), {333, 333, 333, 1}},
      {"not divided", false, [](platform::ScriptedBackend& ui) { ui.AnswerMessage(platform::IDNO); }, {1000}},
      {"into the default 10", false,
       [](platform::ScriptedBackend& ui) {
         ui.AnswerMessage(platform::IDYES);
         // OK with no text typed keeps the number the dialog opened with, 10.
         ui.AnswerDialogOk();
       },
       std::vector<int>(10, 100)},
      {"other byte order", true, divideBy("4"), {250, 250, 250, 250}},
      {"more entries than points", false, divideBy("5000"), std::vector<int>(1000, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 10 x 100 makes the 1000 points named in the question. No type is passed, so detection has to
    // recognise both byte orders.
    Loaded l = Load(dir.Write("d.dtr", DtrFile(10, 100, c.bigEndian, 1000)), c.script);
    EXPECT_EQ(l.result.fileType, kFileDtr);
    ASSERT_TRUE(l.result.ok);
    EXPECT_EQ(l.recording.sourceFormat, kSourceDtr);
    // The question names the file it is about.
    EXPECT_EQ(l.messages.at(0).text,
              "\"d.dtr\": There are 1000 points. Do you want to divide them in several entries?");
    EXPECT_EQ(PointCounts(l.recording), c.points);
    // The samples continue across the entries, in the file's byte order.
    std::size_t i = 0;
    // i runs on from entry to entry, so a sample lost, repeated or read in the wrong byte order
    // shows at the first place it happens.
    for (int k = 0; k < l.recording.GetEntryCount(); ++k)
      for (std::int32_t v : l.recording.GetEntry(k).ChannelSamples(0)) ASSERT_EQ(v, RawSample(i++)) << k;
    const Series& s = l.recording.GetSeries(0);
    // The header stores a frequency and a divider: 2 / 20000 Hz is 100 us per point, the 1e-4 used
    // for the segment length below.
    EXPECT_DOUBLE_EQ(s.SampleTime, 2 / 20000.0);
    EXPECT_DOUBLE_EQ(s.Gain, 1e-12 * 10 / 32767 / 5.0);
    EXPECT_NEAR(s.segments.at(0).T, c.points[0] * 1e-4, 1e-12);
    EXPECT_EQ(l.recording.header.GetHeaderText(), "dtr comment");
  }
}

// The header has to be checked before the user is asked anything, so the refusal is the sole
// message.
TEST(Dtr, CountsTheFileCannotHoldAreRefused) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string noFrequency = DtrFile(10, 100, false, 1000);
  // Offset 43 is the sampling frequency, which the interval is divided by. StoreLE matches the
  // little-endian file built above.
  StoreLE(noFrequency.data() + 43, 0.0);
  // The third case claims 10 * 1000000 points against 1000 stored samples.
  const std::vector<Case> cases = {
      {"no blocks", DtrFile(0, 100, false, 1000)},
      {"negative block length", DtrFile(10, -100, false, 1000)},
      {"more points than the file holds", DtrFile(10, 1000000, false, 1000)},
      {"no sampling frequency", noFrequency},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loaded l = Load(dir.Write("d.dtr", c.bytes));
    EXPECT_FALSE(l.result.ok);
    ASSERT_EQ(l.messages.size(), 1u) << "no question for a file that cannot be read";
    EXPECT_EQ(l.messages[0].text, ReadFailure("Error reading DTR file", "d.dtr"));
  }
}

// A sampling interval that no acquisition makes (not a finite number, not
// above 0, below 1 ns or above 1000 s), or a scale that makes the stored
// samples infinite, is refused naming the file and where the value came
// from. Before, 2000 s and 1e-10 s loaded in silence.
TEST(PclampLimits, UnusableIntervalsAndScalesAreRefused) {
  // Expected refusal for an interval in seconds, while the header holds microseconds; callers pass
  // the converted value.
  const auto Interval = [](double seconds) {
    return ReadFailure("Error reading Pclamp 5.5 file", "p.dat",
                       IntervalReason("its sampling interval (the sample interval of its header)", seconds));
  };
  TempDir dir;
  std::string tinyGain = DtrFile(10, 100, false, 1000);
  // The scale itself is still finite, as the largest double is about 1.8e308. It overflows once
  // multiplied by samples of up to 500, so checking the scale alone for infinity would let this
  // file through.
  StoreLE(tinyGain.data() + 53, 5e-324);  // 10 V / 32767 / gain: about 6e307 A per unit
  // Each row pairs a header with its exact refusal. The row for 1e-4 us expects 1e-4f * 1e-6
  // instead of 1e-10, to carry the rounding of the stored float into the expected interval.
  const struct {
    const char* what;
    std::string name, bytes;
    int fileType;
    std::string message;
  } cases[] = {
      {"pCLAMP 5.5, interval NaN", "p.dat", Pclamp55(1).F(52, std::numeric_limits<float>::quiet_NaN()).Bytes(3 * 512),
       kFilePclamp55, Interval(std::numeric_limits<double>::quiet_NaN())},
      {"pCLAMP 5.5, interval infinite", "p.dat",
       Pclamp55(1).F(52, std::numeric_limits<float>::infinity()).Bytes(3 * 512), kFilePclamp55, Interval(std::numeric_limits<double>::infinity())},
      {"pCLAMP 5.5, interval 0", "p.dat", Pclamp55(1).F(52, 0.0f).Bytes(3 * 512), kFilePclamp55, Interval(0.0)},
      {"pCLAMP 5.5, interval 1e-4 us", "p.dat", Pclamp55(1).F(52, 1e-4f).Bytes(3 * 512), kFilePclamp55,
       Interval(1e-4f * 1e-6)},
      {"pCLAMP 5.5, interval 2000 s", "p.dat", Pclamp55(1).F(52, 2e9f).Bytes(3 * 512), kFilePclamp55,
       Interval(2000.0)},
      {"DTR, gain 5e-324", "d.dtr", tinyGain, kFileDtr,
       ReadFailure("Error reading DTR file", "d.dtr", "the scale of series 1 would make its samples infinite")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.Write(c.name, c.bytes);
    // The No is for the DTR file, whose scale is refused after its question about dividing the
    // points; the pCLAMP 5.5 files are refused without asking anything.
    Loaded l = Load(path, [](platform::ScriptedBackend& ui) { ui.AnswerMessage(platform::IDNO); }, c.fileType);
    EXPECT_FALSE(l.result.ok);
    EXPECT_EQ(l.recording.GetEntryCount(), 0);
    ASSERT_FALSE(l.messages.empty());
    ASSERT_EQ(l.messages.size(), c.fileType == kFileDtr ? 2u : 1u) << "the DTR file's question, then the refusal";
    EXPECT_EQ(l.messages.back().text, c.message);
  }
}
