// The application on the Qt backend, offscreen, for the tests of this
// folder: a fresh CVudApp per test whose message boxes are collected.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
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
#include "shell/frame/App.h"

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
// runs the command that opens it; `act` must close the dialog).
inline void OnNextModalDialog(std::function<void(QDialog& dialog)> act) {
  auto* poll = new QTimer;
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

// A dialog's controls by their ids.
inline QLineEdit* Field(QDialog& dialog, int id) {
  return dialog.findChild<QLineEdit*>(QStringLiteral("control_%1").arg(id));
}
inline QPushButton* Button(QDialog& dialog, int id) {
  return dialog.findChild<QPushButton*>(QStringLiteral("control_%1").arg(id));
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

class AppQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    backend.SetMessageBoxResponder([this](QMessageBox& box) { messages.push_back(box.text().toStdString()); });
    CVudApp::Hooks hooks;
    hooks.mainWindowCreated = [this](platform::MdiFrame& frame) {
      backend.SetMainWindow(dynamic_cast<platform::QtMdiFrame&>(frame).MainWidget());
    };
    hooks.quit = [this] { quit = true; };
    app = std::make_unique<CVudApp>(hooks);
  }
  void TearDown() override {
    app.reset();
    Settle();
  }

  platform::QtMdiFrame& Frame() { return dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd()); }
  QList<QMdiSubWindow*> SubWindows() { return Frame().Area()->subWindowList(); }

  QApplication& qt = vudtest::App();
  platform::QtBackend backend;
  platform::ScopedBackend guard{backend};
  std::vector<std::string> messages;
  bool quit = false;
  std::unique_ptr<CVudApp> app;
};

}  // namespace vudtest
