// The filtered exponential fit as the user runs it (Filtered Exp on the
// entry selected in the tree, with its two questions) on a recording as it
// opens, and what the fit commands leave of the trace pane's summary.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/util/BinaryFile.h"
#include "formats/Dispatch.h"
#include "shell/EditingFrameFixture.h"
#include "shell/fitting/ExpFitCommands.h"
#include "shell/fitting/UserFitCommands.h"
#include "support/TestData.h"

namespace {

class FilteredFitDocTest : public ::testing::Test, public EditingFrame {
 protected:
  // Cursor c on sample `index` of traces of `points` samples (zoom off).
  void PutCursor(int c, int index, int points) {
    Live().Cursor[static_cast<std::size_t>(c)] = (index + 0.5) / (points - 1);
  }
  // Filtered Exp at `hz`, the start values not from the parameter array.
  void FilteredExp(const std::string& hz) {
    Answer(hz);                          // "frequency"
    ui.AnswerMessage(platform::IDNO);    // "Use array for start values"
    ASSERT_TRUE(Command(user_fit_command::kFilteredExp));
  }
  // The sum of squares of the last fit in pA^2.
  double SquaresPA() const {
    const double scale = doc.recording.GetSeriesScale(0, 0);
    return doc.lastFitError * scale * scale * 1e24;
  }
  const std::string& Note() const { return doc.recording.GetFitCurve(0).warning; }
  // A recording of the shared test data as it opens (by default
  // abf1/05210017_vc_abf1.abf), `entry` selected; its samples per trace, 0
  // where it cannot be read.
  int OpenRecording(const char* relative = "abf1/05210017_vc_abf1.abf", int entry = 0) {
    const std::string path = TestDataPath(relative);
    BinaryFile file;
    Recording r;
    if (!file.Open(path, BinaryFile::Mode::Read) || !ReadRecordingFile(file, path, VudSettings(), r).ok) return 0;
    Open(std::move(r));
    SelectEntry(entry);
    return doc.recording.GetEntry(entry).GetNumPoints(0);
  }
  // The red, red, green, green and blue cursors on these samples.
  void PutCursors(const std::array<int, 5>& samples, int points) {
    for (int c = 0; c < 5; ++c) PutCursor(c, samples[static_cast<std::size_t>(c)], points);
  }
  // Filtered Exp of `components` at `hz` on `entry` of a shared recording
  // as it opens, the five cursors on these samples; false where the
  // recording cannot be read.
  bool FitEntry(const char* relative, int entry, const std::array<int, 5>& cursors, int components,
                const std::string& hz) {
    const int points = OpenRecording(relative, entry);
    if (points <= 0) return false;
    PutCursors(cursors, points);
    Live().NumberOfComponents = components;
    FilteredExp(hz);
    return true;
  }
  // The last fit's sum of squares (raw units) lies from 1e-6 below the
  // reference to `above` (relative) over it.
  void ExpectAtReference(double reference, double above) const {
    EXPECT_GT(doc.lastFitError, reference * (1 - 1e-6));
    EXPECT_LT(doc.lastFitError, reference * (1 + above));
  }
};

// A case's test name: its file and entry, in letters, digits and '_'.
template <class Case>
std::string RecordingCaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = std::string(info.param.file) + "_entry" + std::to_string(info.param.entry);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

}  // namespace

