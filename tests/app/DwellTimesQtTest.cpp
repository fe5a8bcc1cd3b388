// Dwell times on the Qt window system, offscreen, as the user gets there:
// "Construct Dwell Times" with its range dialog and bin-width question, the
// probabilities box, then "Fit Dwell Time Histo" with the level question and
// the "Dwell time histograms" form, on idealised traces of the sample.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "AppQtFixture.h"
#include "platform/InputQuery.h"
#include "shell/singlechannel/DiagDwellTimes.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

using vudtest::AnswerDialogs;
using vudtest::Field;
using vudtest::OnNextModalDialog;
using vudtest::SampleQtTest;
using vudtest::Settle;

constexpr int kConstructDwellTimes = 34082, kFitDwellTimeHisto = 34083;

class DwellTimesQtTest : public SampleQtTest {
 protected:
  void SetUp() override {
    SampleQtTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The first entry of the first series.
    ASSERT_TRUE(SelectEntry(0));
    ASSERT_TRUE(Doc().entrySelected);
    // Every entry of the series idealised: bursts of a -3 level on 0.
    Recording& r = Doc().recording;
    const Series& s = r.GetSeries(r.FindSeriesOfEntry(Doc().selectedIndex));
    for (int e = s.firstEntry; e < s.firstEntry + s.entryCount; ++e) {
      FitCurve& c = r.GetFitCurve(e);
      c.present = 1;
      c.start = 0;
      c.values.assign(static_cast<std::size_t>(r.GetEntry(e).GetNumPoints(0)), 0);
      // Runs of 7 samples, each at one level or the other.
      for (std::size_t i = 0; i < c.values.size(); ++i) c.values[i] = (i / 7 * 7919 % 97) < 30u + e ? -3 : 0;
    }
  }
  void TearDown() override {
    if (splitt) Doc().SetModifiedFlag(false);
    SampleQtTest::TearDown();
  }
  DwellTimeRecord& Record() {
    Recording& r = Doc().recording;
    return r.GetSeries(r.FindSeriesOfEntry(Doc().selectedIndex)).dwellTimes;
  }

};

TEST_F(DwellTimesQtTest, ConstructThenFitThroughTheDialogs) {
  std::vector<QString> captions;
  AnswerDialogs({[](QDialog&) {}, [](QDialog& d) { Field(d, IODiag::kValueId)->setText("0.2"); }}, captions);
  ASSERT_TRUE(Frame().TriggerCommand(kConstructDwellTimes));
  Settle();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[0], QStringLiteral("Construct dwell-times"));
  ASSERT_EQ(Record().levelCount, 2);
  EXPECT_EQ(Record().levels[1], -3);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].substr(0, 47), "Probabilities: (are also copied into clipboard)");
  EXPECT_EQ(app->GetMainFrame()->live.ViewType, CVudView::kDwellTimeHistos);

  captions.clear();
  AnswerDialogs({[](QDialog& d) { Field(d, IODiag::kValueId)->setText("1"); },
                 [](QDialog& d) {
                   if (auto* fit = d.findChild<QCheckBox*>(QStringLiteral("control_%1").arg(DiagDwellTimes::TauFitId(0))))
                     fit->click();
                   else
                     ADD_FAILURE() << "no Fit box";
                 }},
                captions);
  ASSERT_TRUE(Frame().TriggerCommand(kFitDwellTimeHisto));
  Settle();
  ASSERT_EQ(captions.size(), 2u);
  EXPECT_EQ(captions[1], QStringLiteral("Dwell time histograms"));
  EXPECT_EQ(Record().fitted[1], 1);
  EXPECT_GT(Record().taus[1][0], 0.0);
  EXPECT_NE(Record().taus[1][0], 10.0 / 1000 / Record().sampleInterval) << "moved from the start value";
  EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
