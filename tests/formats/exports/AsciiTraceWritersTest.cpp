// The text exports of traces, read back by numpy.loadtxt (an independent
// reader) and checked byte for byte where the layout matters.
#include "formats/exports/AsciiTraceWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ExportFixture.h"
#include "core/util/NumberText.h"

namespace {

using namespace exports_test;

// Writes small recordings with known samples through the column, Bio-Patch and autocovariance
// exports and compares the result with values worked out by hand or recomputed from the recording.
// A test describes a SeriesLayout, turns it into a recording with MakeSeries, selects traces with
// SelectAll and then runs a writer. Columns and autocovariance go through a TextTarget, which
// stands for either a file or a string and decides the separators, while Bio-Patch writes to the
// file directly. The fixture's Columns helper returns the bytes written and leaves the file in the
// temporary directory, where Python can open it.
class AsciiTraceWritersTest : public ::testing::Test {
 protected:
  TempDir dir;
  StopPoll never;

  std::string Columns(const TraceSelection& selection, const AsciiColumnsOptions& options,
                      const std::string& name = "columns.txt") {
    return WriteToBytes(dir.File(name), [&](ExportFile& file) {
      TextTarget target(file);
      return WriteAsciiColumns(selection, options, target, never);
    });
  }
};

// Entries of 30, 45 and 20 samples; entry 1 carries a leak trace that the
// export adds back because "Leak Subtract" is off.
SeriesLayout ThreeEntries() {
  SeriesLayout layout;
  layout.lengths = {30, 45, 20};
  layout.leaky = {1};
  return layout;
}

// numpy's view of a column export: every row as printed by repr, with the
// number of columns.
const char* kLoadTxt =
    "import sys, numpy\n"
    "a = numpy.loadtxt(sys.argv[1], ndmin=2)\n"
    "print(a.shape[0], a.shape[1])\n"
    "for row in a:\n"
    "    print(' '.join(repr(float(x)) for x in row))\n";

// The entries differ in length, so rows beyond the end of a shorter one must read as 0. Expected
// values are rebuilt from the samples, plus the leak where an entry has one, then multiplied by
// scale and unit except in mode 3.
TEST_F(AsciiTraceWritersTest, NumpyReadsEveryModeAsSampleTimesScaleTimesUnit) {
  VUD_REQUIRE_PYTHON("numpy");
  const Recording r = MakeSeries(ThreeEntries());
  const double scale = r.GetSeriesScale(0, 0);
  const double dt = r.GetSeries(0).SampleTime;
  struct Case {
    int mode;
    bool time;
    std::optional<IndexRange> green;
    double unit;       // of the values
    double timeUnit;   // of the time column
  };
  const Case cases[] = {
      {0, true, std::nullopt, 1.0, 1.0},      // A and s, all rows, time column
      {1, true, IndexRange{5, 39}, 1e12, 1e3},  // pA and ms between the green cursors
      {2, false, std::nullopt, 1e6, 1e3},     // uA, no time column
      {3, true, IndexRange{10, 44}, 1.0, 0.0},  // raw integers never write a time column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TraceSelection selection = SelectAll(r, true);
    selection.green = c.green;
    AsciiColumnsOptions options;
    options.mode = c.mode;
    options.timeColumn = c.time;
    const std::string name = "mode" + std::to_string(c.mode) + ".txt";
    Columns(selection, options, name);
    // The script's output becomes one flat list: the row count, the column count, then the values
    // row by row.
    const std::vector<double> read = Numbers(RunPython(dir, kLoadTxt, dir.File(name)));
    const IndexRange rows = selection.Rows();
    const bool timeColumn = c.time && c.mode != 3;
    const int columns = 3 + (timeColumn ? 1 : 0);
    ASSERT_GE(read.size(), 2u);
    ASSERT_EQ(read[0], rows.Count());
    ASSERT_EQ(read[1], columns);
    // Checked before the loop, which steps through the list with a running index and no bounds
    // check of its own.
    ASSERT_EQ(read.size(), 2u + static_cast<std::size_t>(rows.Count() * columns));
    std::size_t at = 2;
    // Times count from the start of the trace, not from the first cursor: with cursors at 5 and 39
    // the first row has the time of sample 5.
    for (int k = rows.first; k <= rows.last; ++k) {
      // Ten significant digits: within half a unit of the tenth digit.
      if (timeColumn) EXPECT_NEAR(read[at++], k * dt * c.timeUnit, 5e-10 * k * dt * c.timeUnit) << k;
      for (int e = 0; e < 3; ++e) {
        const Entry& entry = r.GetEntry(e);
        const int n = entry.GetNumPoints(0);
        const double v = k < n ? entry.GetData(0)[k] + (entry.HasLeak(0) ? entry.GetLeak(0)[k] : 0) : 0.0;
        const double expected = c.mode == 3 ? v : v * scale * c.unit;
        EXPECT_NEAR(read[at++], expected, 5e-10 * std::fabs(expected)) << "row " << k << " entry " << e;
      }
    }
  }
}

// Entry 0 holds 100, 200, 300 and entry 1 holds -7 twice; at a scale of 0.5 they print as 50, 100,
// 150 and -3.5, with 0 filling the missing third row. Mode 3 prints the bare integers and drops
// the time column even though the option is still on.
TEST_F(AsciiTraceWritersTest, FileAndTextLayouts) {
  SeriesLayout layout;
  layout.lengths = {3, 2};
  layout.sample = [](int e, int i) { return e == 0 ? 100 * (i + 1) : -7; };
  layout.scale = 0.5;
  layout.sampleTime = 0.25;
  const Recording r = MakeSeries(layout);
  AsciiColumnsOptions options;
  options.timeColumn = true;
  EXPECT_EQ(Columns(SelectAll(r), options), "0. 50. -3.5 \r\n0.25 100. -3.5 \r\n0.5 150. 0. \r\n");
  options.mode = 3;
  EXPECT_EQ(Columns(SelectAll(r), options), "100  -7  \r\n200  -7  \r\n300  0  \r\n");

  // The text of the clipboard export: tab-separated fields, no factor.
  std::string text = "left over";
  // The string already has content, which the export must replace and not append to.
  TextTarget target(text);
  // Mode 1 gives pA and ms: 50 x 1e12 prints as 5.e+013, with three exponent digits, and 0.25 s as
  // 250.
  options.mode = 1;
  ASSERT_EQ(WriteAsciiColumns(SelectAll(r), options, target, never), ExportEnd::Complete);
  EXPECT_EQ(text, "0. \t5.e+013 \t-3.5e+012 \r\n"
                  "250. \t1.e+014 \t-3.5e+012 \r\n"
                  "500. \t1.5e+014 \t0. \r\n");
}

// In a file the factors multiply on top of the unit: samples 1 and 2 become 3 and 6, and a time of
// 1 s becomes 1000.
TEST_F(AsciiTraceWritersTest, FileFactorsAndReversedCursors) {
  SeriesLayout layout;
  layout.lengths = {2};
  layout.sample = [](int, int i) { return i + 1; };
  layout.scale = 1.0;
  layout.sampleTime = 1.0;
  const Recording r = MakeSeries(layout);
  AsciiColumnsOptions options;
  options.timeColumn = true;
  options.valueFactor = 3.0;
  options.timeFactor = 1000.0;
  EXPECT_EQ(Columns(SelectAll(r), options), "0. 3. \r\n1000. 6. \r\n");
  TraceSelection reversed = SelectAll(r);
  // With the first cursor after the last there are no rows, so the file comes out empty.
  reversed.green = IndexRange{1, 0};
  EXPECT_EQ(Columns(reversed, options), "");
}

// The bound goes by the rows between the cursors, not by the ten samples the entry has. The
// message is then the whole text, and the export still ends as Complete.
TEST_F(AsciiTraceWritersTest, TextBoundGivesTooManyPoints) {
  SeriesLayout layout;
  layout.lengths = {10};
  const Recording r = MakeSeries(layout);
  TraceSelection selection = SelectAll(r);
  // 2147000000 / 13 rows of one entry would exceed the bound by one row.
  selection.green = IndexRange{0, 2147000000 / 13 + 1};
  std::string text;
  TextTarget target(text);
  EXPECT_EQ(WriteAsciiColumns(selection, {}, target, never), ExportEnd::Complete);
  EXPECT_EQ(text, "Too many points");
}

// A full export would hold 120 values; the stop leaves the first 100 in the file, and the status
// reports Stopped instead of an error.
TEST_F(AsciiTraceWritersTest, StopAfterOneHundredValuesKeepsThem) {
  SeriesLayout layout;
  layout.lengths = {60, 60};
  const Recording r = MakeSeries(layout);
  StopAfter stop(100);
  StopPoll poll = stop.Poll();
  const ExportFileResult result = WriteExportFile(dir.File("stopped.txt"), [&](ExportFile& file) {
    TextTarget target(file);
    AsciiColumnsOptions options;
    // Raw integers, so that the loop below can read the file back as whole numbers.
    options.mode = 3;
    return WriteAsciiColumns(SelectAll(r), options, target, poll);
  });
  EXPECT_EQ(result.status, ExportFileResult::Status::Stopped);
  const std::string bytes = TempDir::Read(dir.File("stopped.txt"));
  std::istringstream in(bytes);
  long long v = 0;
  int count = 0;
  while (in >> v) ++count;
  EXPECT_EQ(count, 100) << "50 rows of two entries";
}

// At 1e-12 per step a sample's integer is also its value in pA, and 1e-4 s per sample gives the
// frequency 10000. Unlike the column export, this one puts entries one below the other and does
// not pad the short one, so 3 + 1 samples make four lines.
TEST_F(AsciiTraceWritersTest, BioPatchHeaderAndOwnSamplesOnly) {
  SeriesLayout layout;
  layout.lengths = {3, 1};
  layout.sample = [](int e, int i) { return 10 * (e + 1) + i; };
  layout.leaky = {0};
  layout.scale = 1e-12;
  layout.sampleTime = 1e-4;
  const Recording r = MakeSeries(layout);
  StopPoll poll;
  const std::string bytes = WriteToBytes(dir.File("bio.txt"), [&](ExportFile& file) {
    // The selection asks for the leak and entry 0 has one, yet the expected lines show the stored
    // samples alone.
    return WriteBioPatchAscii(SelectAll(r, true), std::nullopt, file, poll);
  });
  EXPECT_EQ(bytes,
            "BIO-PATCH ASCII FILE\r\n"
            "\"_FREQUENCY \"10000. \r\n"
            "\"_VOLT_TO_Y_UNIT\" 1\r\n"
            "\"_UNITX\" s\r\n"
            "\"_UNITY\" pA\r\n"
            "\"_EPISODE\" 1\r\n"
            "\"_DATA\" 1\r\n"
            "10. \r\n11. \r\n12. \r\n20. \r\n")
      << "the stored samples without the leak; the short entry writes only its own";

  // Reversed cursors still produce the header; the file is shorter by exactly the four data lines.
  TraceSelection reversed = SelectAll(r);
  reversed.green = IndexRange{2, 1};
  const std::string header = WriteToBytes(dir.File("bio2.txt"), [&](ExportFile& file) {
    return WriteBioPatchAscii(reversed, std::nullopt, file, poll);
  });
  EXPECT_EQ(header.size(), bytes.size() - std::string("10. \r\n11. \r\n12. \r\n20. \r\n").size());
}

// "Export filtered data" runs the settings' filter over each trace first; a
// corner of 0 (no filter frequency set) must not upset it.
TEST_F(AsciiTraceWritersTest, BioPatchFilteredTraces) {
  SeriesLayout layout;
  layout.lengths = {40};
  // A step from 0 to 1000 halfway through gives the filter an edge to work on.
  layout.sample = [](int, int i) { return i < 20 ? 0 : 1000; };
  layout.scale = 1e-12;
  const Recording r = MakeSeries(layout);
  StopPoll poll;
  for (const double fc : {0.05, 0.0}) {
    SCOPED_TRACE(fc);
    const ExportFilter filter{DigitalFilterSettings{}, fc};
    const std::string bytes = WriteToBytes(dir.File("f.txt"), [&](ExportFile& file) {
      return WriteBioPatchAscii(SelectAll(r), filter, file, poll);
    });
    std::vector<std::int32_t> expected(40);
    // Expected values come from the same filter function, so this checks that the writer applies
    // it with these settings, not that the filter's own results are right.
    FilterInts(filter.settings, fc, r.GetEntry(0).GetData(0), expected.data(), 40);
    std::string lines;
    for (std::int32_t v : expected) lines += SignificantText(v * 1.0, 10) + " \r\n";
    // Guards the subtraction below, which would wrap around to a huge offset if the file were
    // shorter than the expected lines.
    ASSERT_GE(bytes.size(), lines.size());
    EXPECT_EQ(bytes.substr(bytes.size() - lines.size()), lines);
  }
}

// The single sample of entry 1 lands in the last row, beside the 3 of entry 0, and zeros fill the
// rows before it; the column export would put it in the first row. Values are scaled by 1e24, so a
// scale of 1e-24 prints the integers, and times are in ms: 0.002 s per sample gives 0, 2, 4.
TEST_F(AsciiTraceWritersTest, AutocovarianceAlignsTracesAtTheirEnds) {
  SeriesLayout layout;
  layout.lengths = {3, 1};
  layout.sample = [](int e, int i) { return e == 0 ? i + 1 : 5; };
  layout.scale = 1e-24;
  layout.sampleTime = 0.002;
  const Recording r = MakeSeries(layout);
  StopPoll poll;
  const std::string bytes = WriteToBytes(dir.File("acv.txt"), [&](ExportFile& file) {
    TextTarget target(file);
    return WriteAsciiAutocovariance(SelectAll(r), target, poll);
  });
  EXPECT_EQ(bytes, "0.  1.  0.  \r\n2.  2.  0.  \r\n4.  3.  5.  \r\n");
  std::string text;
  // The string target has the same numbers as the file but separates them with a space and a tab
  // instead of two spaces.
  TextTarget target(text);
  WriteAsciiAutocovariance(SelectAll(r), target, poll);
  EXPECT_EQ(text, "0. \t1. \t0. \r\n2. \t2. \t0. \r\n4. \t3. \t5. \r\n");
}

// The user's locale (a decimal comma here) changes no byte of a text export.
TEST_F(AsciiTraceWritersTest, GermanLocaleWritesTheSameBytes) {
  const Recording r = MakeSeries(ThreeEntries());
  AsciiColumnsOptions options;
  options.timeColumn = true;
  StopPoll poll;
  // Runs all three exports and joins their output; the tag keeps the files of the two runs apart.
  auto all = [&](const std::string& tag) {
    std::string bytes = Columns(SelectAll(r, true), options, "c" + tag);
    bytes += WriteToBytes(dir.File("b" + tag), [&](ExportFile& file) {
      return WriteBioPatchAscii(SelectAll(r), std::nullopt, file, poll);
    });
    std::string text;
    TextTarget target(text);
    WriteAsciiAutocovariance(SelectAll(r), target, poll);
    return bytes + text;
  };
  // Must run before the locale is switched, since it is the reference for the second run.
  const std::string plain = all("C");
  GermanLocale german;
  if (!german.Active()) GTEST_SKIP() << "locale de_DE.UTF-8 not installed (scripts/install-deps generates it)";
  EXPECT_EQ(all("DE"), plain);
  // Makes sure the output has decimal points at all; without one the comparison above would prove
  // nothing about the separator.
  EXPECT_NE(plain.find('.'), std::string::npos);
}

}  // namespace
