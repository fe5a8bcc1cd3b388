// The result tables, the analysis exports, the parameter-array commands and
// the clipboard exports as the user runs them: by menu id in a recording
// window of the scripted window system, every dialog, question and file
// name answered by the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "shell/ChildFrameFixture.h"
#include "core/util/NumberText.h"
#include "formats/exports/RampExports.h"
#include "platform/Clipboard.h"
#include "shell/frame/DiagCCC.h"
#include "shell/formats/DiagExport.h"
#include "shell/formats/DiagExportRamp.h"
#include "shell/frame/IndexDiag.h"
#include "shell/view/VudView.h"

namespace {

using frametest::DialogAction;

// The numbers Run() sends as menu commands. They have to match the ids the frame dispatches on,
// because a test that goes through Run() has no other tie to the command it checks.
constexpr int kWriteAnalysisResults = 32793;
constexpr int kExportVarMean = 32894;
constexpr int kExportSpectrum = 32889;
constexpr int kExportLorentzFit = 33020;
constexpr int kExportEnvelopeRamps = 32915;
constexpr int kCopyLastSumOfSquares = 33222;
constexpr int kPutCoeffsInParamsArray = 32911;
constexpr int kPutTausAndCoeffs = 32935;
constexpr int kPutCoeffsInArray = 32958;
constexpr int kCopyCoefficients = 33203;
constexpr int kClearArray = 32966;
constexpr int kTableScalings = 33058;
constexpr int kViewExportToClipboard = 33073;
constexpr int kViewExportFitToClipboard = 33196;
constexpr int kTreeExportToClipboard = 33160;
constexpr int kTreeExportRampSegment = 33261;
constexpr int kTreeExportMean = 33263;

// Series 0 (entries 0..2), 1 (3..11) and 2 (12..14) of 20 samples.
class ResultCommandsTest : public frametest::ChildFrameTest {
 protected:
  // Select() takes the tree's item codes: 0 is series 0, -1 is series 1, and entry k has code k +
  // 1. With 3, 9 and 3 entries, Select(5) therefore means entry 4, the second entry of series 1.
  ResultCommandsTest() : ChildFrameTest({3, 9, 3}) {}

  // The outcome of the read is dropped, so an empty return alone does not say why it is empty;
  // tests that expect content compare the text itself.
  std::string Clipboard() {
    std::string text;
    GetClipboardText(text);
    return text;
  }
  // A position in the undo history, not a count of steps. The tests compare it with a value taken
  // earlier in the same test, such as undo + 1 after one step.
  int UndoIndex() const { return mainFrame->history.UndoIndex(); }
  CVudView& View() { return *splitt->GetMainView(); }
};

// --- results table ---

TEST_F(ResultCommandsTest, WriteAnalysisResultsOfARange) {
  Select(0);
  // Slot 10 is the value behind the ShowSpecialI column. With the mean column switched off it is
  // the one number after x in a row: entry 1 gets 1.5e-9 x 2 and shows up as 3.e-009.
  for (int e = 0; e < 3; ++e) doc.recording.GetResults(e)[10] = 1.5e-9 * (e + 1);
  Live().ShowMean = 0;
  Live().ShowSpecialI = 1;
  ui.AnswerDialogOk();  // the range as proposed
  const std::string path = dir.File("results.dat");
  // Answers are queued before Run(), since the command opens its dialog and asks for its file
  // before it returns. The path answered differs from the proposed name, so reading it back proves
  // that the answer was used.
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kWriteAnalysisResults));
  EXPECT_EQ(ui.Dialogs().at(0).caption, "Write analysis results");
  // The proposal puts the one-based number of the series behind the recording's name: series 0
  // gives s1.
  EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-s1.dat"));
  // x is segment 0's voltage (mV) of each entry.
  EXPECT_EQ(TempDir::Read(path), "-80. 1.5e-009  \r\n-70. 3.e-009  \r\n-60. 4.5e-009  \r\n");

  Select(2);
  ui.AnswerDialogOk();
  // nullopt stands for a cancelled file dialog. The request is still recorded, so the proposed
  // name can be checked without writing a file.
  ui.AnswerFile(std::nullopt);
  ASSERT_TRUE(Run(kWriteAnalysisResults));
  // Index 0 again, although the first run asked for a file too: the earlier records are gone by
  // now without a ClearRecords in this test. Entries are counted from one as well, code 2 being
  // entry 1 and named e2.
  EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-e2.dat")) << "an entry names the file after itself";
}

