// Closing recordings and quitting on the Qt window system, offscreen, under
// the sanitizers: File > Exit from the real menu with a changed recording
// (Cancel, Yes and No to the save question, with two and three recordings),
// and a window closed while a fit runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <string>
#include <vector>

#include "AppQtFixture.h"
#include "platform/CommandState.h"
#include "platform/Profile.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "support/TempDir.h"

namespace {

using vudtest::FindAction;
using vudtest::kSample;
using vudtest::Settle;

class CloseQt : public vudtest::AppQtTest {
 protected:
  // Chooses a menu item as the user does: the menu opens, the item is
  // highlighted and Return activates it, so the menu's own code is on the
  // stack while the command runs.
  void ChooseFromMenu(int id) {
    QAction* action = FindAction(Frame().MainWidget()->menuBar()->actions(), id);
    ASSERT_NE(action, nullptr) << id;
    QMenu* menu = nullptr;
    for (QObject* up = action->parent(); up && !menu; up = up->parent()) menu = qobject_cast<QMenu*>(up);
    ASSERT_NE(menu, nullptr) << id;
    menu->popup(QPoint(0, 0));
    Settle();
    menu->setActiveAction(action);
    chosenFrom_ = menu;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &press);
  }

  // Answers every message box in its own event loop, as the user would: the
  // save question with `answer`, any other question with Yes. Each box stays
  // a while first, so that the program's pending work runs inside its loop.
  void AnswerBoxes(QMessageBox::StandardButton answer) {
    backend.SetMessageBoxResponder({});
    boxes_.setInterval(5);
    QObject::connect(&boxes_, &QTimer::timeout, &boxes_, [this, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (box != shown_) {
        shown_ = box;
        ticks_ = 0;
      }
      if (++ticks_ < 10) return;
      shown_ = nullptr;
      // The menu's own code is still on the stack below the box: a menu
      // freed now is written to when the box returns (Qt itself is not
      // instrumented, so only this check sees it).
      if (!chosenFrom_) menuFreedUnderBox_ = true;
      const std::string text = box->text().toStdString();
      messages.push_back(text);
      const bool saveQuestion = text.rfind("The file ", 0) == 0;
      if (QAbstractButton* button = box->button(saveQuestion ? answer : QMessageBox::Yes)) button->click();
      else box->reject();
    });
    boxes_.start();
  }

  std::vector<std::string> SaveQuestions() const {
    std::vector<std::string> questions;
    for (const std::string& text : messages)
      if (text.rfind("The file ", 0) == 0) questions.push_back(text);
    return questions;
  }

  QTimer boxes_;
  QPointer<QMessageBox> shown_;
  int ticks_ = 0;
  QPointer<QMenu> chosenFrom_;
  bool menuFreedUnderBox_ = false;
};

TEST_F(CloseQt, ExitWithAChangedRecordingNeverTouchesFreedMemory) {
  if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
  struct Case {
    QMessageBox::StandardButton answer;
    int recordings;
  };
  const Case cases[] = {{QMessageBox::Cancel, 2}, {QMessageBox::Yes, 2}, {QMessageBox::No, 2},
                        {QMessageBox::Cancel, 3}, {QMessageBox::Yes, 3}, {QMessageBox::No, 3}};
  for (const Case& c : cases) {
    const bool cancel = c.answer == QMessageBox::Cancel;
    SCOPED_TRACE((cancel ? "Cancel, " : c.answer == QMessageBox::Yes ? "Yes, " : "No, ") +
                 std::to_string(c.recordings) + " recordings");
    TearDown();
    SetUp();
    quit = false;
    messages.clear();
    menuFreedUnderBox_ = false;
    TempDir temp;
    std::vector<std::string> paths;
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
      paths.push_back(temp.File(name));
      ASSERT_TRUE(QFile::copy(QString::fromStdString(kSample), QString::fromStdString(paths.back())));
    }
    ASSERT_TRUE(app->InitInstance({paths[0]}));
    Settle();
    // The first recording changes; with three, the second does too, and the
    // third is opened unchanged.
    app->GetActiveChildFrame()->GetDoc()->SetModifiedFlag(true);
    for (int k = 1; k < c.recordings; ++k) {
      platform::CurrentProfile().AddRecentFile(paths[static_cast<std::size_t>(k)]);
      app->OnIdle();
      ChooseFromMenu(app_command::kRecentFile);  // the newest entry of the list
      Settle();
      ASSERT_EQ(app->GetActiveChildFrame()->GetDoc()->GetPathName(), paths[static_cast<std::size_t>(k)]);
      if (k == 1 && c.recordings == 3) app->GetActiveChildFrame()->GetDoc()->SetModifiedFlag(true);
    }
    ASSERT_EQ(SubWindows().size(), c.recordings);
    const int changed = c.recordings == 3 ? 2 : 1;

    AnswerBoxes(c.answer);
    ChooseFromMenu(app_command::kExit);
    for (int i = 0; i < 5; ++i) Settle();
    boxes_.stop();
    boxes_.disconnect();

    const std::vector<std::string> questions = SaveQuestions();
    EXPECT_FALSE(menuFreedUnderBox_) << "the File menu was freed while its Exit still ran";
    if (cancel) {
      EXPECT_FALSE(quit);
      EXPECT_EQ(SubWindows().size(), c.recordings) << "every recording stays open";
      EXPECT_EQ(app->GetChildFrames().size(), static_cast<std::size_t>(c.recordings));
      ASSERT_EQ(questions.size(), 1u) << "nothing is asked after a Cancel";
      EXPECT_EQ(questions[0], "The file " + paths[0] + "  has been changed. Do you want to save it?");
      for (Splitt* frame : app->GetChildFrames()) EXPECT_EQ(frame->GetDoc()->recording.GetEntryCount(), 20);
      EXPECT_TRUE(Frame().MainWidget()->isVisible()) << "the program runs on";
      for (Splitt* frame : app->GetChildFrames()) frame->GetDoc()->SetModifiedFlag(false);
    } else {
      EXPECT_TRUE(quit);
      EXPECT_TRUE(SubWindows().isEmpty());
      ASSERT_EQ(questions.size(), static_cast<std::size_t>(changed)) << "each changed recording is asked about once";
      for (int k = 0; k < changed; ++k)
        EXPECT_EQ(questions[static_cast<std::size_t>(k)],
                  "The file " + paths[static_cast<std::size_t>(k)] + "  has been changed. Do you want to save it?");
    }
  }
}

