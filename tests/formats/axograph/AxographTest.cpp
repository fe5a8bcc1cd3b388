#include "formats/axograph/AxographFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../abf/AbfOracle.h"
#include "../abf/AbfTestSupport.h"
#include "AxographFixture.h"
#include "core/util/ByteOrder.h"
#include "support/ReadFailure.h"
#include "support/TempDir.h"
#include "support/TestData.h"

namespace {

using namespace axotest;

Column SeriesColumn(int n, double increment, const std::string& title = "Time (ms)") {
  return {9, title, {}, 0.0, increment, n};
}

std::vector<double> ValuesOf(const Recording& r, int entry) {
  std::vector<double> v;
  const Entry& e = r.GetEntry(entry);
  for (std::int32_t s : e.ChannelSamples(0)) v.push_back(s * e.GetChannelScale(0));
  return v;
}

std::vector<std::string> Texts(const LoadedFile& f) {
  std::vector<std::string> t;
  for (const auto& m : f.messages) t.push_back(m.text);
  return t;
}

}  // namespace

// The shared file holds one signal ("Current (A)") in six episodes that
// share one time column; AxoGraph left the later episodes' titles empty.
TEST(Axograph, XFileReadsAllSixEpisodesAsItsOracleSays) {
  VUD_REQUIRE_TESTDATA("axograph/AxoGraph_X_File.axgx");
  const std::vector<OracleSegment> oracle = ReadOracle(TestDataPath("axograph/AxoGraph_X_File.axgx.oracle.txt"));
  ASSERT_EQ(oracle.size(), 1u);
  ASSERT_EQ(oracle[0].channels.size(), 6u);
  LoadedFile loaded = LoadThroughDispatch(TestDataPath("axograph/AxoGraph_X_File.axgx"));
  ASSERT_TRUE(loaded.result.ok) << (loaded.messages.empty() ? "" : loaded.messages[0].text);
  EXPECT_TRUE(loaded.messages.empty()) << "one signal: nothing to say";
  EXPECT_EQ(loaded.result.fileType, kFileAxograph);
  EXPECT_EQ(loaded.result.sourceFormat, kSourceAxograph);
  const Recording& r = loaded.recording;
  ASSERT_EQ(r.GetEntryCount(), 6);
  // The time column is titled "Time (s)": its increment is already seconds.
  EXPECT_NEAR(r.GetSeries(0).SampleTime, 5e-5, 1e-12);
  EXPECT_EQ(r.GetSeries(0).GetSegmentCount(), 0);
  double largest = 0.0;
  for (int t = 0; t < 6; ++t)
    for (double v : ValuesOf(r, t)) largest = std::max(largest, std::fabs(v));
  const double step = largest / 32000.0;
  for (int t = 0; t < 6; ++t) {
    const OracleChannel& c = oracle[0].channels[static_cast<std::size_t>(t)];
    const std::vector<double> v = ValuesOf(r, t);
    ASSERT_EQ(static_cast<long>(v.size()), c.points);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_NEAR(v[i], c.first[i], step) << t << " " << i;
    double sum = 0.0;
    for (double x : v) sum += x;
    EXPECT_NEAR(sum, c.sum, c.points * step) << t;
    // Rounded to the nearest step, the episode sits on neo's values on
    // average; truncated toward zero it sat 0.16 to 0.24 step off them.
    EXPECT_LT(std::fabs(sum - c.sum) / c.points / step, 0.1) << t;
  }
}