// 05210017_vc_abf1.abf as it opens (red cursors on samples 5999 and 11999,
// the blue one on 14999), the green cursors moved onto the capacitive
// transient at 2043 and 4000, two components at 2 kHz. The window starts at
// the left green cursor (the red ones lie after it), and the start of the
// response may lie anywhere in it. The fit used to take 45 s and end at
// 41,604 pA^2 (tau 0.108 and 2.042 ms), with a step from the baseline
// ahead of the window's first sample, and said nothing of the cursors.
TEST_F(FilteredFitDocTest, RecordingAsItOpensWithTheGreenCursorsOnATransient) {
  VUD_REQUIRE_TESTDATA("abf1/05210017_vc_abf1.abf");
  const int points = OpenRecording();
  ASSERT_EQ(points, 60000);
  PutCursor(2, 2043, points);
  PutCursor(3, 4000, points);
  Live().NumberOfComponents = 2;
  FilteredExp("2000");
  // numpy/scipy (variable projection from a grid of time constants at every
  // start; the baseline the mean of samples 5999..11999, the Gaussian of
  // sigma 0.1325 / fc, the model's first value held ahead of the window):
  // 19,747.12 pA^2 with the start on the window's first sample, tau 0.32524
  // and 2.7244 ms.
  EXPECT_NEAR(SquaresPA(), 19747.12, 1e-3 * 19747.12);
  const EntryResults& results = doc.recording.GetResults(0);
  EXPECT_NEAR(results[14] * 1e3, 0.32524, 1e-3 * 0.32524);
  EXPECT_NEAR(results[15] * 1e3, 2.7244, 1e-3 * 2.7244);
  EXPECT_EQ(Note(),
            "Baseline -1.35876e-010 A: the mean between the red cursors. Start of the response 102.15 ms, sought "
            "from 102.15 ms to 200 ms (the left green cursor, moved at most as far as the blue cursor lies from it). "
            "That range reached beyond the fit window and ends at its edge.");
  const double free = SquaresPA();

  // The blue cursor on the left green one pins the start: the same optimum.
  PutCursor(4, 2043, points);
  FilteredExp("2000");
  EXPECT_NEAR(SquaresPA(), free, 1e-9 * free);
  EXPECT_EQ(Note(),
            "Baseline -1.35876e-010 A: the mean between the red cursors. Start of the response 102.15 ms (the left "
            "green cursor; the blue cursor lies on it).");
}

// Other placements a lab leaves on the same recording: fewer or more
// components, a higher corner, and the transient at the start of the step
// with the red cursors on the baseline before it (the window then starts at
// the left red cursor and the start is sought 10 samples either side of the
// left green one). Each ends at the optimum of the command's own model,
// reached independently by tests/data/expfits/filtered_recording_reference.py
// (a grid of time constants at every allowed start, variable projection,
// scipy least_squares polish).
TEST_F(FilteredFitDocTest, OtherCursorPlacementsReachTheOptimum) {
  VUD_REQUIRE_TESTDATA("abf1/05210017_vc_abf1.abf");
  const int points = OpenRecording();
  ASSERT_EQ(points, 60000);
  const struct {
    int red[2], green[2], blue, components;
    const char* hz;
    double squaresPA;       // the reference's sum of squares
    const char* start;      // where the response starts (sample x 0.05 ms)
    double tausMs[3];       // fastest first
  } cases[] = {
      {{5999, 11999}, {2043, 4000}, 14999, 1, "2000", 108107.8533, "102.15 ms", {1.26081}},
      {{5999, 11999}, {2043, 4000}, 14999, 3, "2000", 13457.92660, "102.15 ms", {0.209333, 1.55219, 8.29674}},
      {{5999, 11999}, {2043, 4000}, 14999, 2, "5000", 18814.70928, "102.15 ms", {0.348407, 2.78776}},
      {{100, 1000}, {1045, 2030}, 1035, 2, "2000", 20409.84663, "52.05 ms", {0.266646, 2.33243}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.components) + " components at " + c.hz + " Hz, green " + std::to_string(c.green[0]));
    PutCursors({c.red[0], c.red[1], c.green[0], c.green[1], c.blue}, points);
    Live().NumberOfComponents = c.components;
    FilteredExp(c.hz);
    EXPECT_GT(SquaresPA(), c.squaresPA * (1 - 1e-6));
    EXPECT_LT(SquaresPA(), c.squaresPA * (1 + 1e-3));
    const EntryResults& results = doc.recording.GetResults(0);
    for (int i = 0; i < c.components; ++i) EXPECT_NEAR(results[14 + i] * 1e3, c.tausMs[i], 2e-3 * c.tausMs[i]);
    EXPECT_NE(Note().find(std::string("Start of the response ") + c.start), std::string::npos) << Note();
    EXPECT_EQ(Note().find("Not converged"), std::string::npos) << Note();
  }
}

