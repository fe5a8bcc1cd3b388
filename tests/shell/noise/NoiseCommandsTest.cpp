// The noise and spectral commands as the user gives them: menu ids on a
// generated recording, dialogs, questions and keys answered by the script.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <algorithm>
#include <random>
#include <sstream>

#include "core/util/BinaryFile.h"
#include "shell/noise/NoiseDialogs.h"
#include "noise/NoiseTraces.h"
#include "platform/Clipboard.h"
#include "platform/Controls.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/Profile.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/App.h"
#include "shell/frame/DiagCCC.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "support/TempDir.h"

namespace {

using platform::DialogAction;
using namespace noise_field;

// Drives the noise, spectrum, Lorentzian and lag-curve commands through their menu ids on a
// generated recording, and checks the messages, the stored results and the files. A test queues
// its answers first and then runs the command, because the dialogs and questions are answered
// while the command runs. Results land in the series of the open document, settings in the main
// frame, and copied curves in the trace clipboard. The variance-mean and Lorentzian fits read what
// an earlier analysis stored in the series, so those tests run the analysis first and clear the
// recorded messages in between.
constexpr int kNoise = 34073, kVarMean = 34074, kSpectrum = 34075, kLorentz = 34076, kAutocov = 34077,
              kAutocorr = 34078, kAutocovDiff = 34089, kCopyVariance = 34047, kExport = 33251, kCursorsHelp = 32851;
constexpr int kRecords = 8, kPoints = 512;

// Eight records of 512 points of 1 pA units: the mean current ramps from 0
// to 2000 units, with binomial noise of 10-unit channels on it.
Recording MakeNoiseRecording() {
  // At point 256 the open probability is 0.45, so the mean is 10 x 200 x 0.45 = 900 units and the
  // variance 100 x 200 x 0.45 x 0.55 = 4950. Mean and variance therefore follow the parabola that
  // the variance-mean fit looks for.
  Recording r;
  r.AllocTables(kRecords, 1);
  r.header.SetHeaderText("noise");
  Series& s = r.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = kRecords;
  s.SampleTime = 1e-4;
  s.Gain = 1e-12;
  // The fixed seed gives each test the same noise, so a failure can be repeated. A single
  // generator runs through the records, which makes them differ from one another; equal records
  // would have no variance between them.
  std::mt19937 rng(5);
  for (int e = 0; e < kRecords; ++e) {
    std::vector<std::int32_t> x(kPoints);
    for (int j = 0; j < kPoints; ++j) {
      std::binomial_distribution<int> open(200, 0.9 * j / kPoints);
      x[static_cast<std::size_t>(j)] = 10 * open(rng);
    }
    r.GetEntry(e).SetChannelData(0, x);
    r.GetEntry(e).SetChannelScale(0, 1e-12);
  }
  return r;
}

class NoiseCommandsTest : public ::testing::Test {
 protected:
  // The profile is emptied before the app starts, so settings left by another test cannot reach
  // this one. The recording goes through a real file because the app opens it by path, and the
  // list file is later looked for beside it. A fatal failure here keeps the test body from
  // running.
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    path = dir.File("cell.dat");
    Recording rec = MakeNoiseRecording();
    BinaryFile f;
    ASSERT_TRUE(f.Open(path, BinaryFile::Mode::Create));
    rec.WriteToFile(f);
    f.Close();
    ASSERT_TRUE(app.InitInstance({path}));
    ASSERT_NE(app.GetActiveChildFrame(), nullptr);
    // Selects series 0 by writing the document's selection fields directly, without going through
    // the tree control.
    Doc().rootSelected = 0;
    Doc().entrySelected = 0;
    Doc().seriesSelected = 1;
    Doc().selectedIndex = 0;
    // Whatever the start of the app recorded is dropped, so the tests can compare the complete
    // list of messages.
    ui.ClearRecords();
  }

