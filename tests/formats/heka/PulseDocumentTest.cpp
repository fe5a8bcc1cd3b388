// The Pulse document readers: what each recording field receives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "PulseTestSupport.h"
#include "formats/RecordingDump.h"
#include "support/ReadFailure.h"
#include "support/ShapesNotice.h"

using namespace pulsefix;

namespace {

// Pairs a record layout with the version text to be written for it. Several versions share one
// layout, so the pair names a case and the flavor alone does not.
struct FlavorCase {
  Flavor flavor;
  const char* version;
};

// Layout k865 stands for four versions and k86 for two; the other layouts listed have one each.
// kMac is not in this table: the holding voltage test covers it with files set up by hand, since
// it needs its own .pgf version.
const std::vector<FlavorCase> kTwinCases = {
    {Flavor::k86, "v8.60"},        {Flavor::k86, "v8.61"},        {Flavor::k865, "v8.65"},
    {Flavor::k865, "v8.70"},       {Flavor::k865, "v8.74"},       {Flavor::k865, "v8.80"},
    {Flavor::kV807, "v8.07"},      {Flavor::kPulsed, "v8.30"},    {Flavor::kPulsed841, "v8.41"},
    {Flavor::kPulsed853, "v8.53"},
};

}  // namespace

TEST(PulseDocument, EveryVersionIsDetectedAndReadInBothByteOrders) {
  for (const FlavorCase& c : kTwinCases) {
    // The same content is built twice, differing only in byte order, so a field that the reader
    // forgets to swap makes the two recordings differ.
    Outcome little = LoadFiles(RichFiles(c.flavor, c.version, false));
    Outcome big = LoadFiles(RichFiles(c.flavor, c.version, true));
    ASSERT_TRUE(little.ok) << c.version << little.Log();
    ASSERT_TRUE(big.ok) << c.version << big.Log();
    // The expected type comes from the little-endian files alone. Comparing both outcomes with it
    // also requires that the byte order does not change the detected type.
    const int expected = FileTypeOf(RichFiles(c.flavor, c.version, false));
    EXPECT_EQ(little.fileType, expected) << c.version;
    EXPECT_EQ(big.fileType, expected) << c.version;
    EXPECT_EQ(little.swap, 0);
    EXPECT_EQ(big.swap, 1);
    EXPECT_EQ(little.rec.sourceFormat, kSourceHeka);
    // Byte order may show in swap but not in the recording. The recordings are compared as objects
    // and again as dumps, which print scaled sample values.
    EXPECT_TRUE(little.rec == big.rec) << c.version;
    EXPECT_EQ(DumpRecording(little.rec), DumpRecording(big.rec));
    // The third segment of the first stimulation is a ramp from the second's
    // level, which rises by 10 mV a sweep.
    EXPECT_EQ(little.Texts(), std::vector<std::string>{ShapesNotice(
                                  "rec.dat", "series 1 segment 2, a ramp from -30 mV to -90 mV in the first sweep, its "
                                             "start rising by 10 mV each sweep, as a step at -90 mV in the first "
                                             "sweep, the level it reaches")})
        << c.version;
    EXPECT_EQ(big.Texts(), little.Texts()) << c.version;
  }
}

