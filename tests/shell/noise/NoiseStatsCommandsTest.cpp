// "Fit pf ps", "Fit PBinom", "Fit Binom Differences" and "Fit pf ps diff" as
// the user runs them: menu ids, the range and index dialogs, the questions
// and the results file answered by the script.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/NoiseAppFixture.h"
#include "shell/frame/IndexDiag.h"
#include "support/TempDir.h"

namespace {

using noiseapp::DialogAction;

constexpr int kFitPfPs = 34085, kFitPBinom = 34086, kFitBinomDifferences = 34087, kFitPfPsDiff = 34088;
constexpr int kRecords = 20, kPoints = 200;

// Levels k = (r + j) % 5 in the first half of the points and 10 more in
// the second, for i = -2 pA: the mean over the records is constant in each
// half, so two slices.
Recording MakeLevels() {
  Recording r;
  r.AllocTables(kRecords, 1);
  r.header.SetHeaderText("levels");
  Series& s = r.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = kRecords;
  s.SampleTime = 1e-4;
  s.Gain = 1e-12;
  for (int e = 0; e < kRecords; ++e) {
    std::vector<std::int32_t> x(kPoints);
    for (int j = 0; j < kPoints; ++j) {
      const int k = (e + j) % 5 + (j >= kPoints / 2 ? 10 : 0);
      x[static_cast<std::size_t>(j)] = -2 * k;
    }
    r.GetEntry(e).SetChannelData(0, x);
    r.GetEntry(e).SetChannelScale(0, 1e-12);
  }
  return r;
}

class NoiseStatsCommandsTest : public noiseapp::NoiseAppTest {
 protected:
  void SetUp() override { Open(MakeLevels()); }
  // Up to the questions after "Same number of channels for all slices?".
  void AnswerStart(const char* channels, bool sameN) {
    AnswerWholeSeries();
    ui.AnswerDialogOk({DialogAction::Text(IndexDiag::kFirstId, "0"), DialogAction::Text(IndexDiag::kLastId, "199")});
    Answer({"2", "0", "199", channels, "-2"});
    ui.AnswerMessage(sameN ? platform::IDYES : platform::IDNO);
  }
  std::string Read(const std::string& file) { return TempDir::Read(file); }
};

TEST_F(NoiseStatsCommandsTest, FitPfPsWithOneNWritesTheResultsFile) {
  AnswerStart("20", true);
  Answer({"0", "500", "0", "0.4"});  // leak, inner iterations, N iterations, step size
  ui.AnswerMessage(platform::IDYES);  // Export results?
  const std::string out = dir.File("pfps.asc");
  ui.AnswerFile(out);
  Run(kFitPfPs);

  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 8u) << ui.MessageLog();
  EXPECT_EQ(texts[0], "[Please confirm] Same number of channels for all slices?");
  EXPECT_EQ(texts[1], "[slices] 2");
  EXPECT_EQ(texts[2], "[NC] 20");
  EXPECT_EQ(texts[3], "[Please confirm] Export results?");
  EXPECT_EQ(texts[4].rfind("[ pf ] ", 0), 0u);
  EXPECT_EQ(texts[5].rfind("[ ps ] ", 0), 0u);
  EXPECT_EQ(texts.size(), 8u) << "no NC box with the same N, no warning of a fit that converged:\n" << ui.MessageLog();
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File("cell-s1.asc"));

  const std::string file = Read(out);
  EXPECT_EQ(file.rfind("N 20  cur -2. \r\n", 0), 0u) << file.substr(0, 30);
  const std::string header = "\r\npf  ps  time  mean  var  \r\n";
  const auto at = file.find(header);
  ASSERT_NE(at, std::string::npos) << file;
  const std::string rows = file.substr(at + header.size());
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << "one row per slice:\n" << rows;
  // Levels 0..4 then 10..14 in units of 2 pA: mean current 2 * 2 and 2 * 12,
  // the first slice's boundary point 100 being one of the second half.
  EXPECT_NE(rows.find(" 4.198019802 "), std::string::npos) << rows;
  EXPECT_NE(rows.find(" 24. "), std::string::npos) << rows;
  EXPECT_EQ(Live().NumberOfSegments, 2);
  EXPECT_EQ(Pane().noiseStats.channels, 20);
  EXPECT_GT(Doc().lastFitError, 0.0);
}