  Splitt& Child() { return *app.GetActiveChildFrame(); }
  CVudDoc& Doc() { return *Child().GetDoc(); }
  VudSettings& Live() { return app.GetMainFrame()->live; }
  Series& Series0() { return Doc().recording.GetSeries(0); }
  std::string List() { return dir.File("cell.lst"); }
  // A failed assertion here leaves this helper and not the calling test, which goes on with its
  // own checks.
  void Run(int id) { ASSERT_TRUE(Child().OnCommand(id)); }
  // The range dialog: the whole series.
  void AnswerWholeSeries() { ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)}); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back("[" + m.caption + "] " + m.text);
    return texts;
  }
  // Noise analysis of every record with the given number of segments.
  void NoiseOfAll(const std::string& segments = "10") {
    // The answers follow the order in which the command asks: range, all records or a selection,
    // number of segments. A run that is refused early needs fewer answers.
    AnswerWholeSeries();
    ui.AnswerMessage(platform::IDYES);  // Take all records?
    ui.AnswerDialogOk({DialogAction::Text(DiagNSegsNoise::kSegmentsId, segments)});
    Run(kNoise);
  }

  // Members are built in this order and destroyed in reverse: the scripted backend and its guard
  // are in place before the app is constructed and outlive it, and the temporary folder is removed
  // after the app is gone.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TempDir dir;
  std::string path;
  CVudApp app;
};

TEST_F(NoiseCommandsTest, NoiseOfAllRecords) {
  // Without baseline subtraction the stored mean can be compared with the plain average of the raw
  // samples.
  Live().NoiseSubtractBaseline = 0;
  NoiseOfAll("0");
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Please confirm] Take all records?"});
  const Series& s = Series0();
  ASSERT_TRUE(s.noisePresent);
  EXPECT_EQ(s.noiseParams[kRecordsUsed], kRecords);
  EXPECT_EQ(Live().NumberOfSegments, 1) << "0 segments are 1";
  EXPECT_EQ(s.secondNoiseCount, 1);
  EXPECT_FALSE(std::filesystem::exists(List())) << "taking all records writes no selection";
  // Against the definition at one point.
  const Recording& rec = Doc().recording;
  double sum = 0, squares = 0;
  for (int e = 0; e < kRecords; ++e) sum += rec.GetEntry(e).GetData(0)[300];
  // The variance comes from differences of successive records, so a slow drift from record to
  // record hardly adds to it. The difference of two independent values has twice their variance,
  // hence the divisor 2 x 7 = 14 for the seven pairs of eight records.
  for (int e = 1; e < kRecords; ++e) {
    const double d = rec.GetEntry(e).GetData(0)[300] - rec.GetEntry(e - 1).GetData(0)[300];
    squares += d * d;
  }
  EXPECT_DOUBLE_EQ(s.noiseArrays[kMean][300], sum / kRecords);
  EXPECT_DOUBLE_EQ(s.noiseArrays[kVariance][300], squares / (2 * (kRecords - 1)));
  EXPECT_TRUE(Doc().IsModified());

  // A negative number of segments loses its sign, so -5 is stored as 5.
  NoiseOfAll("-5");
  EXPECT_EQ(Live().NumberOfSegments, 5);
}

TEST_F(NoiseCommandsTest, SelectionByKeysWritesTheListAndReadsItBack) {
  // The key stays down during the whole command, so each record offered is accepted and all eight
  // end up in the selection.
  ui.HoldKey(platform::KeyCodeOfChar('y'), true);
  AnswerWholeSeries();
  ui.AnswerMessage(platform::IDNO);  // Take all records?
  ui.AnswerDialogOk();
  Run(kNoise);
  // Released before the second run, so that the records used there can come from the list file and
  // not from the keyboard.
  ui.HoldKey(platform::KeyCodeOfChar('y'), false);
  EXPECT_EQ(Series0().noiseParams[kRecordsUsed], kRecords);
  ASSERT_TRUE(std::filesystem::exists(List()));
  // The list takes four bytes a record, 32 bytes for eight.
  EXPECT_EQ(std::filesystem::file_size(List()), 4u * kRecords);

  // Next time: the old selection is offered and taken.
  ui.ClearRecords();
  AnswerWholeSeries();
  ui.AnswerMessage(platform::IDNO);   // Take all records?
  ui.AnswerMessage(platform::IDYES);  // Use old selection (lst-file)?
  ui.AnswerDialogOk();
  Run(kNoise);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Please confirm] Take all records?",
                                               "[Please confirm] Use old selection (lst-file)?"}));

  // A list cut short is refused, and the selection by keys follows: q quits.
  std::filesystem::resize_file(List(), 6);
  ui.ClearRecords();
  ui.HoldKey(platform::KeyCodeOfChar('q'), true);
  AnswerWholeSeries();
  ui.AnswerMessage(platform::IDNO);
  ui.AnswerMessage(platform::IDYES);
  // No answer is queued for the segments dialog, because quitting the selection ends the command
  // before it gets there.
  Run(kNoise);
  ui.HoldKey(platform::KeyCodeOfChar('q'), false);
  EXPECT_EQ(Texts().back(), "[Will not take old selection] Error reading old selection file");
  EXPECT_EQ(std::filesystem::file_size(List()), 6u) << "quitting writes nothing";
}

