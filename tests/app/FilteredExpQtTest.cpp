// Filtered Exp on the Qt window system, offscreen, with the STOP window up:
// while the fit searches for the start of the response it shows how far it
// is over the main window, the windows repaint, and STOP ends it with a
// note that says so.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

#include "AppQtFixture.h"
#include "platform/InputQuery.h"
#include "platform/System.h"
#include "platform/qt/QtFrames.h"
#include "shell/document/VudDoc.h"
#include "shell/fitting/ExpFitCommands.h"
#include "shell/fitting/UserFitCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"

namespace {

using vudtest::Settle;

class FilteredExpQt : public vudtest::SampleQtTest {};

// Counts the paints of every widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(FilteredExpQt, ShowsProgressRepaintsAndStops) {
  CVudDoc& doc = Doc();
  const int entry = 0;
  ASSERT_TRUE(SelectEntry(entry));
  VudSettings& live = app->GetMainFrame()->live;
  live.NumberOfComponents = 2;
  live.ShowStopButton = 1;
  // The start of the response sought over most of the window.
  live.Cursor = {0.05, 0.1, 0.2, 0.6, 0.9};

  // STOP once the search has shown how far it is and how to stop it, and
  // the windows have repainted since the STOP window came up; the timer
  // runs only while the fit lets the events through, which it does at
  // every stop check here.
  backend.PassEventsAtEveryStopCheck();
  std::string progress;
  PaintCounter counter;
  bool counting = false;
  QTimer press;
  press.setInterval(0);
  QObject::connect(&press, &QTimer::timeout, &press, [&] {
    QWidget* stop = backend.StopWindow();
    if (!stop) return;
    if (!counting) {
      QCoreApplication::instance()->installEventFilter(&counter);
      counting = true;
    }
    QLabel* text = backend.MainWindowText();
    if (!text || !text->text().contains(QStringLiteral("ends the fit")) || counter.paints == 0) return;
    progress = text->text().toStdString();
    stop->findChild<QPushButton*>()->click();
    press.stop();
  });
  press.start();
  std::vector<QString> captions;
  vudtest::AnswerDialogs({[](QDialog& d) { vudtest::Field(d, IODiag::kValueId)->setText("2000"); }}, captions);
  ASSERT_TRUE(Frame().TriggerCommand(user_fit_command::kFilteredExp));
  QCoreApplication::instance()->removeEventFilter(&counter);

  ASSERT_EQ(captions.size(), 1u);
  // The search's progress (how far it is), and how to stop the fit.
  EXPECT_TRUE(progress.starts_with("scoring ") || progress.starts_with("start ") ||
              progress.starts_with("building on one component fewer"))
      << progress;
  EXPECT_TRUE(progress.ends_with("ends the fit)") && progress.find("STOP") != std::string::npos) << progress;
  EXPECT_GT(counter.paints, 0) << "the windows repaint while the fit runs";
  EXPECT_EQ(doc.recording.GetFitCurve(entry).present, kFitCurveFiltered);
  EXPECT_EQ(doc.recording.GetFitCurve(entry).warning.rfind("Not converged: stopped by the user", 0), 0u)
      << doc.recording.GetFitCurve(entry).warning;
  Settle();
  EXPECT_EQ(backend.StopWindow(), nullptr) << "the STOP window goes with the fit";
  platform::StopFlag() = 0;
}

// The question in the real window says which samples the fit's sum of
// squares covers; after a zero-slope fit, the filtered fit leaves no
// initial value in the pane (the zero-slope fit's stayed there). Both are
// kept as screenshots.
TEST_F(FilteredExpQt, TheQuestionNamesTheSamplesAndThePaneTheFitsOwnValues) {
  CVudDoc& doc = Doc();
  ASSERT_TRUE(SelectEntry(0));
  VudSettings& live = app->GetMainFrame()->live;
  live.NumberOfComponents = 2;
  live.Cursor = {0.05, 0.1, 0.2, 0.6, 0.15};
  ASSERT_TRUE(Frame().TriggerCommand(exp_fit_command::kFitExpsZeroSlope));
  Settle();
  ASSERT_NE(doc.recording.GetResults(0)[3], 0.0);

  live.NumberOfComponents = 1;
  std::string question;
  backend.SetMessageBoxResponder([&](QMessageBox& box) {
    question = box.text().toStdString();
    // Laid out as the user sees it (No, the escape button, answers it).
    box.show();
    Settle();
    box.grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/filtered-exp-question.png"), "PNG");
    box.hide();
  });
  std::vector<QString> captions;
  vudtest::AnswerDialogs({[](QDialog& d) { vudtest::Field(d, IODiag::kValueId)->setText("2000"); }}, captions);
  ASSERT_TRUE(Frame().TriggerCommand(user_fit_command::kFilteredExp));
  Settle();
  EXPECT_EQ(question.rfind("Use array for start values\n\nThe fit compares the filtered model with every sample "
                           "from the left red cursor to the right green cursor (samples ",
                           0),
            0u)
      << question;
  EXPECT_EQ(doc.recording.GetFitCurve(0).present, kFitCurveFiltered);
  EXPECT_EQ(doc.recording.GetResults(0)[3], 0.0);
  auto& child = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
  QWidget* pane = child.PaneWidget(*splitt->GetMainView());
  ASSERT_NE(pane, nullptr);
  pane->grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/filtered-exp-pane.png"), "PNG");
}

}  // namespace
