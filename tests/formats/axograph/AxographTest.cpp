#include "formats/axograph/AxographFile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../abf/AbfOracle.h"
#include "../abf/AbfTestSupport.h"
#include "AxographFixture.h"
#include "core/util/ByteOrder.h"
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

TEST(Axograph, XFileGivesColumnsOneThreeAndFiveAsTraces) {
  VUD_REQUIRE_TESTDATA("axograph/AxoGraph_X_File.axgx");
  const std::vector<OracleSegment> oracle = ReadOracle(TestDataPath("axograph/AxoGraph_X_File.axgx.oracle.txt"));
  ASSERT_EQ(oracle.size(), 1u);
  ASSERT_EQ(oracle[0].channels.size(), 6u);
  LoadedFile loaded = LoadThroughDispatch(TestDataPath("axograph/AxoGraph_X_File.axgx"));
  ASSERT_TRUE(loaded.result.ok) << (loaded.messages.empty() ? "" : loaded.messages[0].text);
  EXPECT_EQ(loaded.result.fileType, kFileAxograph);
  EXPECT_EQ(loaded.result.sourceFormat, kSourceAxograph);
  const Recording& r = loaded.recording;
  ASSERT_EQ(r.GetEntryCount(), 3);
  // The time column is titled "Time (s)": its increment is already seconds.
  EXPECT_NEAR(r.GetSeries(0).SampleTime, 5e-5, 1e-12);
  EXPECT_EQ(r.GetSeries(0).GetSegmentCount(), 0);
  double largest = 0.0;
  for (int t = 0; t < 3; ++t)
    for (double v : ValuesOf(r, t)) largest = std::max(largest, std::fabs(v));
  const double step = largest / 32000.0;
  for (int t = 0; t < 3; ++t) {
    const OracleChannel& c = oracle[0].channels[static_cast<std::size_t>(2 * t)];
    const std::vector<double> v = ValuesOf(r, t);
    ASSERT_EQ(static_cast<long>(v.size()), c.points);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_NEAR(v[i], c.first[i], step) << t << " " << i;
    double sum = 0.0;
    for (double x : v) sum += x;
    EXPECT_NEAR(sum, c.sum, c.points * step) << t;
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
  // Traces are columns 1 and 3; the float column between them must be
  // consumed for column 3 to be read right.
  const std::vector<Column> columns = {
      {7, "t", {0, 1, 2}},
      {4, "short", {10, -20, 30}},
      {6, "float", {0.5f, 0.25f, 0.125f}},
      {5, "int", {-1000, 2000, 3000}},
      {7, "double", {4, 5, 6}},
  };
  LoadedFile f = LoadThroughDispatch(dir.Write("t.axgx", MakeAxgx(columns)));
  ASSERT_TRUE(f.result.ok);
  ASSERT_EQ(f.recording.GetEntryCount(), 2);
  const std::vector<double> v = ValuesOf(f.recording, 1);
  const double step = 3000.0 / 32000;
  EXPECT_NEAR(v[0], -1000, step);
  EXPECT_NEAR(v[2], 3000, step);
  EXPECT_NEAR(ValuesOf(f.recording, 0)[1], -20, step);
}

TEST(Axograph, RefusedFiles) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> messages;
  };
  const std::string twoColumns = MakeAxgx({{7, "t", {0, 1}}, {7, "a", {1, 2}}});
  std::string longTitle = MakeAxgx({{7, "t", {0, 1}}, {7, "a", {1, 2}}, {7, "b", {1, 2}}});
  StoreLE<std::int32_t>(&longTitle[12 + 8], ReverseBytes<std::int32_t>(1 << 30));
  std::string manyPoints = longTitle.substr(0, 12) + MakeAxgx({{7, "t", {0, 1}}}).substr(12);
  StoreLE<std::int32_t>(&manyPoints[12], ReverseBytes<std::int32_t>(1 << 28));
  std::string manyColumns = twoColumns;
  StoreLE<std::int32_t>(&manyColumns[8], ReverseBytes<std::int32_t>(1 << 29));
  const std::string unknownType = MakeAxgx({{7, "t", {0, 1}}, {8, "?", {}}, {7, "b", {1, 2}}});
  std::string oldFile = "AxGr" + std::string(200, '\0');
  const std::vector<std::string> columnFailure = {"could not read column", "could not read axograph file",
                                                  "Error reading Axograph"};
  const std::vector<Case> cases = {
      {"two columns: no trace", twoColumns, {"could not read axograph file", "Error reading Axograph"}},
      {"title beyond the file", longTitle, columnFailure},
      {"points beyond the file", manyPoints, columnFailure},
      {"more columns than the file holds", manyColumns, columnFailure},
      {"unknown column type", unknownType, columnFailure},
      {"old AxGr file",
       oldFile,
       {"This is an old AxoGraph file (\"AxGr\"), which cannot be read. Save it as an AxoGraph X file.",
        "could not read axograph file", "Error reading Axograph"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    LoadedFile f = LoadThroughDispatch(dir.Write("bad.axgx", c.bytes + std::string(100, '\0')));
    EXPECT_EQ(f.result.fileType, kFileAxograph) << c.what;
    EXPECT_FALSE(f.result.ok) << c.what;
    EXPECT_EQ(Texts(f), c.messages) << c.what;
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
