// The application on the Qt backend, offscreen, for the tests of this
// folder: a fresh CVudApp per test whose message boxes are collected
// (AppQtTest), and the same started on the sample recording (SampleQtTest).
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "platform/Profile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "shell/document/VudDoc.h"
#include "shell/fitting/PlatformFitLoopIo.h"
#include "shell/frame/App.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "support/QtCallbacks.h"

namespace vudtest {

inline const std::string kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";

inline void Settle() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

inline QAction* FindAction(const QList<QAction*>& actions, int id) {
  for (QAction* action : actions) {
    if (action->menu())
      if (QAction* found = FindAction(action->menu()->actions(), id)) return found;
    if (!action->menu() && action->data().toInt() == id) return action;
  }
  return nullptr;
}

// Runs `act` on the next modal dialog as soon as it shows (the test then
// runs the command that opens it; `act` must close the dialog). The poll
// ends with the test.
inline void OnNextModalDialog(std::function<void(QDialog& dialog)> act) {
  auto* poll = new QTimer(&TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(*dialog);
  });
  poll->start();
}

// The object name a dialog's control of this id has.
inline QString ControlName(int id) { return QStringLiteral("control_%1").arg(id); }

// A dialog's controls by their ids.
inline QLineEdit* Field(QDialog& dialog, int id) { return dialog.findChild<QLineEdit*>(ControlName(id)); }
inline QPushButton* Button(QDialog& dialog, int id) { return dialog.findChild<QPushButton*>(ControlName(id)); }

// The folder under the build where the tests keep their screenshots, made
// on first use.
inline QString ScreenshotFolder() {
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  return folder;
}

// Answers the coming dialogs in order: each action fills one and presses
// OK (Cancel when the dialog has none); captions receives their titles.
inline void AnswerDialogs(std::vector<std::function<void(QDialog&)>> actions, std::vector<QString>& captions) {
  if (actions.empty()) return;
  OnNextModalDialog([actions, &captions](QDialog& dialog) mutable {
    captions.push_back(dialog.windowTitle());
    auto act = actions.front();
    actions.erase(actions.begin());
    AnswerDialogs(actions, captions);
    act(dialog);
    if (QPushButton* ok = Button(dialog, platform::IDOK)) ok->click();
    else dialog.reject();
  });
}

// The Qt backend of the tests. Its clock is the machine's until a test
// makes every stop check of a fit pass the window's events: from then on
// each reading moves it on by the interval between two passes
// (kFitEventPassMs), so that a fit lets the events in at its first check
// and at each one after, however fast the machine and the build. A test of
// what the window does while a fit runs needs no fit slower than that
// interval.
class QtTestBackend : public platform::QtBackend {
 public:
  void PassEventsAtEveryStopCheck() { stepped_ = true; }
  double NowMilliseconds() override { return stepped_ ? clock_ += kFitEventPassMs : QtBackend::NowMilliseconds(); }

 private:
  bool stepped_ = false;
  double clock_ = 0.0;
};

class AppQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    backend.SetMessageBoxResponder([this](QMessageBox& box) {
      messages.push_back(box.text().toStdString());
      if (backend.MainWindowText()) boxesOverProgress.push_back(box.text().toStdString());
    });
    CVudApp::Hooks hooks;
    hooks.mainWindowCreated = [this](platform::MdiFrame& frame) {
      backend.SetMainWindow(dynamic_cast<platform::QtMdiFrame&>(frame).MainWidget());
    };
    hooks.quit = [this] { quit = true; };
    app = std::make_unique<CVudApp>(hooks);
  }
  void TearDown() override {
    // Before any event pass: a call the test left queued refers to its
    // locals, which are gone.
    EndTestCallbacks();
    app.reset();
    Settle();
    // A computation's progress line goes before any box it ends with.
    for (const std::string& box : boxesOverProgress) ADD_FAILURE() << "a box over the progress line: " << box;
  }

  platform::QtMdiFrame& Frame() { return dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd()); }
  QList<QMdiSubWindow*> SubWindows() { return Frame().Area()->subWindowList(); }

  // Starts the program on the recording `path`, as `vud path` does, and lets
  // its window settle: `splitt` is then that window. Call it inside
  // ASSERT_NO_FATAL_FAILURE, so that a recording that did not open ends the test.
  void Start(const std::string& path) {
    ASSERT_TRUE(app->InitInstance({path}));
    Settle();
    splitt = app->GetActiveChildFrame();
    ASSERT_NE(splitt, nullptr);
  }
  CVudDoc& Doc() { return *splitt->GetDoc(); }
  Tree& TreePane() { return *splitt->GetTreeView(); }
  // Selects entry `entry` (0-based) in the tree and takes it, as a click on
  // it and Return do; false where the tree has no such entry.
  bool SelectEntry(int entry) {
    platform::TreeControl& tree = *TreePane().GetTreeCtrl();
    for (platform::TreeItem series = tree.GetChildItem(tree.GetRootItem()); series != 0;
         series = tree.GetNextSiblingItem(series))
      for (platform::TreeItem item = tree.GetChildItem(series); item != 0; item = tree.GetNextSiblingItem(item))
        if (tree.GetItemData(item) == entry + 1) {
          tree.SelectItem(item);
          const bool taken = TreePane().OnSelectionChanged(false, true);
          Settle();
          return taken;
        }
    return false;
  }
  // Selects series `series` (0-based) in the tree and takes it, likewise.
  bool SelectSeries(int series) {
    platform::TreeControl& tree = *TreePane().GetTreeCtrl();
    platform::TreeItem item = tree.GetChildItem(tree.GetRootItem());
    for (int k = 0; k < series && item != 0; ++k) item = tree.GetNextSiblingItem(item);
    if (item == 0) return false;
    tree.SelectItem(item);
    const bool taken = TreePane().OnSelectionChanged(false, true);
    Settle();
    return taken;
  }

  QApplication& qt = vudtest::App();
  QtTestBackend backend;
  platform::ScopedBackend guard{backend};
  std::vector<std::string> messages;
  // The boxes the default responder met with a progress line up.
  std::vector<std::string> boxesOverProgress;
  bool quit = false;
  std::unique_ptr<CVudApp> app;
  Splitt* splitt = nullptr;
};

// The program started on the sample recording that the build writes (the
// test is skipped where it did not).
class SampleQtTest : public AppQtTest {
 protected:
  void SetUp() override {
    AppQtTest::SetUp();
    if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
    ASSERT_NO_FATAL_FAILURE(Start(kSample));
  }
};

}  // namespace vudtest