// Entries never shown get their cursor measurements before the table is
// written; fit results are written as stored.
TEST_F(ResultCommandsTest, WriteAnalysisResultsMeasuresEveryEntryOfTheRange) {
  // Cursors 0.0 and 1.0 span the whole sweep, so the expected statistics run over 20 samples. The
  // levels 0 and 1000 are raw units; their difference times the 2 pA scale is the 2e-9 expected as
  // distance.
  Live().Cursor[2] = 0.0;
  Live().Cursor[3] = 1.0;
  Live().Level[0] = 0;
  Live().Level[1] = 1000;
  Live().ShowCursorMeasure = 1;
  Live().ShowSpecialI = 1;
  Live().ShowVariance = 1;
  Live().ShowIMaxFromData = 1;
  struct Case {
    // Script steps for the range dialog, run before its OK. Typed entry numbers are one-based, so
    // 6 to 8 stand for entries 5 to 7.
    std::vector<DialogAction> range;
    int first, last;  // 0-based entries expected in the file
  };
  const Case cases[] = {
      {{DialogAction::Text(DiagCCC::kFirstId, "6"), DialogAction::Text(DiagCCC::kLastId, "8")}, 5, 7},
      {{DialogAction::Check(DiagCCC::kUseAllId, true)}, 3, 11},  // all of series 1, though entry 4 is proposed
  };
  for (const Case& c : cases) {
    Select(5);  // entry 4 of series 1 (entries 3..11): only it has been measured
    // Each entry of the series gets its own number, so a row taken from the wrong entry, or a
    // stored value that was recalculated, fails the comparison with 1e-9 * e.
    for (int e = 3; e <= 11; ++e) doc.recording.GetResults(e)[10] = 1e-9 * e;
    ui.AnswerDialogOk(c.range);
    // Both cases write to the same path, so the second also shows that an existing file is
    // replaced: rows left over from the first would upset the values and the line count.
    const std::string path = dir.File("results.dat");
    ui.AnswerFile(path);
    ASSERT_TRUE(Run(kWriteAnalysisResults));
    std::istringstream lines(TempDir::Read(path));
    std::string line;
    // e follows the lines, starting at the first expected entry, and must stand one past the last
    // after the loop. An empty file leaves it at c.first and fails there instead of passing
    // unnoticed.
    int e = c.first;
    for (; std::getline(lines, line); ++e) {
      SCOPED_TRACE(line);
      std::istringstream in(line);
      double x, mean, distance, special, variance, peak;
      // The extraction fixes the order of the columns; a missing one makes it fail and ends the
      // test before unset numbers are compared.
      ASSERT_TRUE(in >> x >> mean >> distance >> special >> variance >> peak);
      // Series 1 samples are (e + 1) * 1000 + 2i - 7 (i % 3), i = 0..19, at
      // 2 pA per unit: numpy gives mean 12.35, population variance 159.8275
      // and largest value 36 (i = 18) for 2i - 7 (i % 3).
      EXPECT_DOUBLE_EQ(x, -80.0 + 10.0 * (e - 3));  // segment 0's voltage (mV)
      // For entry 3 this is (4000 + 12.35) x 2e-12 = 8.0247e-9 A. The tolerance lies about eleven
      // orders of magnitude below that, so a mean over one sample fewer would not pass.
      EXPECT_NEAR(mean, ((e + 1) * 1000 + 12.35) * 2e-12, 1e-19);
      EXPECT_NEAR(distance, 2e-9, 1e-21);
      EXPECT_NEAR(special, 1e-9 * e, 1e-21);
      // A variance scales with the square of the unit: (2e-12)² = 4e-24, which gives 6.3931e-22
      // here. The offset (e + 1) * 1000 drops out, so the expected value does not depend on e.
      EXPECT_NEAR(variance, 159.8275 * 4e-24, 1e-30);
      EXPECT_NEAR(peak, ((e + 1) * 1000 + 36) * 2e-12, 1e-19);
    }
    EXPECT_EQ(e, c.last + 1) << "one line per entry";
  }
}

