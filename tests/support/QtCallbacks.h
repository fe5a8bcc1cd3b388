// The owner of the timers and queued calls that a Qt test starts (a poll
// for the next dialog or menu, a call queued for the fit's next pass of the
// window's events). They refer to the test's locals, so none may run once
// the test has ended: a failed assertion returns with a dialog still
// awaited, and a later event pass would run the call on freed locals.
//
//   auto* poll = new QTimer(&vudtest::TestCallbacks());
//   QTimer::singleShot(0, vudtest::CallbackContext(), [&] { ... });
//
// EndTestCallbacks deletes them; a fixture whose TearDown lets the event
// loop run calls it first, and every test ends with it in any case.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QObjectList>

namespace vudtest {

inline QObject& TestCallbacks() {
  static auto* owner = new QObject;
  return *owner;
}

// The context of a queued call or a connection of the test: an object of
// the owner's, so the call goes with the test (a call queued on the owner
// itself would outlive it).
inline QObject* CallbackContext() { return new QObject(&TestCallbacks()); }

inline void EndTestCallbacks() {
  const QObjectList children = TestCallbacks().children();
  qDeleteAll(children);
}

class EndTestCallbacksListener : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { EndTestCallbacks(); }
};

inline const bool kTestCallbacksEndWithTheTest = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndTestCallbacksListener);
  return true;
}();

}  // namespace vudtest