// Three components at 10 kHz on the capacitive transient of a model cell
// (model_vc_step.abf entry 4, 20 kHz; red cursors on the baseline before
// the step, the blue one 5 samples after the left green one). The optimum
// has two time constants met at 1.083 samples, (a + b t) exp(-t/tau): the
// steps stopped along the valley towards them with the pair 30 % apart,
// 0.68 % above, "Not converged: stopped at the iteration limit (1000)". The
// reference: tools' filtered model by numpy/scipy (a grid of time constants
// at every allowed start, least_squares polish, also from the fit's rates):
// 4.386642891890663e15 in raw units squared, start 158, tau 1.08294,
// 1.08302 and 6.61237 samples.
TEST_F(FilteredFitDocTest, TimeConstantsThatMeetAreTriedMet) {
  VUD_REQUIRE_TESTDATA("abf2/model_vc_step.abf");
  ASSERT_TRUE(FitEntry("abf2/model_vc_step.abf", 3, {0, 150, 159, 3000, 164}, 3, "10000"));
  ExpectAtReference(4.386642891890663e15, 1e-5);
  const EntryResults& results = doc.recording.GetResults(3);
  const double sample = 0.05;  // ms
  EXPECT_NEAR(results[14] * 1e3, 1.0830 * sample, 0.01 * 1.0830 * sample);
  EXPECT_NEAR(results[15] * 1e3, 1.0830 * sample, 0.01 * 1.0830 * sample);
  EXPECT_NEAR(results[16] * 1e3, 6.61237 * sample, 1e-3 * 6.61237 * sample);
  const std::string& note = doc.recording.GetFitCurve(3).warning;
  EXPECT_EQ(note.find("Not converged"), std::string::npos) << note;
  // Two components fit 1.854 times worse (the reference's optimum of two:
  // 8.1329218e15, by the same script), so the note does not send the user
  // to them.
  EXPECT_EQ(note.rfind("tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel: the optimum here "
                       "holds two equal time constants (a term t exp(-t/tau)); a fit of 2 components leaves 1.85 "
                       "times this sum of squares; Baseline ",
                       0),
            0u)
      << note;
}

// Three components at 2 kHz on the tail after a step of a model cell
// (model_vc_step.abf entry 5, 20 kHz; red cursors on the baseline during
// the step, green on 4158 and 7000, blue 4 samples on). The optimum starts
// two samples before the best start of one and of two components, with two
// time constants met at 0.67 samples, a shape no combination of the scan's
// grid comes near: the fit settled beside it in a basin 3.3 % higher (two
// met at 1.8 samples) and said "the data hold no more than 2 components
// here". The reference: the command's model by numpy/scipy
// (tools/vud-fitaudit/filtered.py, a grid of time constants at every
// allowed start, least_squares in the logarithms of the rates):
// 6.2688138e15 in raw units squared at start 2158 of the window, tau
// 0.6685, 0.6686 and 6.904 samples. The fit now also starts from the two
// components' optimum with a third time constant beside it, where it ended
// 0.3 % above with a decay on the first point; that decay is also tried as
// a pair met with the other below a sample, which reaches the optimum. The
// same on the tail of a step of another recording (18702001-step.abf entry
// 0, green on 4316 and 6000, blue 5 samples on): it ended 0.56 % above at a
// decay on the first point, saying what that component means at the
// optimum. Its reference by the same script: 7.0235741e15, tau 0.6754,
// 0.6755 and 6.636 samples. The met pair is taken towards its limit in
// rounds while each lowers the value by more than 1e-9 of it: while a
// round had to gain 1e-6, the first tail stopped 1.1e-6 above.
class FilteredBuiltFitTest : public FilteredFitDocTest, public ::testing::WithParamInterface<int> {};

TEST_P(FilteredBuiltFitTest, StartsAreBuiltOnTheOptimumOfOneComponentFewer) {
  const struct {
    const char* file;
    int entry;
    std::array<int, 5> cursors;
    double reference;
  } cases[] = {
      {"abf2/model_vc_step.abf", 5, {2000, 4100, 4158, 7000, 4162}, 6.2688138e15},
      {"abf2/18702001-step.abf", 0, {2000, 4300, 4316, 6000, 4321}, 7.0235741e15},
  };
  const auto& c = cases[GetParam()];
  VUD_REQUIRE_TESTDATA(c.file);
  ASSERT_TRUE(FitEntry(c.file, c.entry, c.cursors, 3, "2000"));
  ExpectAtReference(c.reference, 1e-6);
  const std::string& note = doc.recording.GetFitCurve(c.entry).warning;
  EXPECT_NE(note.find("tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel: the optimum here "
                      "holds two equal time constants (a term t exp(-t/tau))"),
            std::string::npos)
      << note;
  EXPECT_EQ(note.find("the data hold no more than"), std::string::npos) << note;
  EXPECT_EQ(note.find("Not converged"), std::string::npos) << note;
}

