// The single-channel chain on the Qt window system, offscreen, as a user
// runs it on a recording of one channel: "Construct Ampl. histogram", "Fit
// Ampl. histogram" twice (the first only places the start values),
// "Idealize", "Construct Dwell Times" and "Fit Dwell Time Histo" with two
// exponentials, each through its dialogs; pages 3 and 7 are saved as
// pictures under the build folder's screenshots.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "AppQtFixture.h"
#include "core/numerics/RandomNumbers.h"
#include "core/util/BinaryFile.h"
#include "platform/CommandState.h"
#include "platform/InputQuery.h"
#include "platform/qt/QtWindowHost.h"
#include "shell/singlechannel/DiagDwellTimes.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "singlechannel/AmpHistogram.h"
#include "singlechannel/DwellTimeFit.h"
#include "shell/singlechannel/SingleChannelDialogs.h"
#include "support/IdlePaints.h"
#include "support/TempDir.h"

namespace {

using vudtest::AnswerDialogs;
using vudtest::AppQtTest;
using vudtest::Field;
using vudtest::OnNextModalDialog;
using vudtest::Settle;

constexpr int kConstruct = 34079, kFit = 34080, kIdealize = 34081, kConstructDwellTimes = 34082,
              kFitDwellTimeHisto = 34083;
constexpr int kEntries = 4, kPoints = 40000;

// 0 pA closed, -5 pA open, 0.5 pA of noise at 1 fA per unit, 0.1 ms
// sampling; closed dwells from 0.5 ms (60 %) and 5 ms, open ones from 2 ms,
// whole samples drawn with the program's own random numbers.
Recording MakeChannel() {
  SeedMersenneTwister(915);
  Recording r;
  r.AllocTables(kEntries, 1);
  r.header.SetHeaderText("channel");
  Series& s = r.GetSeries(0);
  s.entryCount = kEntries;
  s.SampleTime = 1e-4;
  s.Gain = 1e-15;
  bool open = false;
  int left = 0;
  for (int e = 0; e < kEntries; ++e) {
    std::vector<std::int32_t> x(kPoints);
    for (auto& v : x) {
      if (--left <= 0) {
        open = !open;
        const double tau = open ? 20.0 : (UniformRandom() < 0.6 ? 5.0 : 50.0);
        left = std::max(1, static_cast<int>(std::ceil(-tau * std::log(PositiveUniformRandom()))));
      }
      v = static_cast<std::int32_t>(std::lround(((open ? -5.0 : 0.0) + 0.5 * GaussRandom()) * 1000.0));
    }
    r.GetEntry(e).SetChannelData(0, x);
    r.GetEntry(e).SetChannelScale(0, 1e-15);
  }
  return r;
}

void Check(QDialog& dialog, int id, bool on) {
  auto* box = dialog.findChild<QAbstractButton*>(QStringLiteral("control_%1").arg(id));
  ASSERT_NE(box, nullptr) << id;
  if (box->isChecked() != on) box->click();
}

class SingleChannelChainQtTest : public AppQtTest {
 protected:
  void SetUp() override {
    AppQtTest::SetUp();
    const std::string path = temp.File("channel.dat");
    BinaryFile file;
    ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Create));
    MakeChannel().WriteToFile(file);
    file.Close();
    ASSERT_NO_FATAL_FAILURE(Start(path));
    SelectSeries(0);
    ASSERT_TRUE(Doc().seriesSelected);
    TallAnalysisPane();
  }
  void TearDown() override {
    if (splitt) Doc().SetModifiedFlag(false);
    AppQtTest::TearDown();
  }
  Series& Series0() { return Doc().recording.GetSeries(0); }
  void Run(int id, std::vector<std::function<void(QDialog&)>> dialogs) {
    std::vector<QString> captions;
    AnswerDialogs(std::move(dialogs), captions);
    ASSERT_TRUE(Frame().TriggerCommand(id));
    Settle();
  }
  // The main window at 1200 x 900 and most of the child's height for the
  // analysis pane, as a user sizes them to read a page (`height` pixels).
  void TallAnalysisPane(int height = 600) {
    Frame().MainWidget()->resize(1200, 900);
    platform::MdiChild* child = Frame().ActiveChild();
    ASSERT_NE(child, nullptr);
    child->Maximize();
    Settle();
    platform::Splitter* right = child->GetSplitter()->GetNested(0, 1);
    right->SetRowInfo(0, height, 10);
    right->RecalcLayout();
    Settle();
  }
  QImage Shoot(const char* name) {
    QWidget* pane = platform::WidgetOf(*splitt->GetMainView());
    pane->update();
    Settle();
    const QImage image = pane->grab().toImage();
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + "/" + name, "PNG"));
    return image;
  }

  TempDir temp;
};