// Two episodes of three signals each (a voltage, a current and a second
// voltage titled like the first), with a time column per episode; AxoGraph
// may title every episode's columns or only the first episode's.
TEST(Axograph, EachSignalReadsItsOwnEpisodesWithItsOwnUnit) {
  const std::vector<double> v1a = {-0.070, -0.065, -0.060}, ia = {1e-11, -2e-11, 3e-11}, v2a = {0.010, 0.020, 0.030};
  const std::vector<double> v1b = {-0.050, -0.045, -0.040}, ib = {-4e-11, 5e-11, -6e-11}, v2b = {0.040, 0.050, 0.060};
  const struct {
    const char* what;
    std::vector<std::string> secondTitles;  // of the second episode: time (none when empty), V, I, V
  } layouts[] = {
      {"every episode titled", {"Time (s)", "Voltage (V)", "Current (A)", "Voltage (V)"}},
      {"later episodes untitled", {"Time (s)", "", "", ""}},
      {"one time column, later episodes untitled", {"", "", "", ""}},
  };
  const struct {
    int channel;  // "Channel read from ABF files"
    const char* unit;
    std::vector<double> first, second;
  } signals[] = {
      {1, "V", v1a, v1b},
      {2, "A", ia, ib},
      {3, "V", v2a, v2b},
      {7, "V", v1a, v1b},  // no such signal: the first
  };
  TempDir dir;
  for (const auto& layout : layouts) {
    const std::vector<std::string>& t = layout.secondTitles;
    std::vector<Column> columns = {
        {7, "Time (s)", {0.0, 1e-4, 2e-4}}, {7, "Voltage (V)", v1a}, {7, "Current (A)", ia}, {7, "Voltage (V)", v2a},
        {7, t[0], {0.0, 1e-4, 2e-4}},       {7, t[1], v1b},          {7, t[2], ib},          {7, t[3], v2b},
    };
    if (t[0].empty()) columns.erase(columns.begin() + 4);
    const std::string path = dir.Write("multi.axgx", MakeAxgx(columns));
    for (const auto& s : signals) {
      SCOPED_TRACE(std::string(layout.what) + ", channel " + std::to_string(s.channel));
      VudSettings settings;
      settings.AbfChannel = s.channel;
      LoadedFile f = LoadThroughDispatch(path, settings);
      ASSERT_TRUE(f.result.ok);
      ASSERT_EQ(f.recording.GetEntryCount(), 2) << "the signal's two episodes";
      EXPECT_EQ(f.recording.header.GetUnitText(), s.unit);
      EXPECT_NEAR(f.recording.GetSeries(0).SampleTime, 1e-4, 1e-15);
      double largest = 0.0;
      for (double x : s.first) largest = std::max(largest, std::fabs(x));
      for (double x : s.second) largest = std::max(largest, std::fabs(x));
      const std::vector<double> got[] = {ValuesOf(f.recording, 0), ValuesOf(f.recording, 1)};
      const std::vector<double>* want[] = {&s.first, &s.second};
      for (int e = 0; e < 2; ++e)
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[e][i], (*want[e])[i], largest / 32000) << e << " " << i;
      ASSERT_EQ(f.messages.size(), 1u) << "the other signals are named once";
      EXPECT_EQ(f.messages[0].text,
                "\"multi.axgx\": This file holds 3 signals in each episode (1 \"Voltage (V)\", 2 \"Current (A)\", 3 \"Voltage "
                "(V)\"). Signal " +
                    std::to_string(s.channel > 3 ? 1 : s.channel) +
                    " is loaded; \"Channel read from ABF files\" in the General Settings chooses another.");
    }
  }
}

TEST(Axograph, BothByteOrdersReadTheSame) {
  const std::vector<Column> columns = {
      {7, "Time (ms)", {0.0, 0.05, 0.1}},
      {10, "I (A)", {1, -2, 3}, 1e-12, 5e-13},
      {7, "x", {0, 0, 0}},
  };
  TempDir dir;
  const std::string big = dir.Write("big.axgx", MakeAxgx(columns, true));
  const std::string little = dir.Write("little.axgx", MakeAxgx(columns, false));
  LoadedFile b = LoadThroughDispatch(big), l = LoadThroughDispatch(little);
  ASSERT_TRUE(b.result.ok && l.result.ok);
  EXPECT_EQ(DumpRecording(b.recording), DumpRecording(l.recording));
  const std::vector<double> v = ValuesOf(b.recording, 0);
  const std::vector<double> expected = {1.5e-12, -1.5e-12, 3.5e-12};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], expected[i], 3.5e-12 / 32000);
  EXPECT_NEAR(b.recording.GetSeries(0).SampleTime, 5e-5, 1e-15);
}