// --- parameter array ---

TEST_F(ResultCommandsTest, ParameterArrayCommandsNeedAnEntry) {
  struct Case {
    int code;
    int command;
    std::string message;
  };
  // kPutCoeffsInParamsArray words its refusal differently for the root and for a series; the other
  // three commands share one sentence for a selection that is not a single entry.
  const Case cases[] = {
      {tree->kRootCode, kPutCoeffsInParamsArray, "No entry selected"},
      {-1, kPutCoeffsInParamsArray, "Not an entry but a series selected"},
      {tree->kRootCode, kCopyCoefficients, "You have to select a single entry"},
      {-1, kCopyCoefficients, "You have to select a single entry"},
      {-1, kPutTausAndCoeffs, "You have to select a single entry"},
      {-1, kPutCoeffsInArray, "You have to select a single entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Select(c.code);
    // 9.0 is a marker: a refused command that had begun to copy, or had cleared the array first,
    // would change A[0].
    Live().A.fill(9.0);
    ASSERT_TRUE(Run(c.command));
    EXPECT_EQ(Texts(), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    if (!c.message.empty()) EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_EQ(Live().A[0], 9.0);
  }
  ui.ClearRecords();
  // No caret at all is a case of its own, with another message than the root. It is set on the
  // control directly and not through Select(), so the records are cleared by hand first.
  control->SelectItem(0);
  ASSERT_TRUE(Run(kCopyCoefficients));
  EXPECT_EQ(Texts(), std::vector<std::string>{"Nothing selected"});
}

TEST_F(ResultCommandsTest, ParameterArrayCommandsCopyTheEntrysResults) {
  Select(5);  // entry 4
  EntryResults& r = doc.recording.GetResults(4);
  // Each slot holds 1000 plus its own index, so a value found in A names the slot it came from:
  // 1044 is slot 44.
  for (int i = 0; i < EntryResults::kSlotCount; ++i) r[i] = 1000 + i;
  // Far more than the block holds. The command has to stop after 81 values (slots 44 to 124) and
  // leave the rest of A at its marker.
  r.parameterCount = 32767;
  // Two components mean two values from slot 14 on and three, one more than the components, from
  // slot 44 on; these are the slots listed for the first two commands.
  Live().NumberOfComponents = 2;
  const int undo = UndoIndex();
  struct Case {
    int command;
    std::vector<int> slots;  // A[i] := r[slots[i]], the rest stays 9
  };
  std::vector<int> params(81), coefficients(61);
  for (int i = 0; i < 81; ++i) params[static_cast<std::size_t>(i)] = 44 + i;
  for (int i = 0; i < 61; ++i) coefficients[static_cast<std::size_t>(i)] = 44 + i;
  // The copy has to stay last: it pushes an undo step, and the commands before it are compared
  // with the index taken at the start.
  const Case cases[] = {
      {kPutTausAndCoeffs, {14, 15, 44, 45, 46}},
      {kPutCoeffsInArray, {44, 45, 46}},
      {kPutCoeffsInParamsArray, params},  // the count from the file, limited to the block
      {kCopyCoefficients, coefficients},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Live().A.fill(9.0);
    ASSERT_TRUE(Run(c.command));
    EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
    // With the first command A[0] is 1014, A[2] is 1044 and A[5] is 9 again. Going through the
    // whole array shows that nothing behind the copied values was touched.
    for (std::size_t i = 0; i < Live().A.size(); ++i)
      EXPECT_EQ(Live().A[i], i < c.slots.size() ? 1000.0 + c.slots[i] : 9.0) << i;
    EXPECT_EQ(UndoIndex(), c.command == kCopyCoefficients ? undo + 1 : undo) << "only the copy pushes an undo step";
  }
  // The undo step holds the copied array: Undo gives back the one before.
  ASSERT_TRUE(mainFrame->OnCommand(57643));
  // 1044 is what the copy put into A[0] from slot 44; another value means the step was taken back.
  EXPECT_NE(Live().A[0], 1044.0);

  ASSERT_TRUE(Run(kClearArray));
  for (double a : Live().A) EXPECT_EQ(a, 0.0);
  // Undo moved the index back from undo + 1 to undo, so equality here says that clearing the array
  // pushes no step.
  EXPECT_EQ(UndoIndex(), undo);
}

// --- clipboard texts of the results ---

TEST_F(ResultCommandsTest, MeansToTheClipboardWithACommaOrADot) {
  Select(0);
  // Slot 1 holds the mean. The three values cover the exponent form, a whole number, which keeps
  // its separator as in "-2,", and a fraction below one.
  doc.recording.GetResults(0)[1] = 1.5e-11;
  doc.recording.GetResults(1)[1] = -2.0;
  doc.recording.GetResults(2)[1] = 0.25;
  // The question offers the separator in force, and No switches to the other one and stores it.
  // Starting from 1, the dot, No gives the comma and sets DecimalDot to 0.
  Live().DecimalDot = 1;
  ui.AnswerMessage(platform::IDNO);
  ASSERT_TRUE(Run(kTreeExportMean));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Use dot as decimal separator - otherwise use comma");
  EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
  EXPECT_EQ(Live().DecimalDot, 0);
  EXPECT_EQ(Clipboard(), "1,5e-011\r\n-2,\r\n0,25");

  ui.ClearRecords();
  ui.AnswerMessage(platform::IDNO);
  ASSERT_TRUE(Run(kTreeExportMean));
  // The wording has turned round because the first answer was kept in the settings; No now leads
  // back to the dot.
  EXPECT_EQ(ui.Messages().at(0).text, "Use comma as decimal separator - otherwise use dot");
  EXPECT_EQ(Live().DecimalDot, 1);
  EXPECT_EQ(Clipboard(), "1.5e-011\r\n-2.\r\n0.25");
}

TEST_F(ResultCommandsTest, LastSumOfSquaresToTheClipboard) {
  // Nine digits go in and six significant ones come out, without a line end.
  doc.lastFitError = 0.123456789;
  ASSERT_TRUE(Run(kCopyLastSumOfSquares));
  EXPECT_EQ(Clipboard(), "0.123457");
}

// --- series records ---

TEST_F(ResultCommandsTest, VarMeanFile) {
  Select(0);
  ASSERT_TRUE(Run(kExportVarMean));
  EXPECT_TRUE(ui.Messages().empty()) << "without noise results nothing is asked";
  EXPECT_TRUE(ui.FileRequests().empty());

  Series& s = doc.recording.GetSeries(0);  // 1 pA per unit, 0.1 ms per sample
  s.noisePresent = 1;
  s.noiseParams[2] = 2;
  // Arrays 0 and 1 run along the trace with two points each; arrays 2 to 4 hold bin values, of
  // which one counts. Distinct numbers show where each ends up: 1. and 3. follow the time, then 5.
  // 6. 7. for the bin and 8. for noiseValue.
  s.noiseArrays = {std::vector<double>{1, 2}, {3, 4}, {5, 0}, {6, 0}, {7, 0}};
  s.secondNoiseCount = 1;
  s.noiseValue = 8;
  ui.AnswerMessage(platform::IDYES);
  const std::string path = dir.File("vm.asc");
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kExportVarMean));
  EXPECT_EQ(ui.Messages().at(0).text, "Write trace (else only averaged var-mean)?");
  EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-s1.asc"));
  EXPECT_EQ(TempDir::Read(path), "0.  1.  3.  5.  6.  7.  8.  \r\n0.1  2.  4.  \r\n");

  // noisePresent is still set, so this is not the quiet exit from above: No together with a bin
  // count of 0 is what leaves nothing for a file.
  s.secondNoiseCount = 0;
  ui.ClearRecords();
  ui.AnswerMessage(platform::IDNO);
  ASSERT_TRUE(Run(kExportVarMean));
  EXPECT_TRUE(ui.FileRequests().empty()) << "no bins and no trace: nothing to write";
}

