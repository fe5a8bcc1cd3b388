// Hidden Markov / Idealize on the Qt window system, offscreen: the menu item
// is enabled over the sample recording, dialog 199 shows with its iteration
// fields disabled, and OK leaves decoded levels in the entries' fit curves.
// A screenshot of the dialog is kept with the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AppQtFixture.h"
#include "platform/CommandState.h"
#include "shell/models/HMIdealizeDiag.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/models/EditStates.h"

namespace {

using vudtest::FindAction;
using vudtest::OnNextModalDialog;
using vudtest::SampleQtTest;
using vudtest::Settle;

using vudtest::ControlName;

// States of 0 and -5 pA (SD 2 pA) joined by the two rates.
void TwoStates(Model& model, const char* opening, const char* closing) {
  for (const char* current : {"0", "-5"}) {
    ModelState s;
    s.current.SetTextUnparsed(current);
    s.sigma.SetTextUnparsed("2");
    model.AddState(s);
  }
  model.SetRate(0, 1, opening, 0, 1);
  model.SetRate(1, 0, closing, 0, 1);
}

// A model of two states whose rates A[0] and A[1] (100/s each) are flagged
// for fitting, and the first entry of the recording selected.
void TwoStatesForTheFit(CVudApp& app, Splitt& splitt) {
  Model& model = app.model;
  TwoStates(model, "A[0]", "A[1]");
  model.A[0] = model.A[1] = 100.0;
  model.fitFlags[0] = model.fitFlags[1] = 1;
  ASSERT_TRUE(model.IsReady());
  splitt.GetDoc()->entrySelected = 1;
  splitt.GetDoc()->selectedIndex = 0;
  app.OnIdle();
  Settle();
}

TEST_F(SampleQtTest, HiddenMarkovIdealizeThroughTheMenu) {
  Model& model = app->model;
  TwoStates(model, "100", "100");
  ASSERT_TRUE(model.IsReady());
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
TEST_F(SampleQtTest, GatingCellDialogThroughTheMenu) {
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

// Hidden Markov / Fit through the menu on the Qt event loop: the fit polls
// the window system while it runs and ends with its report.
TEST_F(SampleQtTest, HiddenMarkovFitThroughTheMenuReports) {
  ASSERT_NO_FATAL_FAILURE(TwoStatesForTheFit(*app, *splitt));
  QAction* item = FindAction(Frame().MainWidget()->menuBar()->actions(), 33110);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->isEnabled());
  QString title;
  OnNextModalDialog([&](QDialog& dialog) {
    title = dialog.windowTitle();
    if (auto* ok = dialog.findChild<QPushButton*>(ControlName(1))) ok->click();
    else dialog.reject();
  });
  item->trigger();
  Settle();
  EXPECT_EQ(title, QStringLiteral("Hidden Markov Fit"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Log-likelihood ", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("\nA[1] = "), std::string::npos) << messages[0];
}

// An Esc that closed an earlier dialog (the model window's Edit / Array)
// does not stop the next Hidden Markov / Fit: the fit runs to its maximum
// and says so.
TEST_F(SampleQtTest, AnEscThatClosedAnEarlierDialogDoesNotStopTheHiddenMarkovFit) {
  ASSERT_NO_FATAL_FAILURE(TwoStatesForTheFit(*app, *splitt));
  Model& model = app->model;

  app->OnShowHideModelWindow();
  Settle();
  auto& modelWindow = dynamic_cast<platform::QtSdiFrame&>(*app->GetModelWindow());
  QAction* array = FindAction(modelWindow.MainWidget()->menuBar()->actions(), model_window_command::kEditArray);
  ASSERT_NE(array, nullptr);
  bool closedByEsc = false;
  OnNextModalDialog([&](QDialog& dialog) {
    QTest::keyClick(&dialog, Qt::Key_Escape);
    closedByEsc = !dialog.isVisible();
    if (!closedByEsc) dialog.reject();
  });
  array->trigger();
  Settle();
  ASSERT_TRUE(closedByEsc);

  QAction* fit = FindAction(Frame().MainWidget()->menuBar()->actions(), 33110);
  ASSERT_NE(fit, nullptr);
  OnNextModalDialog([&](QDialog& dialog) {
    if (auto* ok = dialog.findChild<QPushButton*>(ControlName(1))) ok->click();
    else dialog.reject();
  });
  fit->trigger();
  Settle();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("\nConverged at the maximum of the likelihood."), std::string::npos) << messages[0];
  EXPECT_EQ(messages[0].find("stopped by the user"), std::string::npos) << messages[0];
  EXPECT_NE(model.A[0], 100.0);
}

// A Hidden Markov / Fit stopped with Esc, whose release never reaches the
// program (it goes to a window that closed on the press): the next fit,
// from a start typed anew, runs to its maximum and says so, as the first
// would. The Esc comes at the first fit's first poll after its progress
// shows, whatever its speed.
TEST_F(SampleQtTest, AFitStoppedWithEscLeavesNothingThatStopsTheNext) {
  ASSERT_NO_FATAL_FAILURE(TwoStatesForTheFit(*app, *splitt));
  Model& model = app->model;
  QAction* fit = FindAction(Frame().MainWidget()->menuBar()->actions(), 33110);
  ASSERT_NE(fit, nullptr);
  const auto runFit = [&] {
    OnNextModalDialog([](QDialog& dialog) {
      if (auto* ok = dialog.findChild<QPushButton*>(ControlName(1))) ok->click();
      else dialog.reject();
    });
    fit->trigger();
    Settle();
  };

  QTimer esc;
  esc.setInterval(0);
  QObject::connect(&esc, &QTimer::timeout, &esc, [&] {
    const QLabel* progress = backend.MainWindowText();
    if (!platform::Busy() || !progress || !progress->text().startsWith(QStringLiteral("Hidden Markov fit:"))) return;
    QTest::keyPress(Frame().MainWidget(), Qt::Key_Escape);
    esc.stop();
  });
  esc.start();
  runFit();
  ASSERT_FALSE(esc.isActive()) << "the fit polled";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Not converged: stopped by the user"), std::string::npos) << messages[0];

  model.A[0] = model.A[1] = 100.0;
  runFit();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].find("\nConverged at the maximum of the likelihood."), std::string::npos) << messages[1];
  EXPECT_EQ(messages[1].find("stopped by the user"), std::string::npos) << messages[1];
  EXPECT_NE(model.A[0], 100.0);
}

}  // namespace