INSTANTIATE_TEST_SUITE_P(Tails, FilteredBuiltFitTest, ::testing::Values(0, 1));

// Two components whose optimum holds them met: an event of a HEKA entry
// (loadheka_1.dat entry 3, 20 kHz) and a step of a myokit recording
// (myokit_abf-v2.abf entry 25). In the flat valley towards the met pair the
// Gauss-Newton step promises a fall of about 1e-6 of the value that the
// step, tried, turns into a rise, and the fits said "Not converged: no
// further descent" at their optimum. The references: the command's model
// by numpy/scipy (tools/vud-fitaudit/filtered.py, a grid of time constants
// at every allowed start, least_squares in the logarithms of the rates),
// unrounded: 3573474.162 (tau 20.74 and 20.74 samples) and 2.9702272e16
// (1.608 and 1.608). One component
// fits 2.858 and 2.238 times worse (the same script's optimum of one:
// 10213228 and 6.6460434e16): the note says so, and not that the data hold
// one.
struct MetCase {
  const char* file;
  int entry;
  std::array<int, 5> cursors;
  const char* hz;
  double reference, above;
  const char* fewerTimes;
};

class FilteredMetFitTest : public FilteredFitDocTest, public ::testing::WithParamInterface<MetCase> {};

TEST_P(FilteredMetFitTest, MetTimeConstantsAtTheOptimumAreJudgedThere) {
  const MetCase& c = GetParam();
  VUD_REQUIRE_TESTDATA(c.file);
  ASSERT_TRUE(FitEntry(c.file, c.entry, c.cursors, 2, c.hz));
  ExpectAtReference(c.reference, c.above);
  const std::string& note = doc.recording.GetFitCurve(c.entry).warning;
  EXPECT_EQ(note.rfind("tau 1 and tau 2 are within 1 % of each other and their amplitudes cancel: the optimum here "
                       "holds two equal time constants (a term t exp(-t/tau)); a fit of 1 component leaves " +
                           std::string(c.fewerTimes) + " times this sum of squares; Baseline ",
                       0),
            0u)
      << note;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, FilteredMetFitTest,
    ::testing::Values(
        MetCase{"heka_dat/loadheka_1.dat", 3, {4000, 5300, 5385, 5900, 5396}, "2000", 3573474.162, 1e-6, "2.86"},
        MetCase{"abf2/myokit_abf-v2.abf", 25, {0, 7, 8, 507, 11}, "5000", 2.9702272e16, 1e-5, "2.24"}),
    RecordingCaseName<MetCase>);

// Two components at 2 kHz on an event of a HEKA entry (loadheka_1.dat entry
// 2, 20 kHz): red cursors on the baseline before it, green on 5390 and 5900,
// the blue one on the event's peak. The optimum's time constants lie 40 %
// apart at the bottom of a narrow valley, where the damping of the settling
// steps grew until they stopped: the fit ended at tau 16.57 and 23.88
// samples with "Not converged: stopped at the iteration limit (1000)". The
// reference: the command's model (the baseline level the mean between the
// red cursors, -37.41 units) by numpy/scipy (tools/vud-fitaudit/filtered.py:
// a grid of time constants at every allowed start, least_squares polish):
// 11607170.4307 in raw units squared, start 1382 of the window, tau 16.95955
// and 23.48619 samples.
TEST_F(FilteredFitDocTest, ANarrowValleyIsFollowedToItsBottom) {
  VUD_REQUIRE_TESTDATA("heka_dat/loadheka_1.dat");
  ASSERT_TRUE(FitEntry("heka_dat/loadheka_1.dat", 2, {4000, 5300, 5390, 5900, 5398}, 2, "2000"));
  ASSERT_EQ(doc.recording.GetEntry(2).GetNumPoints(0), 7900);
  ExpectAtReference(11607170.4307, 1e-6);
  const EntryResults& results = doc.recording.GetResults(2);
  const double sample = 0.05;  // ms
  EXPECT_NEAR(results[14] * 1e3, 16.95955 * sample, 1e-3 * 16.95955 * sample);
  EXPECT_NEAR(results[15] * 1e3, 23.48619 * sample, 1e-3 * 23.48619 * sample);
  const std::string& note = doc.recording.GetFitCurve(2).warning;
  EXPECT_EQ(note.find("Not converged"), std::string::npos) << note;
}

