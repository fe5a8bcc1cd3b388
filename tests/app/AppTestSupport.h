// The QApplication of the application tests, made on first use (the tests
// run under gtest_main) and kept for the whole run.
#pragma once

#include <QApplication>

namespace vudtest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace vudtest