TEST_F(NoiseCommandsTest, RefusalsOfTheNoiseCommands) {
  // A range from 3 to 3 holds one trace, and the variance needs at least one pair.
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "3"), DialogAction::Text(DiagCCC::kLastId, "3")});
  Run(kNoise);
  Run(kVarMean);  // no noise results: it says so instead of doing nothing
  Run(kLorentz);
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "[Sorry] Less than 2 traces",
                         "[Sorry] no noise analysis present: run Noise analysis (Ctrl+N) on the series first",
                         "[Sorry] no spectrum present"}));
  // The one dialog is the range dialog of the noise command. The two fits refuse before they open
  // theirs, since the series holds nothing to fit.
  EXPECT_EQ(ui.Dialogs().size(), 1u);
}

TEST_F(NoiseCommandsTest, VarianceMeanFitPageAndExport) {
  // One segment gives one point of variance against mean, too few for a fit.
  NoiseOfAll("1");
  ui.ClearRecords();
  Run(kVarMean);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] Less than 2 points"});

  // The first two cursors bound the baseline and the next two the analysed stretch, as fractions
  // of the trace. The baseline lies at the very start, where hardly any channel is open, and the
  // analysis covers almost the whole ramp.
  Live().Cursor = {0.0, 0.02, 0.0, 0.999, 0.5};
  NoiseOfAll("12");
  ui.ClearRecords();
  // No channels or no current: refused, nothing changes.
  ui.AnswerDialogOk({DialogAction::Text(NoiseDiag::kCurrentId, "5"), DialogAction::Text(NoiseDiag::kChannelsId, "0")});
  Run(kVarMean);
  ui.AnswerDialogOk({DialogAction::Text(NoiseDiag::kCurrentId, "0"), DialogAction::Text(NoiseDiag::kChannelsId, "150")});
  Run(kVarMean);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] The number of channels must be greater than 0",
                                               "[Sorry] The single channel current must not be 0"}));
  // Both refusals come before anything is stored: no fit is marked valid, and the 0 typed for the
  // channels has not reached the settings.
  EXPECT_EQ(Series0().varMean.valid, 0);
  EXPECT_NE(Live().NumberOfChannels, 0.0);

  // Points that curve upwards are fitted best by a straight line: page 5
  // says under its title that N is unbounded, beside N = inf.
  {
    // A copy of the measured arrays, put back at the end of the block so that the real fit below
    // works on the recording's own points.
    const auto arrays = Series0().noiseArrays;
    const int count = Series0().secondNoiseCount;
    // The steps grow from 1 to 7, so the points bend upwards. The parabola i x m - m²/N bends
    // downwards for a positive N; the nearest it can come is 1/N = 0, a straight line.
    const std::vector<double> upward{10, 11, 13, 16, 20, 25, 31, 38};
    for (std::size_t k = 0; k < upward.size(); ++k) {
      Series0().noiseArrays[kSegmentMean][k] = 100.0 * static_cast<double>(k + 1);
      Series0().noiseArrays[kSegmentVariance][k] = upward[k];
    }
    Series0().secondNoiseCount = static_cast<int>(upward.size());
    ui.ClearRecords();
    ui.AnswerDialogOk({DialogAction::Text(NoiseDiag::kCurrentId, "5"), DialogAction::Text(NoiseDiag::kChannelsId, "150"),
                       DialogAction::Check(NoiseDiag::kFitLeakId, true)});
    Run(kVarMean);
    platform::RecordingCanvas canvas(800, 500);
    Child().GetMainView()->OnDraw(canvas);
    const std::vector<std::string> drawn = canvas.Texts();
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "N is unbounded (1/N ≤ 0): a straight line fits best"), drawn.end());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "N inf"), drawn.end());
    Series0().noiseArrays = arrays;
    Series0().secondNoiseCount = count;
  }

  ui.AnswerDialogOk({DialogAction::Text(NoiseDiag::kCurrentId, "5"), DialogAction::Text(NoiseDiag::kChannelsId, "150"),
                     DialogAction::Text(NoiseDiag::kIterationsId, "3000")});
  // Near zero current the ratio of variance to mean tends to the single channel current: at point
  // 256 it is 4950 / 900 = 5.5, which is 10 x (1 - 0.45). Eight records leave much scatter, hence
  // the wide tolerance of 2 on the current and the bare sign check on N.
  Run(kVarMean);
  const VarMeanRecord& r = Series0().varMean;
  EXPECT_EQ(r.valid, 1);
  EXPECT_EQ(r.pointCount, Series0().secondNoiseCount);
  EXPECT_GT(r.numberOfChannels, 0.0);
  // Binomial channels of 10 pA, 200 of them.
  EXPECT_NEAR(r.singleChannelCurrent, 10.0, 2.0);
  EXPECT_EQ(Live().ViewType, CVudView::kVarMean);
  EXPECT_EQ(Live().SingleChannelCurrent, r.singleChannelCurrent);
  EXPECT_DOUBLE_EQ(r.background, Series0().noiseValue) << "c² × the baseline variance, c = 1 pA per unit";

  platform::RecordingCanvas canvas(800, 500);
  Child().GetMainView()->OnDraw(canvas);
  // The page of a fit that succeeded must carry neither warning; the block above shows that the
  // second one does appear when it applies.
  for (const std::string& t : canvas.Texts()) {
    EXPECT_EQ(t.find("Not converged"), std::string::npos) << t;
    EXPECT_EQ(t.find("unbounded"), std::string::npos) << t;
  }
  // Without the SD column a row is two numbers with one tab between them. Carriage returns stand
  // between rows and not after the last, so 12 points would give 12 tabs and 11 returns.
  ui.AnswerDialogOk({DialogAction::Check(DiagCopyVarMeanToClipboard::kExportSDId, false)});
  Run(kExport);
  std::string text;
  GetClipboardText(text);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), r.pointCount - 1);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), r.pointCount);
  EXPECT_NE(text.back(), '\r');
}