TEST_F(ResultCommandsTest, SpectrumFileWithItsBinning) {
  Select(-1);  // series 1: 2 pA per unit, 0.2 ms per sample
  ASSERT_TRUE(Run(kExportSpectrum));
  EXPECT_TRUE(ui.Dialogs().empty()) << "without a spectrum nothing is asked";
  EXPECT_EQ(Texts(), std::vector<std::string>{"Series 2 holds no spectrum: calculate one first."});
  ui.ClearRecords();

  Series& s = doc.recording.GetSeries(1);
  s.spectrumPresent = 1;
  s.spectrumCount = 4;
  // Four points up to 40 Hz lie at 10, 20, 30 and 40 Hz.
  s.spectrumValue = 40.0;  // 10 Hz apart
  s.spectrumArray1 = {1, 2, 3, 4};
  const double before = Live().DeltaForBinning;
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Run(kExportSpectrum));
  EXPECT_TRUE(ui.FileRequests().empty());
  EXPECT_EQ(Live().DeltaForBinning, before);

  // Text that is no number, or a delta that is not positive, keeps the prompt open.
  for (const char* typed : {"abc", "-1", "0"}) {
    ui.ClearRecords();
    ui.AnswerDialogOk({Value(typed)});
    ASSERT_TRUE(Run(kExportSpectrum));
    EXPECT_EQ(Texts(), std::vector<std::string>{"delta for binning: Please enter a number greater than 0."}) << typed;
    EXPECT_TRUE(ui.FileRequests().empty());
    // A refused text costs one message and leaves the stored delta alone, so the next prompt does
    // not start from a bad value.
    EXPECT_EQ(Live().DeltaForBinning, before);
  }

  ui.ClearRecords();
  // With 0.5 the second row averages two points: (20 + 30) / 2 = 25 Hz, and (2 + 3) / 2 = 2.5 x
  // 8e-4 = 2e-3. The first row is the single point 1 x 8e-4.
  ui.AnswerDialogOk({Value("0.5")});
  const std::string path = dir.File("spectrum.dat");
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kExportSpectrum));
  EXPECT_EQ(Live().DeltaForBinning, 0.5);
  EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-s2.dat"));
  // Bins {10 Hz} and {20, 30 Hz}; the one from 40 Hz never ends. Powers times
  // (2 pA)² x 0.2 ms = 8e-4.
  EXPECT_EQ(TempDir::Read(path), "10.  8.e-004  \r\n25.  2.e-003  \r\n");
}