TEST(Axograph, SeriesColumnGivesTheIntervalInMilliseconds) {
  TempDir dir;
  const std::vector<Column> columns = {
      SeriesColumn(4, 0.1),
      {10, "a", {100, 200, 300, 400}, 1e-12, 0.0},
      {10, "b", {1, 1, 1, 1}, 1e-12, 0.0},
  };
  LoadedFile f = LoadThroughDispatch(dir.Write("s.axgx", MakeAxgx(columns)));
  ASSERT_TRUE(f.result.ok);
  ASSERT_EQ(f.recording.GetEntryCount(), 1);
  EXPECT_NEAR(f.recording.GetSeries(0).SampleTime, 1e-4, 1e-15);
  EXPECT_NEAR(ValuesOf(f.recording, 0)[3], 400e-12, 1e-20);
}

TEST(Axograph, ScaledToThirtyTwoThousand) {
  TempDir dir;
  const std::vector<Column> columns = {
      {7, "t", {0, 1, 2}},
      {7, "a", {2.5, -1.0, 0.0}},
      {7, "b", {1, 2, 3}},
  };
  LoadedFile f = LoadThroughDispatch(dir.Write("s.axgx", MakeAxgx(columns)));
  ASSERT_TRUE(f.result.ok);
  const Entry& e = f.recording.GetEntry(0);
  EXPECT_EQ(std::vector<std::int32_t>(e.ChannelSamples(0).begin(), e.ChannelSamples(0).end()),
            (std::vector<std::int32_t>{32000, -12800, 0}));
  EXPECT_DOUBLE_EQ(e.GetChannelScale(0), 2.5 / 32000.0);
}

TEST(Axograph, EveryDocumentedColumnTypeIsConsumed) {
  TempDir dir;
  // Four signals of one episode; each column must be consumed for the
  // next to be read right.
  const std::vector<Column> columns = {
      {7, "t", {0, 1, 2}},
      {4, "short", {10, -20, 30}},
      {6, "float", {0.5f, 0.25f, 0.125f}},
      {5, "int", {-1000, 2000, 3000}},
      {10, "scaled", {-4, 5, 6}, 0.5, 1.0},
  };
  const std::string path = dir.Write("t.axgx", MakeAxgx(columns));
  const std::vector<double> expected[] = {{10, -20, 30}, {0.5, 0.25, 0.125}, {-1000, 2000, 3000}, {-1, 3.5, 4}};
  for (int signal = 0; signal < 4; ++signal) {
    VudSettings settings;
    settings.AbfChannel = signal + 1;
    LoadedFile f = LoadThroughDispatch(path, settings);
    ASSERT_TRUE(f.result.ok) << signal;
    ASSERT_EQ(f.recording.GetEntryCount(), 1);
    const std::vector<double>& want = expected[signal];
    const double step = *std::max_element(want.begin(), want.end(), [](double a, double b) {
      return std::fabs(a) < std::fabs(b);
    }) / 32000;
    const std::vector<double> v = ValuesOf(f.recording, 0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], want[i], std::fabs(step)) << signal << " " << i;
  }
}