TEST(PulseDocument, FieldsComeFromTheirRecords) {
  for (const FlavorCase& c : kTwinCases) {
    // The k865 cases are built big-endian and the rest little-endian, so this one loop checks
    // field offsets in both byte orders.
    const Files f = RichFiles(c.flavor, c.version, c.flavor == Flavor::k865);
    Outcome o = LoadFiles(f);
    ASSERT_TRUE(o.ok) << o.Log();
    const Recording& r = o.rec;
    EXPECT_EQ(r.header.GetHeaderText(), "root of " + std::string(c.version));
    ASSERT_EQ(r.GetEntryCount(), 5);
    ASSERT_EQ(r.GetSeriesCount(), 3);

    const ::Series& s1 = r.GetSeries(0);
    EXPECT_DOUBLE_EQ(s1.VHold, 0.06);  // mode 0 stores it negated
    EXPECT_DOUBLE_EQ(s1.Filter, 2900);
    EXPECT_EQ(s1.GetComment(), "first");
    // Entries are numbered through the whole recording, series after series. With 3, 1 and 1
    // sweeps the series start at entries 0, 3 and 4, which gives the five entries asserted above.
    EXPECT_EQ(s1.firstEntry, 0);
    EXPECT_EQ(s1.entryCount, 3);
    EXPECT_EQ(s1.NumAveraged, 3);
    EXPECT_DOUBLE_EQ(s1.SampleTime, 5e-5);
    EXPECT_DOUBLE_EQ(s1.StimInterval, 1.25);
    EXPECT_DOUBLE_EQ(s1.Gain, 2e-12);
    EXPECT_EQ(s1.seriesWord, 4);
    EXPECT_DOUBLE_EQ(s1.P4Hold, -0.11);
    EXPECT_EQ(s1.itemText.useDefault, 0);
    EXPECT_EQ(s1.itemText.countUp, 1);
    EXPECT_EQ(s1.itemText.text, "step");
    ASSERT_EQ(s1.GetSegmentCount(), 3);
    EXPECT_DOUBLE_EQ(s1.segments[0].V, 0.06);  // at holding: the series' VHold
    EXPECT_EQ(s1.segments[0].voltageSource, 10);
    EXPECT_DOUBLE_EQ(s1.segments[0].T, 0.005);
    EXPECT_EQ(s1.segments[0].type, 1);
    EXPECT_DOUBLE_EQ(s1.segments[1].V, -0.03);
    EXPECT_EQ(s1.segments[1].voltageSource, 0);
    EXPECT_DOUBLE_EQ(s1.segments[1].DV, 0.01);
    EXPECT_EQ(s1.segments[1].type, 1);
    EXPECT_DOUBLE_EQ(s1.segments[2].DT, 0.002);
    EXPECT_EQ(s1.segments[2].type, 2);

    const ::Series& s2 = r.GetSeries(1);
    EXPECT_DOUBLE_EQ(s2.VHold, -0.08);
    EXPECT_EQ(s2.firstEntry, 3);
    EXPECT_EQ(s2.entryCount, 1);
    EXPECT_DOUBLE_EQ(s2.SampleTime, 2e-5);
    EXPECT_EQ(s2.seriesWord, 0);
    ASSERT_EQ(s2.GetSegmentCount(), 1);
    EXPECT_EQ(s2.segments[0].type, 3);
    EXPECT_DOUBLE_EQ(s2.segments[0].FV, 1.5);
    EXPECT_DOUBLE_EQ(s2.segments[0].FT, 2);
    EXPECT_EQ(r.GetSeries(2).firstEntry, 4);
    EXPECT_EQ(r.GetSeries(2).GetComment(), "third");

    for (int k = 0; k < 3; ++k) {
      const Entry& e = r.GetEntry(k);
      EXPECT_DOUBLE_EQ(e.time, 10 + k);
      EXPECT_DOUBLE_EQ(e.timer, 100.5);
      EXPECT_EQ(e.GetChannelCount(), 1);
      // The point counts are 5, 6 and 7, and the second sample is 1, 11 and 21, so a count or a
      // data position taken from a neighbouring sweep fails here.
      ASSERT_EQ(e.GetChannelNumPoints(0), 5 + k);
      EXPECT_EQ(e.ChannelSamples(0)[1], 10 * k + 1);  // the first trace: the setting is off
      ASSERT_TRUE(e.ChannelHasLeak(0));
      EXPECT_EQ(e.ChannelLeak(0)[0], -3);
      EXPECT_DOUBLE_EQ(e.GetChannelScale(0), 2e-12);
      // Of the layouts, only kV807 has a label in its sweep record. For the others the fixture
      // writes none, and the entry must come out with empty text and useDefault set.
      EXPECT_EQ(e.itemText.text, c.flavor == Flavor::kV807 ? "lab" : "");
      EXPECT_EQ(e.itemText.useDefault, c.flavor == Flavor::kV807 ? 0 : 1);
    }
    // This sweep has no leak under its own stimulation. The stimulation 0 test below uses the same
    // entry and expects a leak there, because stimulation 1 is then used for it.
    EXPECT_FALSE(r.GetEntry(3).ChannelHasLeak(0));
    EXPECT_DOUBLE_EQ(r.GetEntry(3).timer, 200.25);
    EXPECT_EQ(r.GetEntry(4).ChannelSamples(0)[1], -1000);
    EXPECT_DOUBLE_EQ(r.GetEntry(4).GetChannelScale(0), 5e-13);
  }
}

TEST(PulseDocument, SecondTraceSwitch) {
  for (int setting : {0, 1}) {
    VudSettings settings;
    settings.UseSecondTrace = setting;
    Outcome o = LoadFiles(RichFiles(Flavor::k865, "v8.65", false), settings);
    ASSERT_TRUE(o.ok) << o.Log();
    EXPECT_EQ(o.rec.GetEntry(0).ChannelSamples(0)[0], 0) << "no second trace in sweep 0";
    // The fixture stores a sweep's traces as first, leak, second. Entry 1 has 6 points, so its
    // leak starts 12 bytes and its second trace 24 bytes after the first; switching traces must
    // not move the place the leak is read from.
    EXPECT_EQ(o.rec.GetEntry(1).ChannelSamples(0)[0], setting ? 500 : 10);
    EXPECT_EQ(o.rec.GetEntry(1).ChannelLeak(0)[0], -3) << "the same leak either way";
  }
}