TEST_F(ResultCommandsTest, LorentzFitFile) {
  Select(3);  // entry 2: its series
  ASSERT_TRUE(Run(kExportLorentzFit));
  EXPECT_TRUE(ui.FileRequests().empty()) << "no valid fit";

  SpectrumRecord& fit = doc.recording.GetSeries(0).spectrumFit;
  fit.valid = 1;
  fit.pointCount = 1;
  fit.frequencies = {100.0};
  fit.powers = {2.0};
  fit.fitCurve = {1.5};
  const std::string path = dir.File("lorentz.dat");
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kExportLorentzFit));
  EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-s1.dat"));
  // Frequency, power and fitted curve are written as stored: 2. stays 2., without the factor of
  // unit and sample time that the spectrum file applies.
  EXPECT_EQ(TempDir::Read(path), "100.  2.  1.5  \r\n");
}

TEST_F(ResultCommandsTest, EnvelopeRampsBetweenTheGreenCursors) {
  // The answers are used up in this order, so the two voltage prompts must follow the index
  // window. They are plain OKs, which is why finalStates below shows the proposed values.
  Select(0);
  ui.AnswerDialogOk();  // the range
  ui.AnswerDialogOk();  // the index window as proposed
  ui.AnswerDialogOk();  // v1
  ui.AnswerDialogOk();  // v2
  const std::string path = dir.File("ramps.dat");
  ui.AnswerFile(path);
  ASSERT_TRUE(Run(kExportEnvelopeRamps));
  ASSERT_EQ(ui.Dialogs().size(), 4u) << ui.MessageLog();
  EXPECT_EQ(ui.Dialogs()[0].caption, "Export envelope ramps");
  // Green cursors at 0.3 and 0.4 of 20 samples: indexes 5 and 7.
  EXPECT_EQ(ui.Dialogs()[1].resourceId, IndexDiag::kResourceId);
  EXPECT_EQ(ui.Dialogs()[1].finalStates.at(IndexDiag::kFirstId).text, "5");
  EXPECT_EQ(ui.Dialogs()[1].finalStates.at(IndexDiag::kLastId).text, "7");
  // From segment 0 (-80 mV) to segment 1 (0 mV) of series 0.
  EXPECT_EQ(ui.Dialogs()[2].finalStates.at(IODiag::kValueId).text, "-80");
  // Three samples lie between the cursors, so the voltage rises by 80 / 3 = 26.667 mV a row, and
  // the last row, at -26.667, stays one step short of v2.
  EXPECT_EQ(ui.Dialogs()[3].finalStates.at(IODiag::kValueId).text, "0");
  // Though a series is selected, the proposed name is that of its first entry.
  EXPECT_EQ(ui.FileRequests().at(0).fileName, dir.File("cell-e1.dat"));
  // Samples (e + 1) 1000 + i - 7 (i mod 3) in pA; the voltage in thirds of 80 mV.
  EXPECT_EQ(TempDir::Read(path),
            "-80.  991.  1991.  2991.  \r\n-53.333  1006.  2006.  3006.  \r\n-26.667  1000.  2000.  3000.  \r\n");
}