TEST_F(NoiseStatsCommandsTest, AResultsFileThatCannotBeCreatedIsReported) {
  AnswerStart("20", true);
  Answer({"0", "5", "0", "0.4"});
  ui.AnswerMessage(platform::IDYES);
  ui.AnswerFile(dir.File("no-such-folder/pbinom.asc"));
  Run(kFitPBinom);
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 5u) << ui.MessageLog();
  EXPECT_EQ(texts[4].rfind("[Sorry] Could not create the results file ", 0), 0u) << texts[4];
  int pBoxes = 0;
  for (const std::string& t : texts) pBoxes += t.rfind("[ p ] ", 0) == 0;
  EXPECT_EQ(pBoxes, 2) << "the final pass ran without the file";
  EXPECT_FALSE(std::filesystem::exists(dir.File("no-such-folder")));
}

TEST_F(NoiseStatsCommandsTest, EachSliceFitsItsOwnN) {
  AnswerStart("12", false);
  Answer({"0", "10", "3", "0.4"});
  ui.AnswerMessage(platform::IDNO);  // Export results?
  Run(kFitPBinom);
  int nBoxes = 0;
  for (const std::string& t : Texts()) nBoxes += t.rfind("[ NC] ", 0) == 0;
  EXPECT_EQ(nBoxes, 2) << ui.MessageLog();
  EXPECT_TRUE(ui.FileRequests().empty());
}

TEST_F(NoiseStatsCommandsTest, DifferenceFitsAskTheSearchOnlyWithOneN) {
  AnswerStart("20", false);
  Answer({"0", "5"});                // leak, inner iterations: no N search questions
  ui.AnswerMessage(platform::IDNO);  // Export results?
  Run(kFitPfPsDiff);
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[2], "[Please confirm] Export results?");
  // Five iterations do not converge: the slice says so after its numbers.
  EXPECT_EQ(texts.back(), "[Slice 1] Not converged: stopped at the iteration limit (5)");
  EXPECT_EQ(texts[texts.size() - 2].rfind("[ NC ] ", 0), 0u) << "N is shown for every slice";
  EXPECT_EQ(ui.UnscriptedCount(), 0);
  int boxes = 0;
  for (const std::string& t : texts) boxes += t.rfind("[ pf ] ", 0) == 0 || t.rfind("[ ps ] ", 0) == 0;
  EXPECT_EQ(boxes, 4) << "pf and ps per slice";

  ui.ClearRecords();
  AnswerStart("20", true);
  Answer({"0", "5", "0", "0.4"});
  ui.AnswerMessage(platform::IDNO);
  Run(kFitBinomDifferences);
  EXPECT_EQ(Texts()[2], "[NC] 20");
}

TEST_F(NoiseStatsCommandsTest, Refusals) {
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "3"), DialogAction::Text(DiagCCC::kLastId, "3")});
  Run(kFitPfPs);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Sorry] Less than 2 traces"});

  // Cancel at NSlices, and an NSlices below 1 (refused, the prompt stays
  // open until cancelled): nothing is fitted.
  ui.ClearRecords();
  AnswerWholeSeries();
  ui.AnswerDialogOk();
  ui.AnswerDialogCancel();
  Run(kFitPfPs);
  EXPECT_TRUE(Texts().empty());
  AnswerWholeSeries();
  ui.AnswerDialogOk();
  Answer("0");
  Run(kFitPfPs);
  EXPECT_EQ(Texts(), std::vector<std::string>{"[Vud] NSlices: Please enter an integer of at least 1."});
  ui.ClearRecords();

  // A single-channel current of 0 would make every level infinite.
  AnswerWholeSeries();
  ui.AnswerDialogOk();
  Answer({"2", "0", "199", "20", "0"});
  ui.AnswerMessage(platform::IDYES);
  Answer({"0", "5", "0", "0.4"});
  Run(kFitPfPs);
  EXPECT_EQ(Texts().back(), "[Sorry] The single channel current must not be 0");
}

// No channels, or fewer than none, would divide the mean current by 0 or
// take the logarithm of a negative share: every model refuses them.
TEST_F(NoiseStatsCommandsTest, FewerThanOneChannelIsRefused) {
  for (int command : {kFitPfPs, kFitPBinom, kFitBinomDifferences, kFitPfPsDiff})
    for (const char* channels : {"0", "-5"}) {
      ui.ClearRecords();
      AnswerStart(channels, true);
      Answer({"0", "5", "0", "0.4"});
      Run(command);
      EXPECT_EQ(Texts().back(), "[Sorry] The number of channels must be at least 1") << command << " " << channels;
      EXPECT_EQ(Doc().lastFitError, 0.0) << "nothing fitted";
    }
}

}  // namespace