TEST_F(NoiseCommandsTest, SpectrumAndLorentzianFit) {
  // A point count that is no power of two keeps the dialog open.
  for (const char* points : {"1", "1000", "abc"}) {
    ui.ClearRecords();
    AnswerWholeSeries();
    ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, points)});
    Run(kSpectrum);
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string("[Vud] Number of points used in FFT (must be power of 2): ") +
                                                (points[0] == 'a' ? "Please enter an integer."
                                                                  : "Please enter a power of two from 2 to 524288.")})
        << points;
    EXPECT_EQ(ui.Dialogs().back().result, platform::IDCANCEL) << "still open until cancelled";
  }

  ui.ClearRecords();
  AnswerWholeSeries();
  ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, "64"),
                     DialogAction::Check(DiagSpectrum::kFirstOptionId, false)});
  Run(kSpectrum);
  // Cursors 3 and 4 at 0.3 and 0.4 of 512 points: 52 samples, no segment of 64.
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] not enough points"});

  ui.ClearRecords();
  // With the third and fourth cursors at 0 and 0.999 each record offers about 511 samples, which
  // hold 7 whole segments of 64; eight records give the 56 in the message. Samples left over at
  // the end of a record are not carried into the next.
  Live().Cursor = {0.0, 0.2, 0.0, 0.999, 0.5};
  AnswerWholeSeries();
  // The background box is not touched here, so this run also shows that the dialog remembers it
  // was switched off.
  ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, "64")});
  Run(kSpectrum);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[info] nspec  : 56; nback = 0"}) << "the background still off";
  EXPECT_EQ(Series0().spectrumValue2, 0);

  ui.ClearRecords();
  AnswerWholeSeries();
  ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, "64"),
                     DialogAction::Check(DiagSpectrum::kFirstOptionId, true)});
  // The background covers about 103 samples a record, one segment of 64 each if taken singly.
  // Joined end to end, the eight stretches give about 824 samples and so 12 segments.
  Run(kSpectrum);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[info] nspec  : 56; nback = 12"});
  // A segment of 64 points yields 32 frequencies, half its length.
  EXPECT_EQ(Series0().spectrumCount, 32);
  EXPECT_EQ(Series0().spectrumValue2, 12) << "the background stretches are always joined";
  EXPECT_FALSE(std::filesystem::exists(List()));

  ui.ClearRecords();
  // Each of these answers spoils one thing only. The next message names a different cause, which
  // shows that a refused bin width or frequency range is not kept for the following run.
  ui.AnswerDialogOk({DialogAction::Text(LorentzDiag::kBinWidthId, "0")});
  Run(kLorentz);
  ui.AnswerDialogOk({DialogAction::Text(LorentzDiag::kFirstFreqId, "3000"),
                     DialogAction::Text(LorentzDiag::kLastFreqId, "2000")});
  Run(kLorentz);
  ui.AnswerDialogOk({DialogAction::Check(LorentzDiag::kAutomaticId, false)});
  Run(kLorentz);
  EXPECT_EQ(Series0().spectrumFit.valid, 0) << "refused before anything was fitted";
  EXPECT_EQ(Live().LorentzAutoInit, 0) << "the settings took the box before the checks";
  // The box has to be ticked again, because unlike the refused numbers it was stored before the
  // checks.
  ui.AnswerDialogOk({DialogAction::Check(LorentzDiag::kAutomaticId, true)});
  Run(kLorentz);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"[Sorry] Bin width < = 0", "[Sorry] f1 >= f2",
                                               "[Sorry] initial values must be > 0"}));
  const SpectrumRecord& fit = Series0().spectrumFit;
  EXPECT_EQ(fit.valid, 1);
  EXPECT_GT(fit.pointCount, 2);
  EXPECT_GT(fit.fitParameters[0], 0.0);
  EXPECT_EQ(Live().ViewType, CVudView::kLorentzFit);
  EXPECT_EQ(app.GetMainFrame()->spareSpectrum.valid, 0);
  // The main frame's spare record receives the fitted parameters too, although it is not marked
  // valid.
  EXPECT_EQ(app.GetMainFrame()->spareSpectrum.fitParameters[1], fit.fitParameters[1]);
}

