// What opening a PatchMaster bundle says: one message per failed open,
// naming the file; the offer to read it again without its last trace only
// where that can succeed; notices that name the file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PatchMasterBundleBuilder.h"
#include "PatchMasterFixture.h"
#include "support/ReadFailure.h"

namespace {

using platform::IDNO;
using platform::IDYES;

std::vector<std::string> Texts(const platform::ScriptedBackend& ui) {
  std::vector<std::string> texts;
  for (const auto& m : ui.Messages()) texts.push_back(m.caption + ": " + m.text);
  return texts;
}

const std::string kRetry =
    "Please confirm: Error reading Patchmaster file \"cell.dat\": Trace of sweep 5 lies outside the data part.\n"
    "Every sweep before the last one could be read. Try to read the file omitting the last trace?";

}  // namespace

// Before: the trees cut short showed seven boxes, among them the offer of a
// retry that could not succeed; a middle sweep outside the data was offered
// a retry too, and a declined retry ended with a further box.
TEST_F(PatchMasterTest, OneMessagePerFailedOpenAndARetryOnlyWhereItCanSucceed) {
  const auto lastOutside = [] {
    pmtest::Bundle b = pmtest::Simple({2, 3});
    b.groups[0].series[1].sweeps[2].traces[0].positionOverride = 999999;
    return pmtest::Build(b);
  };
  const auto middleOutside = [] {
    pmtest::Bundle b = pmtest::Simple({2, 3});
    b.groups[0].series[1].sweeps[0].traces[0].positionOverride = 999999;
    return pmtest::Build(b);
  };
  const auto treesCut = [] {
    pmtest::Bundle b = pmtest::Simple({2});
    b.pgfLevelsOverride = 0;
    return pmtest::Build(b);
  };
  const struct {
    const char* what;
    std::string bytes;
    int answer;  // to a retry offer, if one comes
    bool ok;
    int entries;
    std::vector<std::string> shown;
  } cases[] = {
      {"the last sweep outside the data, retried", lastOutside(), IDYES, true, 4, {kRetry}},
      {"the last sweep outside the data, declined", lastOutside(), IDNO, false, 0, {kRetry}},
      {"a middle sweep outside the data", middleOutside(), IDYES, false, 0,
       {"ERROR: Error reading Patchmaster file \"cell.dat\": Trace of sweep 3 lies outside the data part."}},
      {"the stimulus tree unreadable", treesCut(), IDYES, false, 0,
       {"ERROR: Error reading Patchmaster file \"cell.dat\": its stimulus tree (the .pgf part) is cut short or "
        "damaged.\n5-Error: number of level either <= 0 or too large!\ncould not load stim tree"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearRecords();
    ui.AnswerMessage(c.answer);
    const Loaded loaded = Load(c.bytes);
    EXPECT_EQ(loaded.result.ok, c.ok);
    EXPECT_EQ(loaded.recording.GetEntryCount(), c.entries);
    EXPECT_EQ(Texts(ui), c.shown);
  }
}

// Before, the notices did not say which file they were about.
TEST_F(PatchMasterTest, NoticesOfAFileThatLoadsNameIt) {
  pmtest::Bundle b = pmtest::Simple({3});
  for (pmtest::Sweep& sweep : b.groups[0].series[0].sweeps) sweep.stimulation = 0;
  b.groups[0].series[0].sweeps[2].traces[0].pointsOverride = 0;
  const Loaded loaded = Load(pmtest::Build(b));
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  EXPECT_EQ(Texts(ui), (std::vector<std::string>{
                           "Alert: \"cell.dat\": Stimulation number < 1 in 3 sweeps of series 1: stimulation 1 was "
                           "used for them.",
                           "Alert: \"cell.dat\": Traces of point count 0 in 1 sweep of series 1: its entry holds no "
                           "samples for them.",
                       }));
}

// Before: a stimulation whose interval read as 2.1e-314 s loaded in silence.
TEST_F(PatchMasterTest, AnIntervalNoAcquisitionMakesIsRefusedNamingTheFile) {
  for (double interval : {2.1e-314, -1e-4, 5000.0}) {
    SCOPED_TRACE(interval);
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple({2});
    b.stimulations[0].sampleInterval = interval;
    const Loaded loaded = Load(pmtest::Build(b));
    EXPECT_FALSE(loaded.result.ok);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{
                             "ERROR: " + ReadFailure("Error reading Patchmaster file", "cell.dat",
                                                     IntervalReason("its sampling interval (the sample interval of its "
                                                                    "stimulation in the .pgf part)",
                                                                    interval))});
  }
}

// Before: a trace scaler (TrDataScaler) of NaN loaded every sample as 0, and
// an infinite one on float samples too, in silence; +inf and 1e308 on
// integer samples were refused. Each is refused naming the series.
TEST_F(PatchMasterTest, AScalerThatIsNotAFiniteNumberIsRefusedNamingTheSeries) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::string kNotFinite = "the scale of series 2 is not a finite number";
  const struct {
    const char* what;
    int format;
    double scaler;
    std::string reason;
  } cases[] = {
      {"int16, NaN", 0, nan, kNotFinite},
      {"int16, -NaN", 0, -nan, kNotFinite},
      {"int16, +inf", 0, inf, kNotFinite},
      {"int16, -inf", 0, -inf, kNotFinite},
      {"int16, 1e308", 0, 1e308, "the scale of series 2 would make its samples infinite"},
      {"float32, NaN", 2, nan, kNotFinite},
      {"float64, +inf", 3, inf, kNotFinite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearRecords();
    pmtest::Bundle b = pmtest::Simple({1, 2});
    for (auto& sweep : b.groups[0].series[1].sweeps) {
      sweep.traces[0].format = c.format;
      sweep.traces[0].scaler = c.scaler;
    }
    const Loaded loaded = Load(pmtest::Build(b));
    EXPECT_FALSE(loaded.result.ok);
    EXPECT_EQ(Texts(ui), std::vector<std::string>{
                             "ERROR: " + ReadFailure("Error reading Patchmaster file", "cell.dat", c.reason)});
    EXPECT_EQ(loaded.recording.GetEntryCount(), 0);
  }
  // With a finite scaler the file loads, saying nothing.
  ui.ClearRecords();
  pmtest::Bundle b = pmtest::Simple({1, 2});
  const Loaded loaded = Load(pmtest::Build(b));
  EXPECT_TRUE(loaded.result.ok);
  EXPECT_TRUE(Texts(ui).empty());
}
