// The number-column, column-table and Trenmod imports as the user runs them,
// on numbers up to the limits of the doubles: every finite number lands
// within half a step of the trace clipboard's scale, numbers that are not
// finite are read as 0 and said, and numbers too small for any scale are
// refused, naming the file (or the clipboard) and the value. (The test build
// traps a double cast to an integer it does not fit.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "shell/ChildFrameFixture.h"
#include "core/util/ByteOrder.h"
#include "core/util/NumberText.h"
#include "editing/TraceClipboard.h"
#include "formats/exports/TrenmodFiles.h"
#include "shell/formats/DiagImportColumns.h"

#include "FormatCommandIds.h"

namespace {

using format_command::kImportColumn;
using format_command::kImportColumns;
using format_command::kLoadBinary;
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

class ImportExtremesTest : public frametest::ChildFrameTest {
 protected:
  ImportExtremesTest() : ChildFrameTest({1}) {}

  // The single-column import of `path` at 1 kHz.
  void ImportColumnFile(const std::string& path) {
    Live().SingleColumnSource = 1;
    ui.AnswerDialogOk();
    ui.AnswerFile(path);
    ui.AnswerDialogOk({Value("1000")});
    ASSERT_TRUE(Run(kImportColumn));
  }
  // The single-column import of the clipboard at 1 kHz.
  void ImportColumnClipboard(const std::string& text) {
    Live().SingleColumnSource = 0;
    ui.SetClipboardText(text);
    ui.AnswerDialogOk();
    ui.AnswerDialogOk({Value("1000")});
    ASSERT_TRUE(Run(kImportColumn));
  }

  // Every value of trace `entry` of the trace clipboard lies within half a
  // step of `expected` (0 where it is not finite).
  void ExpectWithinHalfAStep(int entry, const std::vector<double>& expected) {
    const Recording& r = mainFrame->traceClipboard.recording;
    ASSERT_GT(r.GetEntryCount(), entry);
    const Entry& e = r.GetEntry(entry);
    const double step = e.GetScale(0);
    ASSERT_GT(step, 0.0);
    ASSERT_TRUE(std::isnormal(step)) << step;
    ASSERT_EQ(e.GetNumPoints(0), static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const double want = std::isfinite(expected[i]) ? expected[i] : 0.0;
      const double got = e.GetData(0)[i] * step;
      EXPECT_LE(std::fabs(got - want), 0.5 * step * (1 + 1e-12)) << "value " << i << ": " << want;
    }
  }

  std::string TrenmodFile(const std::string& name, const std::vector<std::vector<double>>& traces) {
    ExportBinary h;
    h.NTraces = static_cast<int>(traces.size());
    h.NPoints = static_cast<int>(traces.front().size());
    std::string bytes = h.HeaderBytes();
    for (const auto& trace : traces)
      for (double v : trace) {
        unsigned char b[8];
        StoreLE<double>(b, v);
        bytes.append(reinterpret_cast<char*>(b), 8);
      }
    return dir.Write(name, bytes);
  }
};

// Before: values above about 1e304 (1e301 in a table) became INT32_MIN
// times the scale, -inf or -5e307, and the test build stopped at the cast.
TEST_F(ImportExtremesTest, ColumnsOfTheLargestDoublesLandWithinHalfAStep) {
  const std::vector<double> column = {kMax, -1e305, 1.0, -kMax, 3e300};
  ImportColumnFile(dir.Write("large.txt", "1.7976931348623157e308\n-1e305\n1\n-1.7976931348623157e308\n3e300\n"));
  ASSERT_EQ(Texts(), std::vector<std::string>{"5"}) << ui.MessageLog();
  ExpectWithinHalfAStep(0, column);
  EXPECT_EQ(mainFrame->traceClipboard.recording.GetEntry(0).GetData(0)[0], 16000) << "16000 steps to the largest";

  ui.ClearRecords();
  ui.SetClipboardText("1.7976931348623157e308 1\n-4e303 -1.7976931348623157e308\n");
  ui.AnswerDialogOk();
  ui.AnswerDialogOk({Value("1000")});
  ASSERT_TRUE(Run(kImportColumns));
  EXPECT_EQ(ui.Messages().back().text, "4") << ui.MessageLog();
  ExpectWithinHalfAStep(0, {kMax, -4e303});
  ExpectWithinHalfAStep(1, {1.0, -kMax});
}

// Before: a column of subnormal values got the series scale 0 (every value
// read back as 0); one of values near 1e-305 a scale that had lost its
// precision. Now such values are refused, naming the value, and the trace
// clipboard keeps what it held; the smallest that are taken still land
// within half a step.
TEST_F(ImportExtremesTest, ValuesTooSmallToScaleAreRefusedAndTheClipboardKept) {
  TraceClipboard& clipboard = mainFrame->traceClipboard;
  clipboard.recording = fixture::MakeRecording({2});
  const Recording before = clipboard.recording;
  // The least largest magnitude of 16000 steps of a normal double each.
  const std::string least = ShortNumberText(std::numeric_limits<double>::min() * 16000, 6, 2);
  const std::string tooSmall = "its largest value, " + ShortNumberText(kSmallestSubnormal * 3, 6, 2) +
                               ", is too small to be scaled (Vud scales values whose largest is at least " + least + ")";

  ImportColumnFile(dir.Write("tiny.txt", "1.5e-323\n-4.9e-324\n"));
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text, "Error reading number column file \"tiny.txt\": " + tooSmall + ".");
  EXPECT_EQ(clipboard.recording, before);

