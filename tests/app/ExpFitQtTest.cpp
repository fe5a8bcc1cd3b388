// Fit Exponential on the Qt window system, offscreen: an entry of the
// sample recording selected in the tree, Ctrl+E in the tree pane fits it,
// its progress (each line naming the phase, and how to stop the fit) shows
// over the main window until the fit is over, and the trace pane draws the
// fit curve. A screenshot is kept with the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "AppQtFixture.h"
#include "platform/Profile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "shell/frame/App.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/fitting/UserFitCommands.h"
#include "support/TestData.h"

namespace {

using vudtest::Settle;

class ExpFitQt : public vudtest::SampleQtTest {};
class ExpFitOnARecordingQt : public vudtest::AppQtTest {};

TEST_F(ExpFitQt, CtrlEFitsTheSelectedEntry) {
  CVudDoc& doc = Doc();
  ASSERT_TRUE(SelectEntry(8));
  VudSettings& live = app->GetMainFrame()->live;
  live.NumberOfComponents = 1;
  // The rise of the current towards its plateau.
  live.Cursor = {0.05, 0.1, 0.2, 0.6, 0.2};
  ASSERT_EQ(doc.recording.GetFitCurve(8).present, 0);

  auto& frame = dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd());
  auto& child = dynamic_cast<platform::QtMdiChild&>(*frame.ActiveChild());
  // The lines of progress, as the window shows them at each stop check.
  live.AllowKeyboardInput = 1;
  backend.PassEventsAtEveryStopCheck();
  QStringList shown;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
    if (QLabel* text = backend.MainWindowText(); text && (shown.isEmpty() || shown.back() != text->text()))
      shown << text->text();
  });
  watch.start();
  QKeyEvent event(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier);
  QCoreApplication::sendEvent(child.PaneWidget(*child.ActivePane()), &event);
  watch.stop();

  // Never a bare number: each line names the phase of the fit (the search
  // for start values, the descent and its iteration), with how to stop it.
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_TRUE(shown.front().startsWith(QStringLiteral("searching for start values"))) << shown.front().toStdString();
  for (const QString& line : shown) {
    EXPECT_TRUE(line.front().isLetter()) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("   (s ends the fit)"))) << line.toStdString();
  }
  EXPECT_EQ(doc.recording.GetFitCurve(8).present, 1);
  EXPECT_GT(doc.recording.GetResults(8)[14], 0.0);
  EXPECT_TRUE(doc.IsModified());
  // The command has returned; the event loop has not run since.
  QLabel* progress = backend.MainWindowText();
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(progress->text().isEmpty());
  EXPECT_EQ(progress->pos(), QPoint(150, 100));
  Settle();
  EXPECT_EQ(backend.MainWindowText(), nullptr) << "the progress goes with the fit";
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  frame.MainWidget()->grab().save(folder + QStringLiteral("/fit-exponential.png"), "PNG");
  EXPECT_TRUE(messages.empty());
  app.reset();
  Settle();
}

// Fit exps cg_descent from its menu command on a recording a lab opens:
// four components on 1001 samples after the step of File_axon_5.abf, where
// three decays run out far beyond the window towards a polynomial. The fit
// used to stop 1.6e-3 above that limit, silently; it now walks them out to
// within 2e-4 of it and says that it has not converged (the limit is no
// point of the model). Limit: numpy QR on 1, u, u^2, u^3 and one
// exponential whose tau (77.806 samples) scipy minimised, in the samples'
// raw units squared, as the command keeps its sum of squares.
TEST_F(ExpFitOnARecordingQt, CgDescentWalksSlowDecaysTowardsTheirLimit) {
  VUD_REQUIRE_TESTDATA("abf2/File_axon_5.abf");
  ASSERT_NO_FATAL_FAILURE(Start(TestDataPath("abf2/File_axon_5.abf")));
  CVudDoc& doc = Doc();
  ASSERT_TRUE(SelectEntry(0));
  const int points = doc.recording.GetEntry(0).GetNumPoints(0);
  ASSERT_EQ(points, 20000);
  const auto at = [points](int index) { return (index + 0.5) / (points - 1); };
  VudSettings& live = app->GetMainFrame()->live;
  live.NumberOfComponents = 4;
  // Red on the baseline before the step, green on the range, blue on the
  // left green one.
  live.Cursor = {at(100), at(11000), at(12000), at(13000), at(12000)};
  ASSERT_TRUE(splitt->OnCommand(user_fit_command::kFitExpsCgDescent));
  Settle();
  const double limit = 5.093739977289e13;
  const double squares = doc.lastFitError;  // in raw units squared
  EXPECT_GE(squares, (1 - 1e-7) * limit);
  EXPECT_LT(squares, (1 + 2e-4) * limit);
  const FitCurve& curve = doc.recording.GetFitCurve(0);
  EXPECT_EQ(curve.present, 1);
  EXPECT_EQ(curve.warning, "Not converged: no further descent");
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  Frame().MainWidget()->grab().save(folder + QStringLiteral("/fit-cg-slow-decays.png"), "PNG");
  EXPECT_TRUE(messages.empty());
  app.reset();
  Settle();
}

}  // namespace
