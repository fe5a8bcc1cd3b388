// A long fit of the user's function on the Qt window system, offscreen: its
// progress over the main window says how to stop it, the windows repaint
// while it runs, and STOP (with its window up) or the key s ends it with a
// note that says so. A screenshot of the main window with the progress is
// kept with the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AppQtFixture.h"
#include "platform/System.h"
#include "shell/ExpFitFixture.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/frame/StopButtonGuard.h"

namespace {

using vudtest::Settle;

class FitStopQt : public vudtest::SampleQtTest {
 protected:
  // The document's recording replaced by one entry of `points` samples of
  // `decay`, the fit window over all of them.
  CVudDoc& OnDecay(const expfit::Samples& decay, int points) {
    CVudDoc& doc = Doc();
    doc.recording = expfit::MakeRecording({{decay}}, points);
    expfit::SetCursors(Live(), points, 0, points - 1, 0);
    return doc;
  }
  VudSettings& Live() { return app->GetMainFrame()->live; }
};

TEST_F(FitStopQt, LongUserFunctionFitSaysHowToStopAndEndsAtStopOrS) {
  CMainFrame& mainFrame = *app->GetMainFrame();
  // Half a million samples of two decays: a fit of tens of seconds.
  CVudDoc& doc = OnDecay(expfit::Exponentials(100, {{3000, 2000}, {1500, 60000}}), 500000);
  VudSettings& live = Live();
  live.UserFunction = "A[0]*EXP(-X/A[1])+A[2]*EXP(-X/A[3])+A[4]";
  live.AllowKeyboardInput = 1;
  live.MaxIter = 100000;

  struct Case {
    bool stopButton;
    const char* hint;
  };
  for (const Case c : {Case{true, "(STOP or s ends the fit)"}, Case{false, "(s ends the fit)"}}) {
    live.ShowStopButton = c.stopButton;
    live.A = {};
    live.A[0] = 2e-9;
    live.A[1] = 0.05;
    live.A[2] = 1e-9;
    live.A[3] = 2.0;
    live.A[4] = 1e-10;
    live.AFit.fill(0);
    for (int i = 0; i < 5; ++i) live.AFit[static_cast<std::size_t>(i)] = 1;
    doc.recording.GetFitCurve(0).warning.clear();

    // Once the progress names how to stop the fit: a screenshot, then STOP
    // or s. The timer runs only while the fit lets the events through,
    // which it does at every stop check here.
    backend.PassEventsAtEveryStopCheck();
    std::string progress;
    QTimer press;
    press.setInterval(0);
    QObject::connect(&press, &QTimer::timeout, &press, [&] {
      QLabel* text = backend.MainWindowText();
      if (!text || !text->isVisible() || !text->text().endsWith(QString::fromLatin1(c.hint))) return;
      progress = text->text().toStdString();
      if (c.stopButton) {
        const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        Frame().MainWidget()->grab().save(folder + QStringLiteral("/fit-progress.png"), "PNG");
        QWidget* stop = backend.StopWindow();
        if (!stop) return;
        stop->findChild<QPushButton*>()->click();
      } else {
        QTest::keyClick(Frame().MainWidget(), Qt::Key_S);
      }
      press.stop();
    });
    press.start();
    int cursors[5];
    doc.CursorIndexes(0, cursors);
    {
      const StopButtonGuard stop(&mainFrame);
      ASSERT_TRUE(doc.FitUserFunction(0, cursors, 1, 0, 0, nullptr));
    }
    press.stop();
    EXPECT_TRUE(progress.ends_with(c.hint)) << progress;
    EXPECT_EQ(doc.recording.GetFitCurve(0).warning, "Not converged: stopped by the user") << c.hint;
    Settle();
    EXPECT_EQ(backend.StopWindow(), nullptr) << "the STOP window goes with the fit";
    platform::StopFlag() = 0;
  }
}

// A plain fit of three exponentials over a window of 200,000 points (long
// enough to be searched on the means of its bins), through the window: run
// through, it reaches the least-squares optimum; with s pressed once its
// progress says so, it ends with a note that says so.
TEST_F(FitStopQt, LongWindowExponentialFitEndsAtTheDecayOrAtS) {
  CVudDoc& doc = OnDecay(expfit::Exponentials(200, {{3000, 300.0}, {1500, 3000.0}, {-800, 30000.0}}), 200000);
  VudSettings& live = Live();
  live.NumberOfComponents = 3;
  live.AllowKeyboardInput = 1;
  live.ShowStopButton = 0;
  int cursors[5];
  doc.CursorIndexes(0, cursors);

  ASSERT_TRUE(doc.FitExponential(0, cursors, 3));
  std::vector<double> fitted;
  for (int k = 14; k < 17; ++k) fitted.push_back(doc.recording.GetResults(0)[k] / expfit::kInterval);
  std::sort(fitted.begin(), fitted.end());
  // The optimum of the truncated samples: scipy's curve_fit with
  // tolerances of 1e-15, started at the generating values.
  const double optimum[] = {300.0093048607681, 2995.395223062237, 30016.776920045842};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(fitted[static_cast<std::size_t>(k)], optimum[k], 1e-6 * optimum[k]);
  EXPECT_EQ(doc.recording.GetFitCurve(0).warning.find("Not converged"), std::string::npos)
      << doc.recording.GetFitCurve(0).warning;

  std::string progress;
  backend.PassEventsAtEveryStopCheck();
  QTimer press;
  press.setInterval(0);
  QObject::connect(&press, &QTimer::timeout, &press, [&] {
    QLabel* text = backend.MainWindowText();
    if (!text || !text->isVisible() || !text->text().endsWith(QStringLiteral("(s ends the fit)"))) return;
    progress = text->text().toStdString();
    QTest::keyClick(Frame().MainWidget(), Qt::Key_S);
    press.stop();
  });
  press.start();
  ASSERT_TRUE(doc.FitExponential(0, cursors, 3));
  press.stop();
  EXPECT_TRUE(progress.ends_with("(s ends the fit)")) << progress;
  EXPECT_EQ(doc.recording.GetFitCurve(0).warning.rfind("Not converged: stopped by the user", 0), 0u)
      << doc.recording.GetFitCurve(0).warning;
}

}  // namespace