// Each refused file shows one message naming the file and what is wrong;
// an old file is told how to make it readable.
TEST(Axograph, RefusedFiles) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const std::string timeOnly = MakeAxgx({{7, "t", {0, 1}}});
  std::string longTitle = MakeAxgx({{7, "t", {0, 1}}, {7, "a", {1, 2}}, {7, "b", {1, 2}}});
  StoreLE<std::int32_t>(&longTitle[12 + 8], ReverseBytes<std::int32_t>(1 << 30));
  std::string manyPoints = longTitle.substr(0, 12) + MakeAxgx({{7, "t", {0, 1}}}).substr(12);
  StoreLE<std::int32_t>(&manyPoints[12], ReverseBytes<std::int32_t>(1 << 28));
  std::string manyColumns = MakeAxgx({{7, "t", {0, 1}}, {7, "a", {1, 2}}});
  StoreLE<std::int32_t>(&manyColumns[8], ReverseBytes<std::int32_t>(1 << 29));
  const std::string unknownType = MakeAxgx({{7, "t", {0, 1}}, {8, "?", {}}, {7, "b", {1, 2}}});
  const std::string sameTimes = MakeAxgx({{7, "t", {1, 1}}, {7, "a", {1, 2}}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string nanScale = MakeAxgx({{7, "t", {0, 1}}, {10, "a", {1, 2}, nan, 0.0}});
  const std::string infOffset = MakeAxgx({{7, "t", {0, 1}}, {7, "a", {1, 2}}, {10, "b", {1, 2}, 1e-12, -inf}});
  const std::string hugeScale = MakeAxgx({{7, "t", {0, 1}}, {10, "a", {1, 2}, 1e305, 0.0}});
  const std::string prefix = "Error reading Axograph file \"bad.axgx\": ";
  const std::vector<Case> cases = {
      {timeOnly, prefix + "it holds no data column beside its time column."},
      {longTitle, prefix + "the title of column 1 runs past the end of the file."},
      {manyPoints, prefix + "column 1 states 268435456 points, more than the file holds after it."},
      {manyColumns, prefix + "it names 536870912 columns, more than it can hold."},
      {unknownType, prefix + "column 2 has the unknown type 8."},
      {sameTimes, prefix + "its time column gives no usable sample interval."},
      {nanScale, prefix + "the scale or offset of column 2 is not a finite number."},
      {infOffset, prefix + "the scale or offset of column 3 is not a finite number."},
      {hugeScale, prefix + "the scale or offset of column 2 is not a finite number."},
      {"AxGr" + std::string(200, '\0'),
       prefix + "it is an old AxoGraph file (\"AxGr\"), which cannot be read; save it as an AxoGraph X file."},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    LoadedFile f = LoadThroughDispatch(dir.Write("bad.axgx", c.bytes + std::string(100, '\0')));
    EXPECT_EQ(f.result.fileType, kFileAxograph);
    EXPECT_FALSE(f.result.ok);
    EXPECT_EQ(Texts(f), std::vector<std::string>{c.message});
  }
}

TEST(Axograph, SharedOldAxGrFileIsRefusedWithAMessage) {
  VUD_REQUIRE_TESTDATA("axograph/AxoGraph_Graph_File.axgr");
  LoadedFile f = LoadThroughDispatch(TestDataPath("axograph/AxoGraph_Graph_File.axgr"));
  EXPECT_EQ(f.result.fileType, kFileAxograph);
  EXPECT_FALSE(f.result.ok);
  ASSERT_FALSE(f.messages.empty());
  EXPECT_NE(f.messages[0].text.find("AxGr"), std::string::npos);
}

TEST(Axograph, AllZeroTracesStayZero) {
  TempDir dir;
  LoadedFile f = LoadThroughDispatch(
      dir.Write("z.axgx", MakeAxgx({{7, "t", {0, 1}}, {7, "a", {0, 0}}, {7, "b", {0, 0}}}) + std::string(100, '\0')));
  ASSERT_TRUE(f.result.ok);
  EXPECT_EQ(ValuesOf(f.recording, 0), (std::vector<double>{0, 0}));
}

TEST(Axograph, TruncatedFilesOpenOrAreRefusedWithAMessage) {
  VUD_REQUIRE_TESTDATA("axograph/AxoGraph_X_File.axgx");
  const std::string bytes = TempDir::Read(TestDataPath("axograph/AxoGraph_X_File.axgx"));
  TempDir dir;
  for (int k = 1; k <= 100; ++k) {
    const std::size_t cut = bytes.size() * static_cast<std::size_t>(k) / 101;
    LoadedFile f = LoadThroughDispatch(dir.Write("cut.axgx", bytes.substr(0, cut)));
    if (f.result.fileType == kFileAxograph && !f.result.ok) {
      EXPECT_FALSE(f.messages.empty()) << cut;
    }
  }
}

// A trace column's title names its unit; values in a prefixed unit are
// brought to amperes or volts, and the first trace's unit labels the recording.
TEST(Axograph, TitleUnitsGiveTheRecordingsUnitAndScale) {
  const struct {
    const char* title;
    const char* unitText;
    double factor;  // of the stored values
  } cases[] = {
      {"Voltage (V)", "V", 1.0},    {"Vm (mV)", "V", 1e-3},     {"Current (pA)", "A", 1e-12},
      {"Current (A)", "A", 1.0},    {"Temp (degC)", "A", 1.0},  {"untitled", "A", 1.0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<Column> columns = {
        {7, "Time (s)", {0.0, 0.001, 0.002}},
        {7, c.title, {-70.0, 20.0, 5.0}},
        {7, "x", {0, 0, 0}},
    };
    LoadedFile f = LoadThroughDispatch(dir.Write("u.axgx", MakeAxgx(columns)));
    ASSERT_TRUE(f.result.ok);
    EXPECT_EQ(f.recording.header.GetUnitText(), c.unitText);
    const std::vector<double> v = ValuesOf(f.recording, 0);
    EXPECT_NEAR(v[0], -70.0 * c.factor, 70.0 * c.factor / 32000);
    EXPECT_NEAR(v[1], 20.0 * c.factor, 70.0 * c.factor / 32000);
  }
}

TEST(Axograph, SharedXFileIsInAmperesAsItsOracleSays) {
  VUD_REQUIRE_TESTDATA("axograph/AxoGraph_X_File.axgx");
  // Its first trace is titled "Current (A)".
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  BinaryFile file;
  ASSERT_TRUE(file.Open(TestDataPath("axograph/AxoGraph_X_File.axgx"), BinaryFile::Mode::Read));
  AxographFile axograph;
  ASSERT_TRUE(axograph.ReadFile(file));
  EXPECT_EQ(axograph.traceUnit, "A");
  LoadedFile loaded = LoadThroughDispatch(TestDataPath("axograph/AxoGraph_X_File.axgx"));
  ASSERT_TRUE(loaded.result.ok);
  EXPECT_EQ(loaded.recording.header.GetUnitText(), "A");
}

// Every value lands on the nearest step of the program's scale. Before, it
// was truncated toward zero: 1001 µA read as 1000.97 µA, a whole number
// could land a step low, and values sat half a step nearer zero on average.
TEST(Axograph, ValuesAreRoundedToTheNearestStep) {
  std::vector<double> values = {1001.0, 1000.0, -3.0, 999.0};
  for (int i = 0; i < 2000; ++i) values.push_back(1000.0 * std::sin(0.37 * i));
  const double step = 1001e-6 / 32000;  // A: the largest magnitude, 1001 µA, is 32000 steps
  TempDir dir;
  for (int type : {6, 7}) {
    SCOPED_TRACE(type == 6 ? "floats" : "doubles");
    std::vector<double> stored = values;
    if (type == 6)
      for (double& v : stored) v = static_cast<float>(v);
    const std::vector<double> time = {0.0, 0.05};
    LoadedFile f = LoadThroughDispatch(
        dir.Write("r.axgx", MakeAxgx({{7, "Time (ms)", time}, {type, "Current (\xB5" "A)", stored}})));
    ASSERT_TRUE(f.result.ok);
    EXPECT_NEAR(f.recording.GetEntry(0).GetChannelScale(0), step, 1e-15 * step);
    const std::vector<double> v = ValuesOf(f.recording, 0);
    ASSERT_EQ(v.size(), stored.size());
    double worst = 0.0, towardZero = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double off = (v[i] - stored[i] * 1e-6) / step;
      worst = std::max(worst, std::fabs(off));
      towardZero += stored[i] > 0 ? -off : off;
    }
    EXPECT_LE(worst, 0.5 + 1e-6);
    EXPECT_LT(towardZero / static_cast<double>(v.size()), 0.05);
    // The largest reads back whole.
    EXPECT_DOUBLE_EQ(v[0], 1001e-6);
  }
}

// Intervals no acquisition makes are refused naming the file and where the
// interval came from. Before, these loaded with dt 1e-300 s and 1e+300 s.
TEST(Axograph, IntervalsNoAcquisitionMakesAreRefused) {
  TempDir dir;
  for (double increment : {1e-300, 1e300, 2000.0, 5e-10}) {
    SCOPED_TRACE(increment);
    const std::vector<Column> columns = {SeriesColumn(3, increment, "Time (s)"), {7, "a (A)", {1, 2, 3}},
                                         {7, "a (A)", {1, 2, 3}}};
    LoadedFile f = LoadThroughDispatch(dir.Write("dt.axgx", MakeAxgx(columns)));
    EXPECT_FALSE(f.result.ok);
    EXPECT_EQ(Texts(f), std::vector<std::string>{ReadFailure(
                            "Error reading Axograph file", "dt.axgx",
                            IntervalReason("its sampling interval (the increment of its time column)", increment))});
  }
  // 1 ns and 1000 s still load.
  for (double increment : {1e-9, 1000.0}) {
    LoadedFile f = LoadThroughDispatch(dir.Write(
        "dt.axgx", MakeAxgx({SeriesColumn(3, increment, "Time (s)"), {7, "a (A)", {1, 2, 3}}, {7, "a (A)", {1, 2, 3}}})));
    EXPECT_TRUE(f.result.ok) << increment;
  }
}

// A time column whose title names no unit is read in ms, which the load
// says, naming the file; one that names its unit says nothing. Before, the
// ms were taken in silence.
TEST(Axograph, ATimeColumnWithoutUnitIsReadInMillisecondsAndSaysSo) {
  const struct {
    const char* title;
    double interval;  // s
    std::vector<std::string> messages;
  } cases[] = {
      {"Time (ms)", 5e-5, {}},
      {"Time (s)", 0.05, {}},
      {"Time", 5e-5, {"\"u.axgx\": Its time column (\"Time\") names no unit; its values were read as ms."}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    LoadedFile f = LoadThroughDispatch(
        dir.Write("u.axgx", MakeAxgx({{7, c.title, {0.0, 0.05, 0.1}}, {7, "I (A)", {1, 2, 3}}})));
    ASSERT_TRUE(f.result.ok);
    EXPECT_NEAR(f.recording.GetSeries(0).SampleTime, c.interval, 1e-12 * c.interval);
    EXPECT_EQ(Texts(f), c.messages);
  }
}

// A time column titled in s, ms, µs or ns is read in that unit. Before,
// "(us)" and "(µs)" were said to name no unit and read as ms (100 µs as
// 0.1 s), and "(ns)" too.
TEST(Axograph, TimeColumnsAreReadInTheUnitTheirTitleNames) {
  const struct {
    const char* title;
    double interval;  // s, for an increment of 100
  } cases[] = {
      {"Time (s)", 100.0}, {"Time (ms)", 0.1}, {"Time (us)", 1e-4}, {"Time (\xB5s)", 1e-4}, {"Time (ns)", 1e-7},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (bool series : {false, true}) {
      const Column time = series ? SeriesColumn(3, 100.0, c.title) : Column{7, c.title, {0.0, 100.0, 200.0}};
      LoadedFile f = LoadThroughDispatch(dir.Write("t.axgx", MakeAxgx({time, {7, "I (A)", {1, 2, 3}}})));
      ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages[0].text);
      EXPECT_NEAR(f.recording.GetSeries(0).SampleTime, c.interval, 1e-12 * c.interval);
      EXPECT_TRUE(f.messages.empty()) << f.messages[0].text;
    }
  }
}

// The limits of 1 ns and 1000 s hold whatever unit states them, to a few
// units in the last place. Before, 1 ns given as 1e-6 ms was refused as
// below 1 ns (1e-6 / 1000 rounds below 1e-9).
TEST(Axograph, OneNanosecondAndThousandSecondsLoadInEveryUnit) {
  const struct {
    const char* title;
    double increment;
    bool loads;
  } cases[] = {
      {"Time (ms)", 1e-6, true},   {"Time (us)", 1e-3, true},  {"Time (ns)", 1.0, true},
      {"Time (ms)", 1e6, true},    {"Time (us)", 1e9, true},   {"Time (ns)", 0.999, false},
      {"Time (ms)", 1.001e6, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.increment));
    LoadedFile f = LoadThroughDispatch(
        dir.Write("n.axgx", MakeAxgx({SeriesColumn(3, c.increment, c.title), {7, "I (A)", {1, 2, 3}}})));
    EXPECT_EQ(f.result.ok, c.loads) << (f.messages.empty() ? "" : f.messages[0].text);
  }
}

