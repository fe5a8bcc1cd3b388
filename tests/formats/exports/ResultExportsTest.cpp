// The exports of results and analysis records: the results lines, the
// means, the variance-mean, spectrum and Lorentzian-fit records, envelope
// ramps, fit curves, the ramp segment and the series-fit points, on small
// records the tests fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "ExportFixture.h"
#include "core/recording/SeriesFitRecord.h"
#include "core/settings/VudSettings.h"
#include "formats/exports/AnalysisExports.h"
#include "formats/exports/RampExports.h"
#include "formats/exports/ResultTables.h"

namespace {

using namespace exports_test;

class ResultExportsTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Passed to the writers that are expected to run to their end.
  StopPoll never;

  // The bytes `write` puts into a file (the file rows' layout).
  std::string FileRows(const std::function<ExportEnd(TextTarget&, StopPoll&)>& write) {
    // WriteToBytes expects a kept result, so a writer that refuses fails the test here and cannot
    // pass through this helper. Repeated calls in one test reuse rows.txt, each export replacing
    // the one before.
    return WriteToBytes(dir.File("rows.txt"), [&](ExportFile& file) {
      TextTarget out(file);
      return write(out, never);
    });
  }
};

// Counts matches that do not overlap, since the search resumes behind each one: four spaces hold
// two double spaces. The searched text must not be empty, because the position would then never
// advance.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// --- results lines ---