// Fits that stopped in a flat valley within 1e-6 of the optimum and said
// "Not converged: no further descent". Three components at 5 kHz on an
// event of f1_saved.abf (red cursors on 36000 and 37500, green on 37700
// and 38700, blue on 37710): the slowest time constant runs out towards a
// slope, a valley with no bottom at a rate above 0 along which the steps
// crawl; the fit stopped 2.2e-7 above and now takes the rate down the
// valley. Four components at 2 kHz on a step of File_axon_5.abf (entry 1;
// red on 8000 and 11900, green on 11998 and 13500, blue on 12001), 1.5e-7
// above: one decay vanishes on the first point, so the value does not
// depend on its rate, and the finite differences that judge the valley
// refused every point holding it. The references: the command's model by
// numpy/scipy (tools/vud-fitaudit/filtered.py, a grid of time constants at
// every allowed start, least_squares polish, also from the fit's own
// rates), in raw units squared: 2.68117220856e15 (tau 12.30, 56.62 and
// 1.8e13 samples) and 9.94387191733e16 (tau 9.6e-7, 0.051, 78.94 and
// 1058.8 samples).
// Four components at the same reference's optimum that said "Not
// converged: no further descent", where neither linearised model holds
// (two time constants a part in a thousand apart beside a decay below a
// sample): the AxoGraph example's first trace, green cursors on 401 and
// 999 at 5 kHz, 2471114246.26 (tau 6.2e-4, 0.09799, 0.09818 and 80.19
// samples), and a step of 2018_12_09_pCLAMP11_0001.abf, green on 595 and
// 880 at 10 kHz, 1.15145684365e18 (tau 0.4026, 7.4437, 7.4586 and 1e9).
struct ValleyCase {
  const char* file;
  int entry;
  std::array<int, 5> cursors;
  int components;
  const char* hz;
  double reference;
};

class FilteredValleyEndTest : public FilteredFitDocTest, public ::testing::WithParamInterface<ValleyCase> {};

TEST_P(FilteredValleyEndTest, ConvergesWithinItsToleranceOfTheOptimum) {
  const ValleyCase& c = GetParam();
  VUD_REQUIRE_TESTDATA(c.file);
  ASSERT_TRUE(FitEntry(c.file, c.entry, c.cursors, c.components, c.hz));
  ExpectAtReference(c.reference, 1e-6);
  const std::string& note = doc.recording.GetFitCurve(c.entry).warning;
  EXPECT_EQ(note.find("Not converged"), std::string::npos) << note;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, FilteredValleyEndTest,
    ::testing::Values(
        ValleyCase{"abf1/f1_saved.abf", 0, {36000, 37500, 37700, 38700, 37710}, 3, "5000", 2.68117220856e15},
        ValleyCase{"abf2/File_axon_5.abf", 1, {8000, 11900, 11998, 13500, 12001}, 4, "2000", 9.94387191733e16},
        ValleyCase{"axograph/AxoGraph_X_File.axgx", 0, {0, 15, 401, 999, 405}, 4, "5000", 2471114246.26},
        ValleyCase{"abf2/2018_12_09_pCLAMP11_0001.abf", 0, {100, 180, 595, 880, 598}, 4, "10000", 1.15145684365e18}),
    RecordingCaseName<ValleyCase>);