// Before: a value that the unit's prefix took beyond the doubles (1e305 MA)
// loaded as 0, and values too small to scale loaded as zeros with the
// scale 1, both in silence.
TEST(Axograph, ValuesBeyondTheDoublesOrTooSmallToScaleAreRefused) {
  const struct {
    const char* what;
    Column signal;
    std::string reason;
  } cases[] = {
      {"1e305 MA", {7, "I (MA)", {1e305, 2, 3}}, "column 2 holds 1e+305 MA, beyond the largest number of A a double holds"},
      {"-2e300 GV", {7, "V (GV)", {1, -2e300, 3}}, "column 2 holds -2e+300 GV, beyond the largest number of V a double holds"},
      {"subnormal pA", {7, "I (pA)", {4.9e-324, 0, 0}},
       "column 2 holds 4.94066e-324 pA, below the smallest number of A a double holds"},
      {"1e-310 A", {7, "I (A)", {1e-310, -2e-310, 0}},
       "its largest value, 2e-310, is too small to be scaled (Vud scales values whose largest is at least "
       "7.12024e-304)"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedFile f = LoadThroughDispatch(dir.Write("x.axgx", MakeAxgx({SeriesColumn(3, 0.1), c.signal})));
    EXPECT_FALSE(f.result.ok);
    EXPECT_EQ(Texts(f), std::vector<std::string>{ReadFailure("Error reading Axograph file", "x.axgx", c.reason)});
  }
  // 1e290 MA is 1e296 A, a double; a value that the prefix takes to 0 beside
  // it lies within half a step of it.
  LoadedFile f = LoadThroughDispatch(
      dir.Write("x.axgx", MakeAxgx({SeriesColumn(3, 0.1), {7, "I (MA)", {1e290, -5e289, 1e-320}}})));
  ASSERT_TRUE(f.result.ok) << Texts(f).front();
  const std::vector<double> v = ValuesOf(f.recording, 0);
  EXPECT_DOUBLE_EQ(v[0], 1e296);
  EXPECT_NEAR(v[1], -5e295, 1e296 / 32000 / 2);
  EXPECT_EQ(v[2], 0.0);
}

// Before: NaN and infinite samples loaded as 0 without a word.
TEST(Axograph, SamplesThatAreNotFiniteAreReadAsZeroAndSaid) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  TempDir dir;
  for (int type : {6, 7}) {
    SCOPED_TRACE(type == 6 ? "floats" : "doubles");
    LoadedFile f = LoadThroughDispatch(dir.Write(
        "n.axgx", MakeAxgx({SeriesColumn(5, 0.1), {type, "I (pA)", {1.5, nan, -inf, inf, -2}},
                            {type, "I (pA)", {nan, 1, 1, 1, 1}}})));
    ASSERT_TRUE(f.result.ok);
    EXPECT_EQ(Texts(f), std::vector<std::string>{
                            "\"n.axgx\": 4 samples are not finite numbers (2 NaN, 1 +inf, 1 -inf); they were read as 0."});
    const std::vector<double> v = ValuesOf(f.recording, 0);
    const double step = 2e-12 / 32000;
    const std::vector<double> want = {1.5e-12, 0, 0, 0, -2e-12};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(v[i], want[i], step / 2 * (1 + 1e-9)) << i;
  }
  LoadedFile plain = LoadThroughDispatch(dir.Write("n.axgx", MakeAxgx({SeriesColumn(2, 0.1), {7, "I (pA)", {1, 2}}})));
  EXPECT_TRUE(plain.messages.empty());
}

