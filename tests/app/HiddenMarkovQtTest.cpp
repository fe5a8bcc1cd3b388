// Hidden Markov / Idealize on the Qt window system, offscreen: the menu item
// is enabled over the sample recording, dialog 199 shows with its iteration
// fields disabled, and OK leaves decoded levels in the entries' fit curves.
// A screenshot of the dialog is kept with the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "AppQtFixture.h"
#include "shell/models/HMIdealizeDiag.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"

namespace {

using vudtest::AppQtTest;
using vudtest::FindAction;
using vudtest::kSample;
using vudtest::OnNextModalDialog;
using vudtest::Settle;

QString ControlName(int id) { return QStringLiteral("control_%1").arg(id); }

TEST_F(AppQtTest, HiddenMarkovIdealizeThroughTheMenu) {
  if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
  ASSERT_TRUE(app->InitInstance({kSample}));
  Settle();
  Model& model = app->model;
  for (const char* current : {"0", "-5"}) {
    ModelState s;
    s.current.SetTextUnparsed(current);
    s.sigma.SetTextUnparsed("2");
    model.AddState(s);
  }
  model.SetRate(0, 1, "100", 0, 1);
  model.SetRate(1, 0, "100", 0, 1);
  ASSERT_TRUE(model.IsReady());
  Splitt* splitt = app->GetActiveChildFrame();
  ASSERT_NE(splitt, nullptr);
  splitt->GetDoc()->seriesSelected = 1;
  splitt->GetDoc()->selectedIndex = 0;
  app->OnIdle();
  Settle();

  QAction* item = FindAction(Frame().MainWidget()->menuBar()->actions(), 33109);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  bool iterationsDisabled = false;
  QString title;
  OnNextModalDialog([&](QDialog& dialog) {
    title = dialog.windowTitle();
    if (auto* edit = dialog.findChild<QLineEdit*>(ControlName(HMIdealizeDiag::kMaxIterations)))
      iterationsDisabled = !edit->isEnabled();
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    dialog.grab().save(folder + QStringLiteral("/hidden-markov-idealize.png"), "PNG");
    if (auto* ok = dialog.findChild<QPushButton*>(ControlName(1))) ok->click();
    else dialog.reject();
  });
  item->trigger();
  Settle();
  EXPECT_EQ(title, QStringLiteral("Hidden Markov Idealization"));
  EXPECT_TRUE(iterationsDisabled);
  EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages[0]);
  const Recording& rec = splitt->GetDoc()->recording;
  const Series& series = rec.GetSeries(0);
  for (int e = series.firstEntry; e < series.firstEntry + series.entryCount; ++e) {
    const FitCurve& curve = rec.GetFitCurve(e);
    EXPECT_EQ(curve.present, kFitCurveIdealised) << e;
    EXPECT_EQ(curve.Count(), rec.GetEntry(e).GetNumPoints(0)) << e;
  }
}

}  // namespace

namespace {

// Fit Gating Cell: the range dialog, then dialog 210 with its own three
// closing buttons; "Fit now" with no relevant segment set ends in the
// segment message.
TEST_F(AppQtTest, GatingCellDialogThroughTheMenu) {
  if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
  ASSERT_TRUE(app->InitInstance({kSample}));
  Settle();
  Splitt* splitt = app->GetActiveChildFrame();
  ASSERT_NE(splitt, nullptr);
  splitt->GetDoc()->seriesSelected = 1;
  splitt->GetDoc()->selectedIndex = 0;
  app->GetMainFrame()->live.RelevantSegment = 0;
  app->OnIdle();
  Settle();
  QAction* item = FindAction(Frame().MainWidget()->menuBar()->actions(), 34187);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  QStringList buttons;
  OnNextModalDialog([&](QDialog& range) {
    OnNextModalDialog([&](QDialog& dialog) {
      for (QPushButton* b : dialog.findChildren<QPushButton*>()) buttons << b->text();
      const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
      QDir().mkpath(folder);
      dialog.grab().save(folder + QStringLiteral("/gating-cell-fit.png"), "PNG");
      if (auto* fitNow = dialog.findChild<QPushButton*>(ControlName(2171))) fitNow->click();
      else dialog.reject();
    });
    if (auto* ok = range.findChild<QPushButton*>(ControlName(1))) ok->click();
    else range.reject();
  });
  item->trigger();
  Settle();
  EXPECT_TRUE(buttons.contains(QStringLiteral("Fit now")));
  EXPECT_TRUE(buttons.contains(QStringLiteral("Take Params, but dont'fit now")));
  EXPECT_EQ(buttons.count(QStringLiteral("OK")), 0) << "no OK of the host's own";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "The relevant segment is <=0  - BAD");
}

}  // namespace
