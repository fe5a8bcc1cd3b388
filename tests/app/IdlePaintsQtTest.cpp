// A window at rest is at rest: after a command has run and the window has
// drawn what it left, no widget paints again until something changes. Each
// page of the analysis pane is shown after its command, on the Qt window
// system (offscreen), and the paints of every widget are counted while the
// program waits for input.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "AppQtFixture.h"
#include "core/numerics/RandomNumbers.h"
#include "core/util/BinaryFile.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/Splitt.h"
#include "shell/singlechannel/SingleChannelDialogs.h"
#include "shell/view/VudView.h"
#include "support/IdlePaints.h"
#include "support/TempDir.h"

// A namespace of its own: the test program compiles several sources to a unit.
namespace idle_paints {

using vudtest::AnswerDialogs;
using vudtest::AppQtTest;
using vudtest::Field;
using vudtest::Settle;

constexpr int kConstruct = 34079, kFit = 34080;
constexpr int kEntries = 4, kPoints = 20000;

// Three channels of -2 pA with 0.3 pA of noise at 1 fA per unit, 0.1 ms
// sampling, each opening and closing every few ms.
Recording MakePatch() {
  SeedMersenneTwister(108);
  Recording r;
  r.AllocTables(kEntries, 1);
  r.header.SetHeaderText("patch");
  Series& s = r.GetSeries(0);
  s.entryCount = kEntries;
  s.SampleTime = 1e-4;
  s.Gain = 1e-15;
  std::array<int, 3> left{};
  std::array<bool, 3> open{};
  for (int e = 0; e < kEntries; ++e) {
    std::vector<std::int32_t> x(kPoints);
    for (auto& v : x) {
      int opened = 0;
      for (std::size_t c = 0; c < 3; ++c) {
        if (--left[c] <= 0) {
          open[c] = !open[c];
          left[c] = std::max(1, static_cast<int>(std::ceil(-(open[c] ? 30.0 : 60.0) * std::log(PositiveUniformRandom()))));
        }
        opened += open[c] ? 1 : 0;
      }
      v = static_cast<std::int32_t>(std::lround((-2.0 * opened + 0.3 * GaussRandom()) * 1000.0));
    }
    r.GetEntry(e).SetChannelData(0, x);
    r.GetEntry(e).SetChannelScale(0, 1e-15);
  }
  return r;
}

class IdlePaintsQtTest : public AppQtTest {
 protected:
  void SetUp() override {
    AppQtTest::SetUp();
    const std::string path = temp.File("patch.dat");
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Create));
    MakePatch().WriteToFile(file);
    file.Close();
    ASSERT_NO_FATAL_FAILURE(Start(path));
    Frame().MainWidget()->resize(1200, 900);
    SelectSeries(0);
    ASSERT_TRUE(Doc().seriesSelected);
  }
  void TearDown() override {
    if (splitt) Doc().SetModifiedFlag(false);
    AppQtTest::TearDown();
  }
  void Run(int id, std::vector<std::function<void(QDialog&)>> dialogs) {
    std::vector<QString> captions;
    AnswerDialogs(std::move(dialogs), captions);
    ASSERT_TRUE(Frame().TriggerCommand(id));
    Settle();
  }
  int IdlePaints(std::string& who) { return vudtest::IdlePaints(who); }
  CVudView& View() { return *splitt->GetMainView(); }

  TempDir temp;
};

// "Construct Ampl. histogram" at 0.02 pA, "Fit Ampl. histogram" with three
// components (the first fit places the start values and says so), and the
// fit itself: the page rests after each, and again after View / General and
// View / Amplitude Histogram.
TEST_F(IdlePaintsQtTest, AmplitudeHistogramPageRestsAfterItsCommands) {
  std::string who;
  Run(kConstruct, {[](QDialog& d) { Field(d, AmpHistoConstructDiag::kBinWidthId)->setText("0.02"); }});
  ASSERT_EQ(View().GetPage(), CVudView::kAmplitudeHistogram);
  EXPECT_EQ(IdlePaints(who), 0) << "after the construction: " << who;
  const auto three = [](QDialog& d) { Field(d, AmpHistoDiag::kComponentsId)->setText("3"); };
  Run(kFit, {three});
  ASSERT_NE(View().gaussFitEnd.text.find("Start values placed"), std::string::npos) << View().gaussFitEnd.text;
  EXPECT_EQ(IdlePaints(who), 0) << "with the start values placed: " << who;
  Run(kFit, {three});
  EXPECT_EQ(IdlePaints(who), 0) << "after the fit: " << who;
  ASSERT_TRUE(Frame().TriggerCommand(view_command::kPageCommands[CVudView::kGeneral]));
  EXPECT_EQ(IdlePaints(who), 0) << "on the general page: " << who;
  ASSERT_TRUE(Frame().TriggerCommand(view_command::kPageCommands[CVudView::kAmplitudeHistogram]));
  EXPECT_EQ(IdlePaints(who), 0) << "back on the histogram: " << who;
}

// Every other page of the analysis pane, shown from the View menu on the
// recording the histogram was fitted on, rests once it is drawn.
TEST_F(IdlePaintsQtTest, EveryPageRestsOnceDrawn) {
  Run(kConstruct, {[](QDialog& d) { Field(d, AmpHistoConstructDiag::kBinWidthId)->setText("0.02"); }});
  const auto three = [](QDialog& d) { Field(d, AmpHistoDiag::kComponentsId)->setText("3"); };
  Run(kFit, {three});
  Run(kFit, {three});
  for (int page = 0; page < CVudView::kPageCount; ++page) {
    SCOPED_TRACE(::testing::Message() << "page " << page);
    ASSERT_TRUE(Frame().TriggerCommand(view_command::kPageCommands[static_cast<std::size_t>(page)]));
    ASSERT_EQ(View().GetPage(), page);
    std::string who;
    EXPECT_EQ(IdlePaints(who), 0) << who;
  }
}

}  // namespace idle_paints
