// The application on the Qt backend, offscreen, for the tests of this
// folder: a fresh CVudApp per test whose message boxes are collected.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "platform/Profile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "shell/App.h"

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