// The file stores -0.06 in each case. Modes 0 and 1 must turn it into 0.06, while 2, 3 and -1 keep
// it. The case -1 rules out a plain "less than 2" test on a signed mode.
TEST(PulseDocument, HoldingVoltageSignFollowsTheRecordingMode) {
  struct Case {
    std::int16_t mode;
    double vhold;
  };
  for (const Case& c : std::vector<Case>{{0, 0.06}, {1, 0.06}, {2, -0.06}, {3, -0.06}, {-1, -0.06}}) {
    // Both layouts are needed because the mode is stored differently: 16 bits wide in k865, a
    // single byte in kMac, where -1 becomes the byte 0xFF.
    for (Flavor flavor : {Flavor::k865, Flavor::kMac}) {
      Files f;
      f.flavor = flavor;
      f.bigEndian = flavor == Flavor::kMac;
      f.pgfVersion = flavor == Flavor::kMac ? 7 : 8;
      f.version = flavor == Flavor::kMac ? "v7.1" : "v8.65";
      f.groups[0].series[0].holdingVoltage = -0.06;
      f.groups[0].series[0].recordingMode = c.mode;
      // Both segments store 0.5. The first is marked as at holding, so its stored level is ignored
      // and it takes the series' VHold with the sign already settled. The second keeps 0.5 in
      // every mode: the sign rule does not reach segment levels.
      f.stims[0].segments = {Segment{0, 1, 0.5, 0.01}, Segment{0, 0, 0.5, 0.01}};
      Outcome o = LoadFiles(f);
      ASSERT_TRUE(o.ok) << o.Log();
      const ::Series& s = o.rec.GetSeries(0);
      const double expected = c.vhold;
      EXPECT_DOUBLE_EQ(s.VHold, expected) << "mode " << c.mode;
      EXPECT_DOUBLE_EQ(s.segments[0].V, expected);
      EXPECT_EQ(s.segments[0].voltageSource, 10);
      EXPECT_DOUBLE_EQ(s.segments[1].V, 0.5);
      EXPECT_EQ(s.segments[1].voltageSource, 0);
    }
  }
}

// The type depends on the class and on the increments. For class 0 a duration increment decides
// between 1 and 2. Class 2 is type 3 with a voltage increment of 0.000005 but type 1 with
// 0.000011, and class 3 is type 4 with a duration increment of 0.00000009 but type 2 with
// 0.00000011, so tiny increments count as none.
TEST(PulseDocument, SegmentClassesBecomeTypes) {
  struct Case {
    std::uint8_t segmentClass;
    double dv, dt;
    int type;
  };
  const std::vector<Case> cases = {
      {0, 0.005, 0, 1},     {0, 0.005, 0.001, 2}, {0, 0.000005, 0, 1}, {2, 0.000005, 0, 3},
      {2, 0.000011, 0, 1},  {1, 0, 0, 2},         {3, 0, 0, 4},        {3, 0, 0.00000011, 2},
      {3, 0, 0.00000009, 4}, {0, -0.005, 0, 1},
  };
  Files f;
  f.stims[0].segments.clear();
  // All cases become segments of one stimulation, in order, so segment j of the loaded series
  // belongs to case j. The factors stay at 1 and only the increments vary.
  for (const Case& c : cases) f.stims[0].segments.push_back(Segment{c.segmentClass, 0, 0, 0.01, 1, c.dv, 1, c.dt});
  Outcome o = LoadFiles(f);
  ASSERT_TRUE(o.ok) << o.Log();
  ASSERT_EQ(o.rec.GetSeries(0).GetSegmentCount(), static_cast<int>(cases.size()));
  for (std::size_t j = 0; j < cases.size(); ++j)
    EXPECT_EQ(o.rec.GetSeries(0).segments[j].type, cases[j].type) << "segment " << j;
}