// --- fit curves ---

TEST_F(ResultCommandsTest, FitCurvesToAFileAskBeforeTheFile) {
  // The exporter is called directly, not by menu id. With no fit among the entries it says so
  // before it opens a dialog or asks for a file.
  tree->ExportFitCurvesToFile(0, 0, 2, 0);
  EXPECT_EQ(Texts(), std::vector<std::string>{"No fit present"});
  EXPECT_TRUE(ui.Dialogs().empty());
  EXPECT_TRUE(ui.FileRequests().empty());

  // Entry 1 alone gets a fit, of two points, which makes two rows; the columns of entries 0 and 2
  // are filled with zeros.
  doc.recording.AllocFitCurve(1, 2);
  doc.recording.GetFitCurve(1).values = {10, 20};
  ui.ClearRecords();
  ui.AnswerDialogOk({Value("2")});
  ui.AnswerDialogCancel();  // "scale time"
  tree->ExportFitCurvesToFile(0, 0, 2, 0);
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  EXPECT_TRUE(ui.FileRequests().empty()) << "Cancel comes before the file";

  ui.ClearRecords();
  Live().WriteTimeColumn = 0;
  ui.AnswerDialogOk({Value("1e12")});
  ui.AnswerDialogOk({Value("1")});
  const std::string path = dir.File("fits.dat");
  ui.AnswerFile(path);
  tree->ExportFitCurvesToFile(0, 0, 2, 0);
  EXPECT_EQ(Live().ExportScaling, 1e12);
  // Series 0's scale is 1e-12 A: the factor gives pA; entries 0 and 2 have no fit.
  EXPECT_EQ(TempDir::Read(path), "0. 10. 0. \r\n0. 20. 0. \r\n");
}