TEST_F(SingleChannelChainQtTest, HistogramFitIdealizeDwellTimesFit) {
  Run(kConstruct, {[](QDialog& d) { Field(d, AmpHistoConstructDiag::kBinWidthId)->setText("0.1"); }});
  const auto gaussians = [](QDialog& d) {
    Field(d, AmpHistoDiag::kComponentsId)->setText("2");
    Field(d, AmpHistoDiag::kMaxIterId)->setText("5000");
  };
  Run(kFit, {gaussians});
  Run(kFit, {gaussians});
  const AmpHistoRecord& histogram = Series0().ampHisto;
  ASSERT_EQ(histogram.fitFlag1, 1);
  EXPECT_NEAR(histogram.fitParameters[0], -5.0, 0.01);
  EXPECT_NEAR(histogram.fitParameters[3], 0.0, 0.01);
  EXPECT_EQ(GaussComponentNotes(histogram, 2), "");
  const QImage page3 = Shoot("chain-page3-gaussians.png");
  EXPECT_GT(page3.width(), 400);

  Run(kIdealize, {[](QDialog&) {}});
  ASSERT_TRUE(Doc().recording.GetFitCurve(0).present);
  Run(kConstructDwellTimes, {[](QDialog&) {}, [](QDialog& d) { Field(d, IODiag::kValueId)->setText("0.5"); }});
  const DwellTimeRecord& dwells = Series0().dwellTimes;
  ASSERT_EQ(dwells.levelCount, 2);

  Run(kFitDwellTimeHisto, {[](QDialog& d) { Field(d, IODiag::kValueId)->setText("0"); },
                           [](QDialog& d) {
                             Field(d, DiagDwellTimes::kExpCountId)->setText("2");
                             Field(d, DiagDwellTimes::TauId(0))->setText("1");
                             Field(d, DiagDwellTimes::TauId(1))->setText("10");
                             Check(d, DiagDwellTimes::TauFitId(0), true);
                             Check(d, DiagDwellTimes::kTau2FitId, true);
                             Check(d, DiagDwellTimes::AmplitudeFitId(0), true);
                           }});
  ASSERT_EQ(dwells.fitted[0], 1);
  ASSERT_EQ(dwells.expCount[0], 2);
  const double dtMs = dwells.sampleInterval * 1000.0;
  EXPECT_NEAR(dwells.taus[0][0] * dtMs, 0.5, 0.05);
  EXPECT_NEAR(dwells.taus[0][1] * dtMs, 5.0, 0.5);
  EXPECT_NEAR(dwells.amplitudes[0][0], 0.6, 0.06);
  // The open dwells come from one exponential: fitted with two, one
  // component carries them at 2 ms and the page names the other.
  Run(kFitDwellTimeHisto, {[](QDialog& d) { Field(d, IODiag::kValueId)->setText("1"); },
                           [](QDialog& d) {
                             Field(d, DiagDwellTimes::TauId(0))->setText("0.3");
                             Field(d, DiagDwellTimes::TauId(1))->setText("10");
                           }});
  ASSERT_EQ(dwells.fitted[1], 1);
  const int major = dwells.amplitudes[1][0] > dwells.amplitudes[1][1] ? 0 : 1;
  EXPECT_NEAR(dwells.taus[1][static_cast<std::size_t>(major)] * dtMs, 2.0, 0.2);
  EXPECT_NE(DwellComponentNote(1 - major, dwells.taus[1].data(), dwells.amplitudes[1].data()), "");
  const QImage page7 = Shoot("chain-page7-dwelltimes.png");
  EXPECT_GT(page7.width(), 400);
  // Only the probabilities box: no refusal, no warning.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Probabilities:", 0), 0u);
}