TEST(PulseDocument, StimulationZeroIsReportedOnceAndReadAsTheFirst) {
  Files f = RichFiles(Flavor::k865, "v8.65", false);
  f.stims[0].segments[2].segmentClass = 0;  // no ramp to name: this notice is the only one
  // The first series holds three sweeps, so this one is entry 3. The message counts series from 1
  // and therefore calls it series 2.
  f.groups[0].series[1].sweeps[0].stimulation = 0;  // first sweep of series 1 (entry 3)
  Outcome o = LoadFiles(f);
  ASSERT_TRUE(o.ok) << o.Log();
  ASSERT_EQ(o.messages.size(), 1u) << o.Log();
  EXPECT_EQ(o.messages[0].text,
            "\"rec.dat\": Stimulation number < 1 in 1 sweep of series 2: stimulation 1 was used for it.");
  EXPECT_EQ(o.messages[0].caption, "Alert");
  // Stimulation 1 gives the leak trace and the series' protocol.
  EXPECT_TRUE(o.rec.GetEntry(3).ChannelHasLeak(0));
  // With its own stimulation this series has a sample time of 2e-5 and one segment. The values
  // 5e-5 and 3 show that the whole protocol was exchanged, not just the leak setting.
  EXPECT_DOUBLE_EQ(o.rec.GetSeries(1).SampleTime, 5e-5);
  EXPECT_EQ(o.rec.GetSeries(1).GetSegmentCount(), 3);
}

// Sweep after sweep naming stimulation 0 is one alert that counts them.
TEST(PulseDocument, ManySweepsWithStimulationZeroGiveOneAlert) {
  Files f = RichFiles(Flavor::k865, "v8.65", false);
  f.stims[0].segments[2].segmentClass = 0;  // no ramp to name: this notice is the only one
  f.groups[0].series[1].sweeps.assign(2000, f.groups[0].series[1].sweeps[0]);
  for (Sweep& w : f.groups[0].series[1].sweeps) w.stimulation = 0;
  // One more sweep in another group: 2000 + 1 sweeps are reported, and the alert must gather them
  // across series 2 and 3. The entries come to 3 + 2000 + 1 = 2004, so entry 2003 is this sweep.
  f.groups[1].series[0].sweeps[0].stimulation = 0;
  Outcome o = LoadFiles(f);
  ASSERT_TRUE(o.ok) << o.Log();
  EXPECT_EQ(o.Texts(), std::vector<std::string>{"\"rec.dat\": Stimulation number < 1 in 2001 sweeps of series 2 and "
                                                "3: stimulation 1 was used for them."});
  ASSERT_EQ(o.rec.GetEntryCount(), 2004);
  EXPECT_TRUE(o.rec.GetEntry(2003).ChannelHasLeak(0));
  EXPECT_EQ(o.rec.GetSeries(2).GetSegmentCount(), 3);
}

TEST(PulseDocument, FilesThatNameWhatIsNotThereAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Files&)> change;
    const char* message;
  };
  // The bad stimulation number sits in the last sweep of its series, so looking at each series'
  // first sweep is not enough. With no stimulations at all, 0 cannot fall back to stimulation 1,
  // so the load fails instead of giving an alert.
  const std::vector<Case> cases = {
      {"stimulation beyond the count", [](Files& f) { f.groups[0].series[0].sweeps[2].stimulation = 3; },
       "stimulation number out of range"},
      {"stimulation 0 without stimulations",
       [](Files& f) {
         f.stims.clear();
         for (Group& g : f.groups)
           for (PulSeries& s : g.series)
             for (Sweep& w : s.sweeps) w.stimulation = 0;
       },
       "stimulation number out of range"},
      {"series without sweeps", [](Files& f) { f.groups[1].series[0].sweeps.clear(); }, "series without sweeps"},
  };
  for (const Case& c : cases) {
    Files f = RichFiles(Flavor::k865, "v8.65", false);
    c.change(f);
    Outcome o = LoadFiles(f);
    EXPECT_FALSE(o.ok) << c.name;
    // A refused file gives exactly one message, with the caption "ERROR"; the stimulation 0 notice
    // for a file that still opens has the caption "Alert".
    ASSERT_EQ(o.messages.size(), 1u) << c.name << o.Log();
    EXPECT_EQ(o.messages[0].text, ReadFailure("Error reading Pulse 8.65 file", "rec.dat",
                                              std::string("ERROR IN READING PUL FILE: ") + c.message));
    EXPECT_EQ(o.messages[0].caption, "ERROR");
  }
}

// The second sweep states 7e-12, yet its entry must report 3e-12: the scale of a series' first
// sweep applies to all its entries.
TEST(PulseDocument, EntriesTakeTheSeriesGain) {
  Files f;
  Sweep w;
  w.scale = 3e-12;
  Sweep later = w;
  later.scale = 7e-12;
  f.groups[0].series[0].sweeps = {w, later};
  Outcome o = LoadFiles(f);
  ASSERT_TRUE(o.ok) << o.Log();
  EXPECT_DOUBLE_EQ(o.rec.GetEntry(1).GetChannelScale(0), 3e-12);
}