// The fit curves' scale factor multiplies every value: 0, or a number too
// small to be told from it, is refused (a negative factor turns the sign
// and is taken); the time scale must keep time running forward.
TEST_F(ResultCommandsTest, FitCurveScaleFactorsThatLoseTheValuesAreRefused) {
  doc.recording.AllocFitCurve(1, 2);
  doc.recording.GetFitCurve(1).values = {10, 20};
  Live().WriteTimeColumn = 0;
  // Each list is the script for one dialog. A refused value leaves the prompt open, so the next
  // value and OK act on the same dialog until one is accepted.
  std::vector<DialogAction> factor, time;
  // 1e-400 lies below the smallest double and reads as 0; "-0" and "0.0e5" are zero in other
  // spellings.
  for (const char* typed : {"0", "-0", "1e-400", "0.0e5"})
    factor.insert(factor.end(), {Value(typed), DialogAction::Press(platform::IDOK)});
  factor.insert(factor.end(), {Value("-1e12"), DialogAction::Press(platform::IDOK)});
  for (const char* typed : {"0", "-1", "1e-400"}) time.insert(time.end(), {Value(typed), DialogAction::Press(platform::IDOK)});
  time.insert(time.end(), {Value("1"), DialogAction::Press(platform::IDOK)});
  ui.AnswerDialog(factor);
  ui.AnswerDialog(time);
  const std::string path = dir.File("fits.dat");
  ui.AnswerFile(path);
  tree->ExportFitCurvesToFile(0, 0, 2, 0);
  // Four refusals of the factor, then three of the time scale: resize keeps the first four
  // messages and fills places five to seven with the new text.
  std::vector<std::string> expected(4, "scale factor: Please enter a number other than 0.");
  expected.resize(7, "scale time: Please enter a number greater than 0.");
  EXPECT_EQ(Texts(), expected);
  EXPECT_EQ(Live().ExportScaling, -1e12);
  EXPECT_EQ(Live().ExportTimeScaling, 1.0);
  // 10 x 1e-12 x -1e12 = -10. The entries without a fit show a plain 0., with no minus sign from
  // the negative factor.
  EXPECT_EQ(TempDir::Read(path), "0. -10. 0. \r\n0. -20. 0. \r\n");
}

// --- clipboard exports of the analysis pane ---

TEST_F(ResultCommandsTest, RootSelectedExportsNothing) {
  for (int id : {kViewExportToClipboard, kViewExportFitToClipboard, kTreeExportToClipboard, kTreeExportRampSegment}) {
    SCOPED_TRACE(id);
    Select(tree->kRootCode);
    ASSERT_TRUE(Run(id));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Root selected - nothing exported"});
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_TRUE(ui.Dialogs().empty());
  }
}

TEST_F(ResultCommandsTest, ClipboardExportsOpenTheAsciiOnlyDialog) {
  Select(0);
  struct Case {
    int command;
    bool greenCursorOption;
  };
  for (const Case& c : {Case{kViewExportToClipboard, true}, Case{kViewExportFitToClipboard, false},
                        Case{kTableScalings, true}}) {
    SCOPED_TRACE(c.command);
    Live().ExportType = 8;  // binary, which the clipboard cannot take
    ui.ClearRecords();
    ui.AnswerDialogCancel();
    ASSERT_TRUE(Run(c.command));
    ASSERT_EQ(ui.Dialogs().size(), 1u);
    const auto& states = ui.Dialogs()[0].finalStates;
    EXPECT_EQ(ui.Dialogs()[0].resourceId, DiagExport::kResourceId);
    EXPECT_TRUE(states.at(DiagExport::kFormatIds[0]).checked) << "\"ASCII (time/s, trace-1/A, ..., trace-n/A)\"";
    // Type 8 is still the stored one, but the dialog opens on format 0 and has 8 greyed, while 12
    // stays available.
    EXPECT_FALSE(states.at(DiagExport::kFormatIds[8]).enabled);
    EXPECT_TRUE(states.at(DiagExport::kFormatIds[12]).enabled);
    EXPECT_EQ(states.at(DiagExport::kBetweenGreenCursorsId).enabled, c.greenCursorOption);
    EXPECT_EQ(Live().ExportType, 8) << "Cancel changes nothing";
  }
}

TEST_F(ResultCommandsTest, TableScalingsChangeTheSettingsWithoutAnUndoStep) {
  const int undo = UndoIndex();
  ui.AnswerDialogOk({DialogAction::Text(DiagExport::kScalingId, "2.5")});
  ASSERT_TRUE(Run(kTableScalings));
  EXPECT_EQ(Live().ExportScaling, 2.5);
  EXPECT_EQ(UndoIndex(), undo);
}