TEST_F(NoiseCommandsTest, ASpectrumWithoutASegmentKeepsTheEarlierOne) {
  Live().Cursor = {0.0, 0.2, 0.0, 0.999, 0.5};
  AnswerWholeSeries();
  ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, "64")});
  Run(kSpectrum);
  ASSERT_EQ(Texts(), std::vector<std::string>{"[info] nspec  : 56; nback = 12"});
  // A full copy of the series, since the reference from Series0() would show the changed values
  // after the second run.
  const Series before = Series0();
  ASSERT_EQ(before.spectrumPresent, 1);
  // The first spectrum marked the document as modified. The flag is cleared so that the refused
  // run can be seen to leave it alone.
  Doc().SetModifiedFlag(false);

  ui.ClearRecords();
  Live().Cursor = {0.0, 0.2, 0.3, 0.4, 0.5};  // 52 samples: no segment of 64
  AnswerWholeSeries();
  ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, "64")});
  Run(kSpectrum);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] not enough points"});
  EXPECT_EQ(Series0().spectrumArray1, before.spectrumArray1);
  EXPECT_EQ(Series0().spectrumParams, before.spectrumParams);
  EXPECT_EQ(Series0().spectrumCount, before.spectrumCount);
  EXPECT_FALSE(Doc().IsModified());
}

// "Write Spectrum On File" writes one row a frequency of the spectrum just
// computed (frequency, density, background density) and no other row.
TEST_F(NoiseCommandsTest, SpectrumFileHoldsTheSpectrumsRowsOnly) {
  Live().Cursor = {0.0, 0.2, 0.0, 0.999, 0.5};
  AnswerWholeSeries();
  ui.AnswerDialogOk({DialogAction::Text(DiagSpectrum::kPointsId, "64"),
                     DialogAction::Check(DiagSpectrum::kFirstOptionId, true),
                     DialogAction::Check(DiagSpectrum::kFirstOptionId + 5, true)});
  const std::string file = dir.File("cell.asc");
  ui.AnswerFile(file);
  Run(kSpectrum);
  ASSERT_EQ(Texts(), std::vector<std::string>{"[info] nspec  : 56; nback = 12"});
  const Series& s = Series0();
  ASSERT_EQ(s.spectrumCount, 32);
  std::istringstream text(TempDir::Read(file));
  std::vector<std::vector<double>> rows;
  // A line of words would parse to an empty row but still be counted, so a heading or blank line
  // breaks the count of 32.
  for (std::string line; std::getline(text, line);) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), 32u);
  // 10 significant digits of frequencies k x 5000 Hz / 32 and of the
  // densities S c² dt (c = 1 pA a unit, dt = 0.1 ms).
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // The first row is at 156.25 Hz, not at 0, and the last at 5000 Hz, half the sampling rate.
    // Ten significant digits round by at most 5e-10 of the value, which fits within the tolerance
    // of 1e-9.
    ASSERT_EQ(rows[k].size(), 3u) << "row " << k;
    EXPECT_NEAR(rows[k][0], (k + 1) * 5000.0 / 32, 1e-9 * (k + 1) * 5000.0 / 32) << "row " << k;
    EXPECT_NEAR(rows[k][1], s.spectrumArray1[k] * 1e-4, 1e-9 * s.spectrumArray1[k] * 1e-4) << "row " << k;
    EXPECT_NEAR(rows[k][2], s.spectrumArray2[k] * 1e-4, 1e-9 * s.spectrumArray2[k] * 1e-4) << "row " << k;
  }
}