// The equidistant fit with "Allow Keyboard Input in fit" on, after keys the
// fit polls (i opens the start values, s stops) were typed into an earlier
// box, the fit's own dialog closed with Return: the fit reads only keys
// pressed while it runs, so it opens no box and runs to its end. Any box
// that opens during the fit is recorded and cancelled.
TEST_F(SingleChannelChainQtTest, KeysTypedBeforeTheEquidistantFitReachNothing) {
  Run(kConstruct, {[](QDialog& d) { Field(d, AmpHistoConstructDiag::kBinWidthId)->setText("0.1"); }});
  Run(kFit, {[](QDialog& d) { Field(d, AmpHistoDiag::kComponentsId)->setText("2"); }});

  QStringList boxes;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, &watch, [&boxes] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !platform::Busy()) return;
    QLineEdit* prompt = Field(*box, IODiag::kPromptId);
    boxes << (prompt ? prompt->text() : box->windowTitle());
    box->reject();
  });
  watch.start();
  bool closedByReturn = false;
  OnNextModalDialog([&closedByReturn](QDialog& d) {
    Field(d, AmpHistoDiag::kComponentsId)->setText("2");
    Check(d, AmpHistoDiag::kEquidistantId, true);
    Check(d, AmpHistoDiag::kKeyboardId, true);
    QLineEdit* step = Field(d, AmpHistoDiag::kStepSizeId);
    QTest::keyClicks(step, "is");
    step->setText("0.2");
    QTest::keyClick(step, Qt::Key_Return);
    closedByReturn = d.result() == QDialog::Accepted && !d.isVisible();
    if (!closedByReturn) d.reject();
  });
  ASSERT_TRUE(Frame().TriggerCommand(kFit));
  Settle();
  watch.stop();
  ASSERT_TRUE(closedByReturn);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral(", ")).toStdString();
  const AmpHistoRecord& histogram = Series0().ampHisto;
  EXPECT_EQ(histogram.equidistant, 1);
  EXPECT_EQ(splitt->GetMainView()->gaussFitEnd.text.find("stopped by the user"), std::string::npos)
      << splitt->GetMainView()->gaussFitEnd.text;
  EXPECT_EQ(histogram.fitFlag1, 1);
}

// A window at rest is at rest: after each command of the histogram, and
// after View / General and back, no widget paints again while the program
// waits for input. Three Gaussians in a pane of 300 pixels list more lines
// than their box shows, so that the box scrolls.
TEST_F(SingleChannelChainQtTest, HistogramPageRestsAfterItsCommands) {
  TallAnalysisPane(300);
  std::string who;
  CVudView& view = *splitt->GetMainView();
  Run(kConstruct, {[](QDialog& d) { Field(d, AmpHistoConstructDiag::kBinWidthId)->setText("0.02"); }});
  ASSERT_EQ(view.GetPage(), CVudView::kAmplitudeHistogram);
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "after the construction: " << who;
  const auto three = [](QDialog& d) { Field(d, AmpHistoDiag::kComponentsId)->setText("3"); };
  Run(kFit, {three});
  ASSERT_NE(view.gaussFitEnd.text.find("Start values placed"), std::string::npos) << view.gaussFitEnd.text;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "with the start values placed: " << who;
  Run(kFit, {three});
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "after the fit: " << who;
  ASSERT_TRUE(Frame().TriggerCommand(view_command::kPageCommands[CVudView::kGeneral]));
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "on the general page: " << who;
  ASSERT_TRUE(Frame().TriggerCommand(view_command::kPageCommands[CVudView::kAmplitudeHistogram]));
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "back on the histogram: " << who;
  // Every page of the analysis pane, shown from the View menu, rests once drawn.
  for (int page = 0; page < CVudView::kPageCount; ++page) {
    SCOPED_TRACE(::testing::Message() << "page " << page);
    ASSERT_TRUE(Frame().TriggerCommand(view_command::kPageCommands[static_cast<std::size_t>(page)]));
    ASSERT_EQ(view.GetPage(), page);
    EXPECT_EQ(vudtest::IdlePaints(who), 0) << who;
  }
}

}  // namespace