TEST_F(ResultCommandsTest, NumbersPageShowsWhatTheClipboardExportCopies) {
  Select(-1);
  for (int type : {0, 4, 5, 12}) {
    SCOPED_TRACE(type);
    Live().ExportType = type;
    // OK without a change keeps the type set above, so the copy and the numbers page work from the
    // same settings.
    ui.AnswerDialogOk();
    ASSERT_TRUE(Run(kTreeExportToClipboard));
    const std::string copied = Clipboard();
    // Without this floor two empty texts would compare equal below and the test would say nothing.
    ASSERT_GT(copied.size(), 100u);
    View().OnViewNumbers();
    platform::RecordingCanvas canvas(800, 600);
    View().OnPaint(canvas);
    ASSERT_NE(View().NumbersEdit(), nullptr);
    EXPECT_EQ(View().NumbersEdit()->GetText(), copied);
  }
}

TEST_F(ResultCommandsTest, FitToTheClipboard) {
  Select(0);
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(kViewExportFitToClipboard));
  EXPECT_EQ(Texts(), std::vector<std::string>{"No fit present"});

  doc.recording.AllocFitCurve(0, 2);
  // Entry 0 has the curve, so the columns of entries 1 and 2 read 0 in both rows.
  doc.recording.GetFitCurve(0).values = {3, 4};
  Live().ExportType = 12;
  Live().WriteTimeColumn = 1;
  ui.ClearRecords();
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(kViewExportFitToClipboard));
  EXPECT_EQ(Clipboard(), "3\t0\t0\r\n4\t0\t0\r\n") << "raw values, no time column";

  Live().ExportType = 4;
  ui.AnswerDialogOk();
  ASSERT_TRUE(Run(kViewExportFitToClipboard));
  // The clipboard held the two rows from above; an empty text shows that they were replaced and
  // not left behind.
  EXPECT_EQ(Clipboard(), "") << "the autocovariance format has no fits";
}

TEST_F(ResultCommandsTest, RampSegmentToTheClipboard) {
  Select(-1);
  struct Case {
    int segment;
    const char* message;
  };
  // Segment 2 is already one too many for this series, while 1 is accepted below. Both refusals
  // come before the unit dialog.
  for (const Case& c : {Case{2, "relevant segment too large"}, Case{-1, "relevant segment negative"}}) {
    Live().RelevantSegment = c.segment;
    ui.ClearRecords();
    ASSERT_TRUE(Run(kTreeExportRampSegment));
    EXPECT_EQ(Texts(), std::vector<std::string>{c.message});
    EXPECT_TRUE(ui.Dialogs().empty());
  }

  Live().RelevantSegment = 1;
  Live().RampExportUnit = 0;
  // Leftover text that the export has to replace; appended to it, the new text would no longer
  // equal expected.
  View().textBuffer = "what an earlier export left";
  ui.AnswerDialogOk({DialogAction::Check(DiagExportRamp::kAmpereId, false),
                     DialogAction::Check(DiagExportRamp::kPicoAmpereId, true)});
  ASSERT_TRUE(Run(kTreeExportRampSegment));
  EXPECT_EQ(Live().RampExportUnit, 2);
  // The expected text comes from RampSegmentText itself, for series 1 with entries 3 to 11. The
  // test thus covers the way from the command to the clipboard and the buffer, not the format; the
  // check for an empty text keeps a failed export from matching.
  const std::string expected = RampSegmentText(doc.recording, 1, 3, 11, 1, 0, kRampPicoAmpere);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(Clipboard(), expected);
  EXPECT_EQ(View().textBuffer, expected);

  ui.AnswerDialogCancel();
  Live().RampExportUnit = 1;
  ASSERT_TRUE(Run(kTreeExportRampSegment));
  EXPECT_EQ(Live().RampExportUnit, 1) << "Cancel keeps the unit";
  // back(), because the records still hold the dialog of the accepted run before this one.
  EXPECT_TRUE(ui.Dialogs().back().finalStates.at(DiagExportRamp::kMicroAmpereId).checked);
}

}  // namespace