TEST_F(NoiseCommandsTest, LagCurvesGoToTheTraceClipboard) {
  AnswerWholeSeries();
  ui.AnswerMessage(platform::IDNO);  // whole traces
  Run(kAutocorr);
  // This reference stays good for the later command, which replaces the clipboard's contents: the
  // count falls from 8 to 2 and does not grow to 10.
  const Recording& clip = app.GetMainFrame()->traceClipboard.recording;
  ASSERT_EQ(clip.GetEntryCount(), kRecords);
  EXPECT_EQ(clip.GetEntry(0).GetNumPoints(0), kPoints / 2);
  EXPECT_EQ(app.GetMainFrame()->traceClipboard.pasteReminder, 1);

  AnswerWholeSeries();
  ui.AnswerMessage(platform::IDNO);  // Do NOT take all records?
  ui.AnswerDialogOk();               // first index
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "2")});
  ui.AnswerDialogOk();
  Run(kAutocov);
  ASSERT_EQ(clip.GetEntryCount(), 2);
  // Both cursor samples belong to the stretch, hence the + 1. The curve has as many points as the
  // stretch has samples, whereas whole traces gave half their length.
  const int c3 = Doc().PositionToIndex(0, 0, Live().Cursor[2]);
  const int c4 = Doc().PositionToIndex(0, 0, Live().Cursor[3]);
  EXPECT_EQ(clip.GetEntry(0).GetNumPoints(0), c4 - c3 + 1);

  ui.ClearRecords();
  AnswerWholeSeries();
  // The question is put the other way round from the one in the noise command: Yes asks for a
  // selection. No list file has been written in this test, so the command has none to read.
  ui.AnswerMessage(platform::IDYES);  // Do NOT take all records?
  Run(kAutocovDiff);
  EXPECT_EQ(Texts().back(), "[Sorry] No old selection found");
}

TEST_F(NoiseCommandsTest, VarianceAsTraceAndHelp) {
  Run(kCopyVariance);
  EXPECT_EQ(app.GetMainFrame()->traceClipboard.pasteReminder, 0) << "no noise results: nothing copied";
  NoiseOfAll();
  // The series selected in the tree.
  Tree& tree = *Child().GetTreeView();
  platform::RecordingCanvas canvas;
  tree.OnPaint(canvas);
  platform::TreeControl& control = *tree.GetTreeCtrl();
  control.SelectItem(control.GetChildItem(control.GetRootItem()));
  Run(kCopyVariance);
  const Recording& clip = app.GetMainFrame()->traceClipboard.recording;
  ASSERT_EQ(clip.GetEntryCount(), 1);
  // The clipboard trace holds integers with a scale, so the variance comes back rounded; the
  // tolerance of one part in a thousand allows for that.
  const double scale = clip.GetSeriesScale(0, 0);
  for (int j : {100, 400}) {
    // The factor 1e-24 is the square of 1e-12 A per unit, since a variance scales with the square
    // of the current.
    const double variance = Series0().noiseArrays[kVariance][static_cast<std::size_t>(j)] * 1e-24;
    EXPECT_NEAR(clip.GetEntry(0).GetData(0)[j] * scale, variance, 1e-3 * variance + 1e-30) << j;
  }
  ui.ClearRecords();
  Run(kCursorsHelp);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Cursors in Autocov");
}

}  // namespace