// Optima the fit reaches only from starts that others can crowd out of its
// search; both fail where the search drops them. Three components at 800 Hz
// on a step of 2018_12_09_pCLAMP11_0001.abf (entry 8, 10 kHz; red cursors on
// 600 and 1020, green on 1031 and 1900, blue on 1034): the optimum holds two
// time constants met at 1768 samples beside one of 10.35, reached from the
// best start of the fit of two's own search with a third time constant
// beside it. Built only on that fit's optimum (a decay below a sample), the
// fit ended 6.2e-4 above, "converged", with tau 2.4e-5, 11.96 and 142.2
// samples (the build before last, 3.6e-5 above with "Not converged"). Four
// components at 2 kHz on a tail of 18425108.abf (entry 0, 25 kHz; red on
// 29310 and 29395, green on 29400 and 31299, blue on 29403): the optimum
// holds four time constants within 1 % of each other (about 25.9 samples),
// reached from the plain fit of the samples after the filter's rise, whose
// rates meet, parted 1 % apart. With those rates equal the start had no
// amplitudes worth settling, and the fit ended 3.3 % above with three equal
// time constants beside one of 143 samples, saying that the optimum holds
// them (on the window to 99999, 2.0 % above). The references: the command's
// model by numpy/scipy (tests/data/fitting/filtered_kept_starts_reference.py:
// a grid of time constants at every allowed start, with two or all of them
// met, polished in the logarithms of the rates): 3.18088820763e17 (tau
// 10.3544, 1768.01 and 1768.14 samples) and 1.85688636903e19 (tau 25.73,
// 25.83, 25.94 and 26.05). Where four rates meet, the amplitudes cancel and
// scipy's polish stops a few parts in a million short of the valley's
// bottom (the fit ends 2.2e-6 below it); either way within 1e-5.
using KeptStartCase = ValleyCase;

class FilteredKeptStartTest : public FilteredFitDocTest, public ::testing::WithParamInterface<KeptStartCase> {};

TEST_P(FilteredKeptStartTest, EndsWithinItsToleranceOfTheOptimumOrSaysNotConverged) {
  const KeptStartCase& c = GetParam();
  VUD_REQUIRE_TESTDATA(c.file);
  ASSERT_TRUE(FitEntry(c.file, c.entry, c.cursors, c.components, c.hz));
  const std::string& note = doc.recording.GetFitCurve(c.entry).warning;
  const double off = doc.lastFitError / c.reference - 1.0;
  EXPECT_TRUE(std::fabs(off) <= 1e-5 || note.find("Not converged") != std::string::npos) << off << ": " << note;
  // A note speaks of the optimum only at the point the search reached.
  if (note.find("the optimum") != std::string::npos) EXPECT_LE(std::fabs(off), 1e-5) << note;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, FilteredKeptStartTest,
    ::testing::Values(
        KeptStartCase{"abf2/2018_12_09_pCLAMP11_0001.abf", 8, {600, 1020, 1031, 1900, 1034}, 3, "800", 3.18088820763e17},
        KeptStartCase{"abf2/18425108.abf", 0, {29310, 29395, 29400, 31299, 29403}, 4, "2000", 1.85688636903e19}),
    RecordingCaseName<KeptStartCase>);

// Two components at 2 kHz on a step of a myokit test recording
// (myokit_abf-v2.abf entry 5, 20 kHz; red cursors on the 9 samples before
// the step): the optimum holds a decay on the first point and one of 0.046
// samples, both below a sample. Stepped in the rate, such a decay crawls
// (its model moves by the rate's logarithm): the fit stopped at tau 0.17
// samples, 1.3e-3 above the optimum, and later at a decay run out on the
// first point beside one of 0.128, 6.6e-5 above, "Not converged". It now
// also tries the run-out decay as a pair met with the other and ends in
// that basin (two met at 0.0777 samples), 1.4e-6 above the optimum. The
// reference: the command's model by numpy/scipy
// (tests/data/expfits/filtered_recording_reference.py's Model on the
// window the fit sees, polished by least_squares in the logarithms of the
// rates from the scan's best): 1.7090897624e16 in raw units squared at the
// start 10.
TEST_F(FilteredFitDocTest, DecaysBelowASampleAreSteppedInTheirLogarithm) {
  VUD_REQUIRE_TESTDATA("abf2/myokit_abf-v2.abf");
  ASSERT_TRUE(FitEntry("abf2/myokit_abf-v2.abf", 5, {0, 8, 10, 507, 12}, 2, "2000"));
  ExpectAtReference(1.7090897624e16, 2e-6);
  const EntryResults& results = doc.recording.GetResults(5);
  const double sample = 0.05;  // ms
  EXPECT_LT(results[14] * 1e3, sample);
  EXPECT_LT(results[15] * 1e3, sample);
}

