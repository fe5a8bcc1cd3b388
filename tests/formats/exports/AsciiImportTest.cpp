// The ASCII column imports: the number readers of texts and files, the
// table of columns, and the recording built from the numbers.
#include "formats/ascii/AsciiColumnImport.h"

#include <gtest/gtest.h>

#include "ExportFixture.h"
#include "core/recording/Recording.h"
#include "support/AllocationMeter.h"

namespace {

using namespace exports_test;

// Checks the import in three stages: reading numbers from a text or a file, sorting a table's
// columns into traces, and scaling traces to the integer samples of a recording. Reading takes two
// passes, so FromText and FromFile look for a comma first, count the numbers next and then read
// exactly that many. CheckReaders puts both helpers through fixed cases, and two tests share it,
// one of them under a German locale. Table tests call TableLines, CountColumns and ReadColumnTable
// in that order, and the last test carries the table on into a recording while its memory is
// metered.
std::vector<double> FromText(const std::string& text) {
  const bool comma = HasComma(text);
  std::vector<double> values;
  EXPECT_TRUE(ReadNumbers(text, comma, CountNumbers(text, comma), values));
  return values;
}

// Both passes get the same cursor, so the read must begin at the first byte again although the
// count has already gone over the bytes.
std::vector<double> FromFile(const std::string& bytes) {
  const bool comma = HasComma(bytes);
  ByteCursor file(bytes);
  std::vector<double> values;
  EXPECT_TRUE(ReadNumbers(file, comma, CountNumbers(file, comma), values));
  return values;
}

struct Case {
  const char* text;
  std::vector<double> values;
};

// The same bytes can mean different things to the two readers: "5\r\r7\r" gives 5, 0, 7 as a text,
// where a lone carriage return ends a line, but only 5 as a file.
void CheckReaders() {
  // An empty field between commas or an empty line counts as 0, while a comma at the very end adds
  // no number. Characters after a number are dropped, and a line without a number, such as "abc",
  // gives 0.
  const Case textCases[] = {
      {"1.5\r\n-2\r\n3e-3\r\n", {1.5, -2, 3e-3}},
      {"1,2,,4", {1, 2, 0, 4}},
      {"1,2,", {1, 2}},
      {"5\n\n7", {5, 0, 7}},
      {"5\r\r7\r", {5, 0, 7}},
      {"  +2.5e1xyz\n.5\nabc\n", {25, 0.5, 0}},
      {"", {}},
  };
  for (const Case& c : textCases) EXPECT_EQ(FromText(c.text), c.values) << "text " << c.text;
  // In a file an exponent may stand on the next line: "1.5" followed by " E-3" is the one number
  // 0.0015, whereas " -3" there starts a new one. An empty line is 0, but a line of blanks gives
  // nothing.
  const Case fileCases[] = {
      {"1,2,3", {1, 2, 3}},
      {"1,2,3\r\n", {1, 2, 3}},
      {"1,2, \n", {1, 2}},
      {"1.5\n E-3\n2\n", {0.0015, 2}},
      {"1.5\n -3\n", {1.5, -3}},
      {"5\n\n7\n", {5, 0, 7}},
      {"5\r\r7\r", {5}},
      {"5\r\n\r\n7", {5, 0, 7}},
      {"4\r\n   \r\n9\n", {4, 9}},
  };
  for (const Case& c : fileCases) EXPECT_EQ(FromFile(c.text), c.values) << "file " << c.text;
}

TEST(AsciiImportTest, NumberReadersOfTextsAndFiles) { CheckReaders(); }

// German numbers have a decimal comma, so a reader that followed the locale would stop at the
// point and take 1.5 for 1.
TEST(AsciiImportTest, NumberReadersIgnoreTheLocale) {
  GermanLocale german;
  if (!german.Active()) GTEST_SKIP() << "locale de_DE.UTF-8 not installed (scripts/install-deps generates it)";
  CheckReaders();
}

// A count of 3 over two numbers must fail and leave the caller's vector as it was, hence the 42
// that has to survive both calls.
TEST(AsciiImportTest, ASecondPassThatFindsFewerNumbersFails) {
  std::vector<double> values{42};
  EXPECT_FALSE(ReadNumbers("1\n2\n", false, 3, values));
  EXPECT_EQ(values, std::vector<double>{42});
  ByteCursor file("1\n2\n");
  EXPECT_FALSE(ReadNumbers(file, false, 3, values));
  EXPECT_EQ(values, std::vector<double>{42});
}

// The largest magnitude, 2, becomes 16000 steps, so one step is 2 / 16000: 1.5 turns into 12000
// and 0.003 into 24. At 2000 Hz the three samples last 0.0015 s, which is the length of the single
// segment.
TEST(AsciiImportTest, SingleColumnRecording) {
  const Recording r = BuildImportRecording({{1.5, -2, 3e-3}}, 2000, kSingleColumnFullScale).recording;
  ASSERT_EQ(r.GetEntryCount(), 1);
  const Series& s = r.GetSeries(0);
  EXPECT_EQ(s.entryCount, 1);
  EXPECT_DOUBLE_EQ(s.SampleTime, 0.0005);
  EXPECT_EQ(s.VHold, 0.0);
  ASSERT_EQ(s.GetSegmentCount(), 1);
  EXPECT_DOUBLE_EQ(s.segments[0].T, 0.0015);
  EXPECT_EQ(s.segments[0].V, 0.0);
  const Entry& e = r.GetEntry(0);
  EXPECT_EQ(std::vector<std::int32_t>(e.ChannelSamples(0).begin(), e.ChannelSamples(0).end()),
            (std::vector<std::int32_t>{12000, -16000, 24}));
  EXPECT_DOUBLE_EQ(e.GetScale(0), 2.0 / 16000);
  EXPECT_FALSE(e.HasLeak(0));

  // A column of zeros has no largest magnitude to divide by; its scale is 1 and its samples stay
  // 0.
  const Recording zeros = BuildImportRecording({{0, 0}}, 1000, kSingleColumnFullScale).recording;
  EXPECT_EQ(zeros.GetEntry(0).GetScale(0), 1.0);
  EXPECT_EQ(zeros.GetEntry(0).GetData(0)[1], 0);
}

TEST(AsciiImportTest, ColumnTables) {
  struct TableCase {
    const char* name;
    std::string text;
    // 0 takes each column as data, 1 takes the first as time, and 2 takes pairs of time and data.
    int organisation;
    int columns;
    std::vector<std::vector<double>> traces;
    // Comes from the first two times: 0.000 and 0.001 give 1000. It is 0 without a time column,
    // with one line only, or when both times are equal.
    double frequency;
    const char* refusal;
  };
  const TableCase cases[] = {
      {"time then data", "0.000\t1.5\t-2.0\r\n0.001\t2.5\t-4.0\r\n", 1, 3, {{1.5, 2.5}, {-2, -4}}, 1000, nullptr},
      {"pairs", "0.0 1.0 0.0 5.0\n0.5 2.0 0.5 6.0\n", 2, 4, {{1, 2}, {5, 6}}, 2, nullptr},
      {"one-character numbers", "1 2\n3 4\n", 0, 2, {{1, 3}, {2, 4}}, 0, nullptr},
      {"short numbers at the line end", "1.5 2.5\n3.5 7\n4.5 12\n", 0, 2, {{1.5, 3.5, 4.5}, {2.5, 7, 12}}, 0, nullptr},
      {"an empty third line ends the table", "10.0 20.0\n30.0 40.0\n\n50.0 60.0\n", 0, 2, {{10, 30}, {20, 40}}, 0, nullptr},
      {"missing numbers are 0", "1.0 2.0 3.0\n4.0\n", 0, 3, {{1, 4}, {2, 0}, {3, 0}}, 0, nullptr},
      {"one line has no second time", "0.0 7.5\n", 1, 2, {{7.5}}, 0, nullptr},
      {"equal times give no frequency", "1.0 7.5\n1.0 8.5\n", 1, 2, {{7.5, 8.5}}, 0, nullptr},
      {"a time column alone", "0.0\n1.0\n", 1, 1, {}, 0, "less than 1 sweep found"},
      {"odd pairs", "0.0 1.0 2.0\n", 2, 3, {}, 0, "uneven number of columns found"},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = TableLines(c.text);
    ASSERT_FALSE(lines.empty());
    const int columns = CountColumns(lines[0]);
    EXPECT_EQ(columns, c.columns);
    ColumnTable table;
    std::string refusal;
    const bool ok = ReadColumnTable(lines, columns, c.organisation, table, refusal);
    // A refused table is judged by its message alone; its contents are not looked at.
    if (c.refusal) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(refusal, c.refusal);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(table.points, lines.size());
    // A trace holds its values up to its last number; the lines after it are 0.
    std::vector<std::vector<double>> traces = table.traces;
    for (auto& t : traces) t.resize(table.points, 0.0);
    EXPECT_EQ(traces, c.traces);
    // For an expected 0 the tolerance is 0 as well, so the frequency must then be exactly 0.
    EXPECT_NEAR(table.frequency, c.frequency, 1e-9 * c.frequency);
  }
}

// One scale serves the whole table: the largest magnitude in either trace, 1.0, becomes 4194304
// steps, so 0.25 in the second trace is 1048576 rather than full scale.
TEST(AsciiImportTest, TableRecordingUsesTwoToTheTwentySecond) {
  const Recording r = BuildImportRecording({{1.0, -0.5}, {0.25, 0.0}}, 1000, kMultiColumnFullScale).recording;
  ASSERT_EQ(r.GetEntryCount(), 2);
  EXPECT_EQ(r.GetEntry(0).GetData(0)[0], 4194304);
  EXPECT_EQ(r.GetEntry(0).GetData(0)[1], -2097152);
  EXPECT_EQ(r.GetEntry(1).GetData(0)[0], 1048576);
  EXPECT_DOUBLE_EQ(r.GetSeriesScale(0, 0), 1.0 / 4194304);
  EXPECT_DOUBLE_EQ(r.GetEntry(1).GetScale(0), 1.0 / 4194304);
}

}  // namespace