TEST(PulseDocument, CommentOfEightyCharactersWithoutNul) {
  Files f;
  const std::string comment(80, 'c');
  // The text has 87 characters for a field of 80. The fixture cuts it at the field's width and
  // writes no NUL, so the reader has to end the comment by width.
  f.groups[0].series[0].comment = comment + "dropped";
  Outcome o = LoadFiles(f);
  ASSERT_TRUE(o.ok) << o.Log();
  EXPECT_EQ(o.rec.GetSeries(0).GetComment(), comment);
}

TEST(PulseDocument, DumpShowsWhatTheFileHolds) {
  Files f;
  f.stims[0].sampleInterval = 2.5e-5;
  f.stims[0].leakCount = 1;
  f.stims[0].segments.assign(2, Segment{});
  Sweep w;
  w.scale = 1e-12;
  w.first = {10, 20, 30, 40, 50, 60};
  w.leak = {1, 1, 1, 1, 1, 1};
  Sweep v = w;
  v.first = {-1, -2};
  v.leak = {0, 2};
  f.groups[0].series[0].sweeps = {w, v};
  PulSeries other;
  other.sweeps[0].scale = 0.5;
  other.sweeps[0].first = {4, 6};
  other.sweeps[0].leak = {0, 0};
  f.groups[0].series.push_back(other);
  Outcome o = LoadFiles(f);
  ASSERT_TRUE(o.ok) << o.Log();
  // The dump adds the leak to each sample and then scales it. Entry 0 starts with (10 + 1) * 1e-12
  // = 1.1e-11, and its sum is (210 + 6) * 1e-12 = 2.16e-10, over all six points although five are
  // printed. In entry 1, -2 + 2 gives the 0.
  EXPECT_EQ(DumpRecording(o.rec),
            "format 2\n"
            "series 0 first 0 entries 2 channels 1 dt 2.5e-05 segments 2\n"
            "series 1 first 2 entries 1 channels 1 dt 2.5e-05 segments 2\n"
            "entry 0 channel 0 points 6 scale 1e-12 first 1.1e-11 2.1e-11 3.1e-11 4.1e-11 5.1e-11 sum 2.16e-10\n"
            "entry 1 channel 0 points 2 scale 1e-12 first -1e-12 0 sum -1e-12\n"
            "entry 2 channel 0 points 2 scale 0.5 first 2 3 sum 5\n");
}

// The dump tool loads the fixture through the document, as the program does.
TEST(PulseDocument, DumpToolPrintsTheFixture) {
  // The tool is run from the build tree, so it must be built before this test; the assertion below
  // says so if it is not.
  const std::string tool = VUD_BINARY_DIR "/tools/vud-dump/vud-dump";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "vud-dump not built: " << tool;
  for (const char* setting : {"0", "1"}) {
    TempDir dir;
    const Files f = RichFiles(Flavor::k865, "v8.80", true);
    const std::string dat = WriteFiles(Build(f), dir.Path());
    const std::string out = dir.File("out.txt");
    // Standard output and standard error go to separate files: the first is compared character for
    // character, the second explains a failing exit status. The quotes keep paths with spaces
    // whole.
    const std::string command =
        tool + " -s UseSecondTrace=" + setting + " '" + dat + "' >'" + out + "' 2>'" + dir.File("err.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << TempDir::Read(dir.File("err.txt"));
    VudSettings settings;
    settings.UseSecondTrace = setting[0] - '0';
    // The same files loaded in this process with the same setting give the expected text, so the
    // tool's option must have the effect of the settings field.
    Outcome o = LoadFiles(f, settings);
    ASSERT_TRUE(o.ok);
    const std::string printed = TempDir::Read(out);
    EXPECT_EQ(printed, DumpRecording(o.rec));
    EXPECT_NE(printed.find("series 0 first 0 entries 3 channels 1 dt 5e-05 segments 3\n"), std::string::npos) << printed;
    // Entry 1 starts with 10 in its first trace and 500 in its second, with a leak of -3 and a
    // scale of 2e-12: (10 - 3) * 2e-12 = 1.4e-11 and (500 - 3) * 2e-12 = 9.94e-10.
    EXPECT_NE(printed.find(std::string("entry 1 channel 0 points 6 scale 2e-12 first ") +
                           (setting[0] == '1' ? "9.94e-10" : "1.4e-11")),
              std::string::npos)
        << printed;
  }
}