// Reading an entry's samples for a fit keeps the trace pane's min/max
// summary of them. The fits used to drop it (also with a leak trace added
// to the samples), and the pane then rebuilt it from every sample after
// the command: about a second for 10^8 samples.
TEST_F(FilteredFitDocTest, FitsKeepTheSummaryOfTheirEntry) {
  const int points = 3000;
  std::vector<std::int32_t> samples(points), leak(points, 5);
  for (int i = 0; i < points; ++i)
    samples[static_cast<std::size_t>(i)] =
        i < 1000 ? -500 : static_cast<std::int32_t>(800 + 5000 * std::exp(-(i - 1000) / 40.0));
  Recording r;
  r.AllocTables(1, 1);
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = 1;
  series.SampleTime = 1e-4;
  series.Gain = 1e-12;
  r.GetEntry(0).SetChannelData(0, samples);
  r.GetEntry(0).SetChannelScale(0, 1e-12);
  r.GetEntry(0).SetChannelLeak(0, leak);
  Open(std::move(r));
  SelectEntry(0);
  PutCursors({100, 900, 1000, 2500, 1003}, points);
  Live().NumberOfComponents = 1;
  const Recording& rec = doc.recording;
  for (int leakSubtract : {1, 0}) {
    Live().LeakSubtract = leakSubtract;
    const SampleSummary& summary = rec.GetEntry(0).ChannelSummary(0);
    // A copy shares the summary, so a dropped one cannot come back at the
    // same address.
    const Entry copy = rec.GetEntry(0);
    ASSERT_TRUE(Command(exp_fit_command::kFitExponential));
    EXPECT_EQ(rec.GetFitCurve(0).present, 1);
    EXPECT_EQ(&rec.GetEntry(0).ChannelSummary(0), &summary) << "Fit Exponential, leak subtraction " << leakSubtract;
    FilteredExp("1000");
    EXPECT_EQ(&rec.GetEntry(0).ChannelSummary(0), &summary) << "Filtered Exp, leak subtraction " << leakSubtract;
    EXPECT_EQ(&copy.ChannelSummary(0), &summary);
  }
}

// STOP inside the fit of fewer components that Filtered Exp of 3 runs
// first: the results and A[] hold the components that fit had, and none (0)
// for the others. The silent component the fit of more adds to it (rate
// 1/N, amplitude 0) used to be stored as a time constant of the window's
// length with amplitude 0, noted as two time constants within 1 %, and a
// later fit from the array started from it.
TEST_F(FilteredFitDocTest, AStopInsideTheFitOfFewerStoresItsRealComponentsOnly) {
  const int points = 2000;
  std::vector<std::int32_t> samples(points);
  for (int i = 0; i < points; ++i)
    samples[static_cast<std::size_t>(i)] =
        i < 500 ? -500
                : static_cast<std::int32_t>(100 + 3000 * std::exp(-(i - 500) / 30.0) + 1500 * std::exp(-(i - 500) / 300.0) +
                                            (i * 7919 % 41) - 20);
  Recording r;
  r.AllocTables(1, 1);
  Series& series = r.GetSeries(0);
  series.firstEntry = 0;
  series.entryCount = 1;
  series.SampleTime = 1e-4;
  series.Gain = 1e-12;
  r.GetEntry(0).SetChannelData(0, samples);
  r.GetEntry(0).SetChannelScale(0, 1e-12);
  Open(std::move(r));
  SelectEntry(0);
  PutCursors({100, 400, 500, 1999, 503}, points);
  Live().NumberOfComponents = 3;
  Live().ShowStopButton = 1;
  for (int i = 0; i < 10; ++i) Live().A[static_cast<std::size_t>(i)] = 7.0;
  // Early in the command: inside the fit of 1 that the fit of 2 runs first.
  ui.PressStopAtPoll(3);
  FilteredExp("1000");
  const std::string& note = Note();
  EXPECT_EQ(note.rfind("Not converged: stopped by the user", 0), 0u) << note;
  EXPECT_NE(note.find("stopped while it fitted 1 component"), std::string::npos) << note;
  EXPECT_EQ(note.find("within 1 %"), std::string::npos) << note;
  const EntryResults& results = doc.recording.GetResults(0);
  const auto& a = Live().A;
  EXPECT_GT(results[14], 0.0);
  EXPECT_GT(a[4], 0.0);
  EXPECT_NE(a[3], 0.0);
  for (int j = 1; j < 3; ++j) {
    EXPECT_EQ(results[static_cast<std::size_t>(14 + j)], 0.0) << j;
    EXPECT_EQ(a[static_cast<std::size_t>(3 + 2 * j)], 0.0) << j;
    EXPECT_EQ(a[static_cast<std::size_t>(4 + 2 * j)], 0.0) << j;
  }
}