namespace {

// A table costs what its numbers justify: a first line of many columns over
// many lines of one number each is refused before any trace is sized, and a
// full table of the same text size loads, its last short numbers kept.
TEST(AsciiImportTest, TablesLoadOrAreRefusedWithinTheBound) {
  // About 60000 bytes holding 30000 numbers, which as a full table would need 10000 x 20001
  // values, or 1.6 GB as doubles.
  std::string wide;
  for (int k = 0; k < 10000; ++k) wide += "1 ";
  wide += "\n";
  for (int i = 0; i < 20000; ++i) wide += "5\n";

  std::string full;
  for (int i = 0; i < 10000; ++i) full += std::to_string(i % 10) + " " + std::to_string(i % 7) + " 3\n";

  const struct {
    const char* what;
    const std::string& text;
    bool loads;
    std::size_t traces, points;
    double sum;  // of all values, the zeros of missing numbers included
  } cases[] = {
      {"10^4 columns over 2*10^4 one-number lines", wide, false, 0, 0, 0},
      // sum over i of (i mod 10) + (i mod 7) + 3: 45000 + 29994 + 30000.
      {"a full table of three columns", full, true, 3, 10000, 104994},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ColumnTable table;
    std::string refusal;
    bool ok = false;
    // The lines and the recording are made inside the metered call so that their memory counts
    // towards the peak too.
    const auto peak = allocation_meter::During([&] {
      const std::vector<std::string> lines = TableLines(c.text);
      ok = ReadColumnTable(lines, CountColumns(lines.front()), kColumnsDataOnly, table, refusal);
      if (ok) {
        const Recording r = BuildImportRecording(table.traces, 1000, kMultiColumnFullScale, table.points).recording;
        EXPECT_EQ(static_cast<std::size_t>(r.GetEntryCount()), c.traces);
        // With 30000 samples the truncation adds up to less than 30000 x 9 / 4194304, about 0.064,
        // which stays below the tolerance of 0.1.
        double sum = 0;
        for (int e = 0; e < r.GetEntryCount(); ++e) {
          EXPECT_EQ(r.GetEntry(e).ChannelSamples(0).size(), c.points);
          for (std::int32_t v : r.GetEntry(e).ChannelSamples(0)) sum += v * r.GetEntry(e).GetScale(0);
        }
        // Truncation to 2^22 steps of the largest value loses under 9 / 2^22 per sample.
        EXPECT_NEAR(sum, c.sum, 0.1);
      }
    }).peak;
    EXPECT_EQ(ok, c.loads);
    if (!c.loads) {
      EXPECT_EQ(refusal, "too few numbers for a table of 10000 traces and 20001 lines");
    }
    EXPECT_LE(peak, 4 * c.text.size() + (16u << 20)) << "text of " << c.text.size() << " bytes";
  }
}

}  // namespace