// Before: "(sec)", "(seconds)" and "(S)" were read as ms, 1000 times short,
// and said to name no unit; "(μs)" with the Greek mu lost its mu and was
// read as seconds, a million times long. Seconds in any usual spelling and
// case are read as seconds, with their prefix; a unit Vud does not know is
// said by name, and its values read as ms.
TEST(Axograph, TimeColumnsInAnySpellingOfSecondsAreReadInThatUnit) {
  const auto unknown = [](const std::string& title, const std::string& unit) {
    return std::vector<std::string>{"\"t.axgx\": Its time column (\"" + title + "\") names the unit \"" + unit +
                                    "\", which Vud does not know; its values were read as ms."};
  };
  const struct {
    std::string title;
    double interval;  // s, for an increment of 2
    std::vector<std::string> said;
  } cases[] = {
      {"Time (sec)", 2.0, {}},
      {"Time (secs)", 2.0, {}},
      {"Time (second)", 2.0, {}},
      {"Time (seconds)", 2.0, {}},
      {"Time (S)", 2.0, {}},
      {"Time (SEC)", 2.0, {}},
      {"Time (Seconds)", 2.0, {}},
      {"Time (msec)", 2e-3, {}},
      {"Time (mSec)", 2e-3, {}},
      {"Time (MS)", 2e-3, {}},
      {"Time (milliseconds)", 2e-3, {}},
      {"Time (\xCE\xBCs)", 2e-6, {}},
      {"Time (\xCE\xBCsec)", 2e-6, {}},
      {"Time (\xC2\xB5s)", 2e-6, {}},
      {"Time (usec)", 2e-6, {}},
      {"Time (Microseconds)", 2e-6, {}},
      {"Time (nsec)", 2e-9, {}},
      {"Time (min)", 2e-3, unknown("Time (min)", "min")},
      {"Time (Ms)", 2e-3, unknown("Time (Ms)", "Ms")},
      {"Time (hours)", 2e-3, unknown("Time (hours)", "hours")},
      {"Time (\xCE\xBC)", 2e-3, unknown("Time (\xCE\xBC)", "\xCE\xBC")},
      {"Time ()", 2e-3, {"\"t.axgx\": Its time column (\"Time ()\") names no unit; its values were read as ms."}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    LoadedFile f = LoadThroughDispatch(
        dir.Write("t.axgx", MakeAxgx({SeriesColumn(3, 2.0, c.title), {7, "I (A)", {1, 2, 3}}})));
    ASSERT_TRUE(f.result.ok) << (f.messages.empty() ? "" : f.messages[0].text);
    EXPECT_NEAR(f.recording.GetSeries(0).SampleTime, c.interval, 1e-12 * c.interval);
    EXPECT_EQ(Texts(f), c.said);
  }
}

// Before: "I (μA)" with the Greek mu (U+03BC) lost its mu and loaded 1 to 20
// A. Both the Greek mu and the micro sign (U+00B5) name micro; a unit Vud
// does not know is said by name, its values read as A, and so is a title
// that names no unit.
TEST(Axograph, TheGreekMuNamesMicroAndAnUnknownUnitIsSaid) {
  const struct {
    std::string title;
    const char* unitText;
    double factor;
    std::vector<std::string> said;
  } cases[] = {
      {"I (\xCE\xBC" "A)", "A", 1e-6, {}},
      {"I (\xC2\xB5" "A)", "A", 1e-6, {}},
      {"V (\xCE\xBCV)", "V", 1e-6, {}},
      {"I (nA)", "A", 1e-9, {}},
      {"Temp (degC)", "A", 1.0,
       {"\"u.axgx\": Its signal's title (\"Temp (degC)\") names the unit \"degC\", which Vud does not know; its "
        "values were read as A, without a prefix."}},
      {"untitled", "A", 1.0,
       {"\"u.axgx\": Its signal's title (\"untitled\") names no unit; its values were read as A, without a "
        "prefix."}},
  };
  TempDir dir;
  std::vector<double> stored;
  for (int i = 1; i <= 20; ++i) stored.push_back(i);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    LoadedFile f =
        LoadThroughDispatch(dir.Write("u.axgx", MakeAxgx({SeriesColumn(20, 0.05, "Time (ms)"), {7, c.title, stored}})));
    ASSERT_TRUE(f.result.ok);
    EXPECT_EQ(Texts(f), c.said);
    EXPECT_EQ(f.recording.header.GetUnitText(), c.unitText);
    const std::vector<double> v = ValuesOf(f.recording, 0);
    ASSERT_EQ(v.size(), 20u);
    // 20 units is 32000 steps.
    for (std::size_t i : {std::size_t{0}, std::size_t{19}})
      EXPECT_NEAR(v[i], stored[i] * c.factor, 20 * c.factor / 32000 / 2) << i;
  }
}