TEST_F(ResultExportsTest, ResultsFileLines) {
  Recording r = MakeSeries({{5}});
  EntryResults& results = r.GetResults(0);
  // Slot 0 is the x value that opens each line, slot 1 the mean, and the coefficients start at
  // slot 44. Slot 47 is filled although no case below selects it, so that reading one slot too
  // many would show in the line.
  results[0] = -80.0;
  results[1] = 1.5e-9;
  results[44] = 0.1;
  results[45] = 0.2;
  results[46] = 0.3;
  results[47] = 0.4;
  struct Case {
    const char* what;
    // Points to the switch a case turns on; null leaves the settings at their defaults, which
    // already show the mean.
    int VudSettings::*on;
    int components;
    const char* line;
  };
  // The coefficients run from 0 up to and including the number of components, so 2 components give
  // slots 44 to 46 and 0 components still give slot 44. The steady state takes slot 44 alone,
  // whatever the number of components. One space follows x, two follow each later value, and
  // exponents have three digits.
  const Case cases[] = {
      {"only the mean", nullptr, 1, "-80. 1.5e-009  \r\n"},
      {"coefficients 0..2", &VudSettings::ShowCoefficients, 2, "-80. 1.5e-009  0.1  0.2  0.3  \r\n"},
      {"coefficient 0 alone", &VudSettings::ShowCoefficients, 0, "-80. 1.5e-009  0.1  \r\n"},
      {"steady state", &VudSettings::ShowSteadyState, 2, "-80. 1.5e-009  0.1  \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VudSettings settings;
    settings.NumberOfComponents = c.components;
    if (c.on) settings.*c.on = 1;
    EXPECT_EQ(ResultsFileLine(r, 0, settings), c.line);
  }
  VudSettings nothing;
  nothing.ShowMean = 0;
  EXPECT_EQ(ResultsFileLine(r, 0, nothing), "-80. \r\n") << "x alone";
  // The page line separates its values with a tab and has no blanks before the line end, unlike
  // the file line.
  EXPECT_EQ(ResultsPageLine(r, 0, VudSettings()), "-80.\t1.5e-009\r\n");
}

// The stored count comes with the record and may be any 16-bit number, so it has to be limited
// before it is used to index the slots. From slot 44 there is room for 81 values, up to slot 124.
TEST_F(ResultExportsTest, StoredParameterCountStaysInsideTheBlock) {
  Recording r = MakeSeries({{5}});
  EntryResults& results = r.GetResults(0);
  // Each slot holds its own index, so a printed value tells which slot it was read from.
  for (int i = 44; i < EntryResults::kSlotCount; ++i) results[i] = i;
  VudSettings settings;
  settings.ShowMean = 0;
  settings.ShowParamsArray = 1;
  struct Case {
    std::int16_t count;
    std::size_t values;
  };
  for (const Case& c : {Case{3, 3}, Case{81, 81}, Case{82, 81}, Case{32767, 81}, Case{0, 0}, Case{-7, 0}}) {
    SCOPED_TRACE(c.count);
    results.parameterCount = c.count;
    EXPECT_EQ(StoredParameterCount(results), static_cast<int>(c.values));
    const std::string line = ResultsFileLine(r, 0, settings);
    // Two spaces follow each value but only one follows x, so the double spaces number the values
    // written.
    EXPECT_EQ(Count(line, "  "), c.values);
    if (c.values == 81) EXPECT_NE(line.find(" 124.  \r\n"), std::string::npos) << "the last slot ends the line";
    EXPECT_EQ(ResultColumnValues(r, 0, settings, ResultColumnSet::Page).size(), c.values);
  }
}

// The last argument turns the decimal dot into a comma. Line breaks stand between the means only,
// with none after the last, and the range includes both its ends, so 1 to 1 gives a single mean.
TEST_F(ResultExportsTest, MeansWithDotOrComma) {
  Recording r = MakeSeries({{5, 5}});
  r.GetResults(0)[1] = 1.5e-11;
  r.GetResults(1)[1] = -2.25;
  EXPECT_EQ(EntryMeansText(r, 0, 1, false), "1.5e-011\r\n-2.25");
  EXPECT_EQ(EntryMeansText(r, 0, 1, true), "1,5e-011\r\n-2,25");
  EXPECT_EQ(EntryMeansText(r, 1, 1, true), "-2,25");
}

// --- variance-mean ---

Series NoiseSeries() {
  // Arrays 0 and 1 belong to the trace and have the 4 values counted by noiseParams[2]. Arrays 2
  // to 4 have the 2 values counted by secondNoiseCount; the zeros behind them are padding that
  // must not appear in the rows.
  Series s;
  s.SampleTime = 1e-4;  // rows 0.1 ms apart
  s.noisePresent = 1;
  s.noiseParams[2] = 4;
  s.noiseArrays = {std::vector<double>{1, 2, 3, 4}, {10, 20, 30, 40}, {5, 6, 0, 0}, {7, 8, 0, 0}, {9, 11, 0, 0}};
  s.secondNoiseCount = 2;
  s.noiseValue = 0.5;
  return s;
}

TEST_F(ResultExportsTest, VarMeanRowsWithAndWithoutTheTrace) {
  const Series s = NoiseSeries();
  // One sample unit is 1 pA; the reference entry has 3 samples.
  auto write = [&](bool trace) {
    return FileRows([&](TextTarget& out, StopPoll& stop) { return WriteVarMean(s, 1e-12, 3, trace, out, stop); });
  };
  // With the trace, a row starts with the time in ms and the two trace values, and the other three
  // follow while they last. That is why row 3 is shorter. The reference entry's 3 samples end the
  // rows before the fourth stored value, and noiseValue stands in the first row only.
  EXPECT_EQ(write(true),
            "0.  1.  10.  5.  7.  9.  0.5  \r\n"
            "0.1  2.  20.  6.  8.  11.  \r\n"
            "0.2  3.  30.  \r\n");
  // Without the trace the time column goes too, and the second noise count sets the number of
  // rows.
  EXPECT_EQ(write(false),
            "5.  7.  9.  0.5  \r\n"
            "6.  8.  11.  \r\n");
  EXPECT_EQ(VarMeanRows(s, 3, true), 3);
  EXPECT_EQ(VarMeanRows(s, 100, true), 4) << "never more than the first noise count";
  Series empty = s;
  empty.noisePresent = 0;
  EXPECT_EQ(VarMeanRows(empty, 3, true), 0);
  Series damaged = s;
  // The arrays hold 4 values and the reference entry has 3 samples, so the stored 1000 must come
  // down to 3 rows.
  damaged.secondNoiseCount = 1000;  // more than the arrays hold
  EXPECT_EQ(VarMeanRows(damaged, 3, false), 3);
}

// --- spectrum ---

// P(f) = 1 / (1 + (f / 100 Hz)²) at f = 10, 20, .. 10000 Hz.
Series LorentzianSpectrum() {
  Series s;
  s.SampleTime = 1e-3;
  s.spectrumPresent = 1;
  s.spectrumCount = 1000;
  // The frequency of the last point: 10000 Hz over 1000 points puts them 10 Hz apart.
  s.spectrumValue = 10000.0;
  for (int k = 0; k < 1000; ++k) {
    // The first point lies at 10 Hz and not at 0, where a logarithmic bin would have no start.
    const double f = (k + 1) * 10.0;
    s.spectrumArray1.push_back(1.0 / (1.0 + (f / 100.0) * (f / 100.0)));
    // A constant second array has the same mean in every bin, so its expected value does not
    // depend on where the bins end.
    s.spectrumArray2.push_back(3.0);
  }
  return s;
}

TEST_F(ResultExportsTest, SpectrumInDecadeBins) {
  // Decade means computed once with numpy 1.24:
  //   f = arange(1, 1001) * 10.0; P = 1 / (1 + (f / 100)**2)
  //   f[0:10].mean(), P[0:10].mean() * 1e-3; f[10:110].mean(), P[10:110].mean() * 1e-3
  // (the factor is (scale x 1e12)² x the sample time = 1e-3). The third
  // decade (1110 Hz on) never ends below 10 kHz, so it is not written.
  const Series s = LorentzianSpectrum();
  // The bin width is given as a natural logarithm, so log(10) makes each bin one decade. A bin's
  // frequency is the plain mean of its points: 10 to 100 Hz gives 55, and 110 to 1100 Hz gives
  // 605.
  const std::vector<SpectrumBin> bins = BinSpectrum(s, 1e-12, std::log(10.0));
  ASSERT_EQ(bins.size(), 2u);
  EXPECT_DOUBLE_EQ(bins[0].frequency, 55.0);
  EXPECT_NEAR(bins[0].power, 0.0007599814972267896, 1e-18);
  EXPECT_DOUBLE_EQ(bins[1].frequency, 605.0);
  EXPECT_NEAR(bins[1].power, 6.705635467050579e-05, 1e-19);
  // The second array is filled, but it does not count as present until spectrumValue2 is set, as
  // done for the copy below.
  EXPECT_FALSE(SpectrumHasSecondArray(s));
  EXPECT_EQ(bins[0].second, 0.0);

  Series two = s;
  two.spectrumValue2 = 1;
  const std::vector<SpectrumBin> both = BinSpectrum(two, 1e-12, std::log(10.0));
  ASSERT_EQ(both.size(), 2u);
  // The mean of 3.0 times the same factor of 1e-3 as for the power.
  EXPECT_NEAR(both[1].second, 3e-3, 1e-15);
  EXPECT_EQ(FileRows([&](TextTarget& out, StopPoll& stop) { return WriteSpectrumBins(both, true, out, stop); }),
            "55.  7.5998e-004  3.e-003  \r\n605.  6.7056e-005  3.e-003  \r\n");

  Series short_ = s;
  short_.spectrumCount = 1;
  EXPECT_TRUE(BinSpectrum(short_, 1e-12, std::log(10.0)).empty()) << "fewer than 2 points";
  // A bin width of zero gives no bins at all.
  EXPECT_TRUE(BinSpectrum(s, 1e-12, 0.0).empty());
  Series absent = s;
  absent.spectrumPresent = 0;
  EXPECT_TRUE(BinSpectrum(absent, 1e-12, 1.0).empty());
  Series cut = s;
  // The two decades use only the first 110 points, so 500 remaining values still give both bins.
  cut.spectrumArray1.resize(500);  // a count the array does not hold
  EXPECT_EQ(BinSpectrum(cut, 1e-12, std::log(10.0)).size(), 2u);
}

// --- Lorentzian fit ---

TEST_F(ResultExportsTest, LorentzFitRows) {
  // Each row holds the frequency, the measured power and the fitted power. The number of rows is
  // limited by the arrays as well as by pointCount, and a record that is not valid has none even
  // when its arrays are filled.
  SpectrumRecord fit;
  fit.valid = 1;
  fit.pointCount = 2;
  fit.frequencies = {1.0, 2.0};
  fit.powers = {0.5, 0.25};
  fit.fitCurve = {0.4, 0.3};
  EXPECT_EQ(FileRows([&](TextTarget& out, StopPoll& stop) { return WriteLorentzFit(fit, out, stop); }),
            "1.  0.5  0.4  \r\n2.  0.25  0.3  \r\n");
  fit.pointCount = 50;
  EXPECT_EQ(LorentzFitRows(fit), 2) << "never beyond the arrays";
  fit.valid = 0;
  EXPECT_EQ(LorentzFitRows(fit), 0);
}

// --- envelope ramps ---

TEST_F(ResultExportsTest, EnvelopeRampsSkipIndexesOutsideEachEntry) {
  SeriesLayout layout;
  layout.lengths = {10, 10, 10};
  // The value encodes its origin: 208 is sample 8 of entry 2.
  layout.sample = [](int e, int i) { return 100 * e + i; };
  layout.scale = 1e-12;
  const Recording r = MakeSeries(layout);
  const TraceSelection selection = SelectAll(r);
  struct Case {
    int increment;
    const char* rows;
  };
  // Entry e is read at the row's index plus e times the increment. With 3, row 2 reads samples 2,
  // 5 and 8; in row 4 entry 2 would need sample 10 of 10 and is left out. With -3, the first row
  // would need samples -1 and -4, so only entry 0 remains. A skipped value leaves no filler, and
  // the row simply gets shorter.
  const Case cases[] = {
      {3, "-80.  2.  105.  208.  \r\n-70.  3.  106.  209.  \r\n-60.  4.  107.  \r\n"},
      {-3, "-80.  2.  \r\n-70.  3.  100.  \r\n-60.  4.  101.  \r\n"},
      {0, "-80.  2.  102.  202.  \r\n-70.  3.  103.  203.  \r\n-60.  4.  104.  204.  \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.increment);
    EnvelopeRampPlan plan;
    plan.lo = 2;
    plan.hi = 4;
    plan.increment = c.increment;
    plan.v1 = -80.0;
    // The 3 rows from lo to hi divide the 30 from v1 to v2 into steps of 10, so the x column ends
    // at -60 and does not reach v2.
    plan.v2 = -50.0;
    EXPECT_EQ(FileRows([&](TextTarget& out, StopPoll& stop) { return WriteEnvelopeRamps(selection, plan, out, stop); }),
              c.rows);
  }
}

// --- fit curves ---

// Three entries: a fit of 4 values from sample 5, a shorter fit of 2, no fit.
Recording FittedEntries() {
  SeriesLayout layout;
  layout.lengths = {20, 20, 20};
  layout.scale = 1e-12;
  layout.sampleTime = 1e-3;
  Recording r = MakeSeries(layout);
  r.AllocFitCurve(0, 4);
  r.GetFitCurve(0).values = {1, 2, 3, 4};
  // Only entry 0 gets a start; it sets the time of the first row, 5 samples of 1 ms each.
  r.GetFitCurve(0).start = 5;
  r.AllocFitCurve(1, 2);
  r.GetFitCurve(1).values = {10, 20};
  return r;
}

// The longest fit in the range sets the number of rows, and the curves are lined up by their first
// value, not by their start. Entry 1 runs out after 2 rows and entry 2 has no fit, yet both keep
// their column.
TEST_F(ResultExportsTest, FitCurvesFillMissingValuesWithZeros) {
  const Recording r = FittedEntries();
  EXPECT_EQ(FitCurveRows(r, 0, 2), 4);
  // The earlier text must be gone afterwards: the target replaces the string's contents and does
  // not append to them.
  std::string text = "old";
  TextTarget target(text);
  AsciiColumnsOptions pico;
  pico.mode = 1;
  pico.timeColumn = true;
  EXPECT_EQ(WriteFitCurves(r, 0, 0, 2, 0, pico, target, never), ExportEnd::Complete);
  EXPECT_EQ(text,
            "5. \t1. \t10. \t0. \r\n"
            "6. \t2. \t20. \t0. \r\n"
            "7. \t3. \t0. \t0. \r\n"
            "8. \t4. \t0. \t0. \r\n");

  AsciiColumnsOptions raw;
  raw.mode = 3;
  raw.timeColumn = true;  // raw values have no time column
  EXPECT_EQ(FileRows([&](TextTarget& out, StopPoll& stop) { return WriteFitCurves(r, 0, 0, 2, 0, raw, out, stop); }),
            "1  10  0  \r\n2  20  0  \r\n3  0  0  \r\n4  0  0  \r\n");

  AsciiColumnsOptions scaled;  // A and s, times the file export's factors
  scaled.timeColumn = true;
  scaled.valueFactor = 2.0;
  scaled.timeFactor = 10.0;
  const std::string rows =
      FileRows([&](TextTarget& out, StopPoll& stop) { return WriteFitCurves(r, 0, 0, 1, 0, scaled, out, stop); });
  // Sample 5 at 1 ms is 5e-3 s, times 10 gives 5e-2. The fit values 1 and 10 at 1e-12 A per unit,
  // times 2, give 2e-12 and 2e-11.
  EXPECT_EQ(rows.substr(0, rows.find('\r')), "5.e-002 2.e-012 2.e-011 ") << "the time starts at the first fit's start";
}

TEST_F(ResultExportsTest, FitCurvesWithoutAnyFitWriteNothing) {
  const Recording r = FittedEntries();
  EXPECT_EQ(FitCurveRows(r, 2, 2), 0);
  std::string text = "old";
  TextTarget target(text);
  // Called directly and not through FileRows, which would count the refusal as a failed export.
  EXPECT_EQ(WriteFitCurves(r, 0, 2, 2, 0, AsciiColumnsOptions{}, target, never), ExportEnd::Refused);
}

TEST_F(ResultExportsTest, StopKeepsTheFitRowsWritten) {
  const Recording r = FittedEntries();
  std::atomic<int> flag{0};
  int polls = 0;
  // The callback runs at each poll because the interval is 1, and it raises the flag at the third.
  // Entry 2 has no fit and takes no poll, so that one falls on the first value of row 2.
  StopPoll stop(&flag, [&] { if (++polls == 3) flag = 1; }, 1);
  std::string text;
  TextTarget target(text);
  EXPECT_EQ(WriteFitCurves(r, 0, 0, 2, 0, AsciiColumnsOptions{}, target, stop), ExportEnd::Stopped);
  EXPECT_EQ(Count(text, "\r\n"), 1u) << "two fitted entries per row: the third poll stops in row 2";
}

// --- ramp segment ---

// Segment 1 ramps from segment 0's -80 mV to -20 mV (-10 mV for entry 1);
// it is 2 samples long in entry 0 and 4 in entry 1 (5 .. 6 and 5 .. 8).
Recording RampSeries() {
  SeriesLayout layout;
  layout.lengths = {20, 20};
  layout.sample = [](int e, int i) { return 100 * (e + 1) + i; };
  layout.scale = 1e-12;
  layout.sampleTime = 1e-3;
  layout.holding = -0.07;
  StimSegment a, b;
  a.V = -0.08;
  a.T = 0.005;
  b.V = -0.02;
  b.DV = 0.01;
  // Segment 0 covers 5 samples of 1 ms, so the ramp starts at sample 5. DV and DT are added once
  // per entry: entry 1 ends at -20 + 10 = -10 mV and lasts 2 + 2 = 4 ms.
  b.T = 0.002;
  b.DT = 0.002;
  layout.segments = {a, b};
  return MakeSeries(layout);
}

// The voltage reaches both ends of the ramp, so n samples make n - 1 steps: entry 1 climbs 70 mV
// in 3 steps of 23.33 mV. When the shorter ramp of entry 0 is over, a fixed pair of zeros keeps
// the columns of entry 1 in place.
TEST_F(ResultExportsTest, RampSegmentFillsShorterRamps) {
  const Recording r = RampSeries();
  EXPECT_EQ(RampSegmentText(r, 0, 0, 1, 1, 0, kRampPicoAmpere),
            "-80.\t105.\t-80.\t205.\r\n"
            "-20.\t106.\t-56.66667\t206.\r\n"
            "0\t 0\t-33.33333\t207.\r\n"
            "0\t 0\t-10.\t208.\r\n");
}

TEST_F(ResultExportsTest, RampSegmentUnitsAndTheHoldingVoltage) {
  SeriesLayout layout;
  layout.lengths = {10};
  // A constant sample leaves the unit as the only thing that changes the current column: 2e-10 A
  // is 200 pA or 2e-4 µA.
  layout.sample = [](int, int) { return 200; };  // 2e-10 A
  layout.scale = 1e-12;
  layout.sampleTime = 1e-3;
  layout.holding = -0.07;
  StimSegment a;
  a.V = -0.03;
  a.T = 0.002;
  layout.segments = {a};
  const Recording r = MakeSeries(layout);
  // Segment 0 ramps from the holding voltage.
  EXPECT_EQ(RampSegmentText(r, 0, 0, 0, 0, 0, kRampPicoAmpere), "-70.\t200.\r\n-30.\t200.\r\n");
  EXPECT_EQ(RampSegmentText(r, 0, 0, 0, 0, 0, kRampMicroAmpere), "-70.\t2.e-004\r\n-30.\t2.e-004\r\n");
  EXPECT_EQ(RampSegmentText(r, 0, 0, 0, 0, 0, kRampAmpere), "-70.\t2.e-010\r\n-30.\t2.e-010\r\n");
  EXPECT_EQ(RampSegmentText(r, 0, 0, 0, 1, 0, kRampAmpere), "") << "no segment 1";
}

// The trace has samples 0 to 7 while the segment asks for 5 to 8, so the last row is filled. The
// voltage steps still follow the full segment of 4 samples, and the filled row gives up its
// voltage along with its current.
TEST_F(ResultExportsTest, RampSegmentBeyondItsEntryIsFilled) {
  Recording r = RampSeries();
  std::vector<std::int32_t> shortTrace = {1, 2, 3, 4, 5, 6, 7, 8};  // ends inside entry 1's segment
  r.GetEntry(1).SetChannelData(0, shortTrace);
  const std::string text = RampSegmentText(r, 0, 1, 1, 1, 0, kRampPicoAmpere);
  EXPECT_EQ(text, "-80.\t6.\r\n-56.66667\t7.\r\n-33.33333\t8.\r\n0\t 0\r\n");
}

// --- series-fit points ---

TEST_F(ResultExportsTest, SeriesFitPointsAtSmallX) {
  SeriesFitRecord fit;
  fit.pointCount = 3;
  fit.x = {0.05, 0.1, 0.2};
  fit.y = {1.0, 2.0, 3.0};
  // In these flags 1 marks a point left out of the fit and 0 a point that takes part, as the
  // results below show.
  fit.includeFlags = {1, 1, 0};
  // The flags are changed in place, so the second call needs its own copy of the starting state.
  SeriesFitRecord kept = fit;
  // With false the old flags are dropped first, so the two points left out before come back in and
  // only x = 0.2 is excluded. With true the old exclusions remain and the new one is added.
  ExcludeSeriesFitPointsAbove(fit, 0.1, false);
  EXPECT_EQ(fit.includeFlags, (std::vector<std::int32_t>{0, 0, 1})) << "x = 0.1 stays in the fit";
  ExcludeSeriesFitPointsAbove(kept, 0.1, true);
  EXPECT_EQ(kept.includeFlags, (std::vector<std::int32_t>{1, 1, 1})) << "points left out before stay out";
  // Each line holds x, y, x again and the function at x, for example 2 * 0.05 = 0.1. The excluded
  // point at 0.2 is written too, and no line break follows the last line.
  EXPECT_EQ(SeriesFitPointsText(fit, [](double x) { return 2 * x; }),
            "5.e-002\t1.\t5.e-002\t0.1\r\n0.1\t2.\t0.1\t0.2\r\n0.2\t3.\t0.2\t0.4");
}

}  // namespace
