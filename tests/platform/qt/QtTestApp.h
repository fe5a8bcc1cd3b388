// The QApplication of the Qt tests, made on first use (the tests run under
// gtest_main), and helpers that act on modal windows while they run.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "support/QtCallbacks.h"

namespace vudtest {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "test_platform_qt";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept for the whole run: Qt must not be torn down among other statics.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs `act` on the first window that `find` returns once the event loop of a
// modal call runs, and closes that window if `act` left it open, so that a
// failing test cannot hang. The poll ends with the test.
inline void WhenShown(std::function<QWidget*()> find, std::function<void(QWidget*)> act) {
  auto* poll = new QTimer(&TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, find, act] {
    QWidget* window = find();
    if (!window || !window->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    act(window);
    if (window->isVisible()) window->close();
  });
  poll->start();
}

inline void WhenModal(std::function<void(QWidget*)> act) {
  WhenShown([] { return QApplication::activeModalWidget(); }, std::move(act));
}

inline void WhenPopup(std::function<void(QWidget*)> act) {
  WhenShown([] { return QApplication::activePopupWidget(); }, std::move(act));
}

}  // namespace vudtest