  ui.ClearRecords();
  ImportColumnClipboard("1.5e-323\n-4.9e-324\n");
  ASSERT_EQ(Texts(), std::vector<std::string>{"The numbers of the clipboard were not imported: " + tooSmall + "."});
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_EQ(clipboard.recording, before);

  ui.ClearRecords();
  ImportColumnClipboard("4e-304\n-1e-306\n0\n");
  ASSERT_EQ(Texts(), std::vector<std::string>{"3"}) << "4e-304 / 16000 is still a normal double";
  ExpectWithinHalfAStep(0, {4e-304, -1e-306, 0.0});
}

// Before: "nan", "inf" and "1e999" were read as 0 without a word.
TEST_F(ImportExtremesTest, NumbersThatAreNotFiniteAreReadAsZeroAndSaid) {
  ImportColumnFile(dir.Write("odd.txt", "1.5\nnan\n-inf\n1e999\n-2\n"));
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "\"odd.txt\": 3 values are not finite numbers (1 NaN, 1 +inf, 1 -inf); they were read as 0.",
                         "5"}));
  ExpectWithinHalfAStep(0, {1.5, 0.0, 0.0, 0.0, -2.0});

  ui.ClearRecords();
  ImportColumnClipboard("1.5\nnan\n");
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "The clipboard: 1 value is not a finite number (1 NaN); it was read as 0.", "2"}));

  ui.ClearRecords();
  ui.SetClipboardText("1 inf\n2 3\n");
  ui.AnswerDialogOk();
  ui.AnswerDialogOk({Value("1000")});
  ASSERT_TRUE(Run(kImportColumns));
  ASSERT_EQ(ui.Messages().size(), 4u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[2].text, "The clipboard: 1 value is not a finite number (1 +inf); it was read as 0.");
  ExpectWithinHalfAStep(1, {0.0, 3.0});

  // Where every number is finite nothing more is said.
  ui.ClearRecords();
  ImportColumnFile(dir.Write("plain.txt", "1.5\n-2\n"));
  EXPECT_EQ(Texts(), std::vector<std::string>{"2"});
}

// Before: values above about 1.8e304 became -5e307 (the cast of an infinite
// double), NaN and infinities 0 without a word, and a file of subnormal
// values loaded with the scale 0; the refusals named no file.
TEST_F(ImportExtremesTest, TrenmodFilesOfExtremeValues) {
  TraceClipboard& clipboard = mainFrame->traceClipboard;
  const std::vector<std::vector<double>> traces = {{kMax, -1e305, std::nan(""), 2.0},
                                                   {-kMax, std::numeric_limits<double>::infinity(), 1e-300, 0.0}};
  ui.AnswerFile(TrenmodFile("big.bin", traces));
  ASSERT_TRUE(Run(kLoadBinary));
  ASSERT_EQ(clipboard.EntryCount(), 2) << ui.MessageLog();
  ExpectWithinHalfAStep(0, traces[0]);
  ExpectWithinHalfAStep(1, traces[1]);
  EXPECT_EQ(ui.Messages().back().text,
            "\"big.bin\": 2 values are not finite numbers (1 NaN, 1 +inf); they were read as 0.");

  const Recording before = clipboard.recording;
  ui.ClearRecords();
  ui.AnswerFile(TrenmodFile("tiny.bin", {{kSmallestSubnormal, 0.0}}));
  ASSERT_TRUE(Run(kLoadBinary));
  EXPECT_EQ(ui.Messages().back().text,
            "Could not read data from \"tiny.bin\": its largest value, " + ShortNumberText(kSmallestSubnormal, 6, 2) +
                ", is too small to be scaled (Vud scales values whose largest is at least " +
                ShortNumberText(std::numeric_limits<double>::min() * 10000, 6, 2) + ").");
  EXPECT_EQ(clipboard.recording, before);

  ui.ClearRecords();
  ui.AnswerFile(TrenmodFile("plain.bin", {{1.0, -2.0}}));
  ASSERT_TRUE(Run(kLoadBinary));
  EXPECT_EQ(ui.Messages().back().caption, "maxdat") << "nothing is said of finite values";
}

}  // namespace