TEST_F(CloseQt, AWindowClosedDuringAFitClosesAfterIt) {
  if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
  ASSERT_NO_FATAL_FAILURE(Start(kSample));
  CVudDoc& doc = Doc();
  // The ninth entry of the sample: the rise of a current.
  ASSERT_TRUE(SelectEntry(8));
  VudSettings& live = app->GetMainFrame()->live;
  live.NumberOfComponents = 3;
  live.Cursor = {0.05, 0.1, 0.2, 0.6, 0.2};

  backend.SetMessageBoxResponder([this](QMessageBox& box) {
    messages.push_back(box.text().toStdString());
    if (box.text().startsWith(QStringLiteral("The file "))) box.button(QMessageBox::No)->click();
  });
  // The user starts a zoom rectangle over the traces, closes the window and
  // starts File New while the fit polls.
  Traces& tracePane = *splitt->GetLowerView();
  QWidget* traces = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild()).PaneWidget(tracePane);
  ASSERT_NE(traces, nullptr);
  const QPoint from(20, 40);
  const auto mouse = [traces](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, traces->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(traces, &event);
  };
  const auto startRectangle = [&] {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPoint(traces->width() / 2, 80), Qt::NoButton, Qt::LeftButton);
  };
  bool tried = false;
  bool busy = false;
  bool closed = true;
  bool started = true;
  auto* child = &dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
  // The fit lets the window's events in at its first stop check, where
  // this call runs.
  backend.PassEventsAtEveryStopCheck();
  QTimer::singleShot(0, vudtest::CallbackContext(), [&] {
    tried = true;
    busy = platform::Busy();
    startRectangle();
    closed = child->SubWindow()->close();
    started = Frame().TriggerCommand(app_command::kFileNew);
  });
  QKeyEvent event(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier);
  QCoreApplication::sendEvent(child->PaneWidget(*child->ActivePane()), &event);

  ASSERT_TRUE(tried) << "the fit polled the window system";
  EXPECT_TRUE(busy);
  EXPECT_FALSE(closed) << "the close waits for the fit";
  EXPECT_FALSE(started) << "no second command starts inside the fit";
  ASSERT_EQ(SubWindows().size(), 1);
  ASSERT_EQ(app->GetChildFrames().size(), 1u);
  EXPECT_EQ(&doc, app->GetActiveChildFrame()->GetDoc());
  EXPECT_EQ(doc.recording.GetEntryCount(), 20);
  EXPECT_EQ(doc.recording.GetFitCurve(8).present, 1) << "the fit finished on its recording";
  // Its time constants were stored (three components on this rise: the
  // lowest sum of squares has a growing one, which the note names).
  EXPECT_NE(doc.recording.GetResults(8)[14], 0.0);
  EXPECT_NE(doc.recording.GetResults(8)[16], 0.0);
  EXPECT_TRUE(Frame().MainWidget()->statusBar()->currentMessage().startsWith(QStringLiteral("A command is running")));
  EXPECT_FALSE(tracePane.zoomRectangle) << "the click did not reach the trace pane";
  startRectangle();
  EXPECT_TRUE(tracePane.zoomRectangle) << "the same click does once the fit has ended";
  mouse(QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);  // too small a rectangle to zoom

  // Once the fit has returned, the close goes ahead and asks about the fit.
  Settle();
  EXPECT_TRUE(SubWindows().isEmpty());
  EXPECT_TRUE(app->GetChildFrames().empty());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "The file " + kSample + "  has been changed. Do you want to save it?");
  EXPECT_FALSE(quit) << "the program runs on";
}

}  // namespace
