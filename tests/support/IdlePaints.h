// A window at rest is at rest: the paints of every widget while the program
// waits for input, once what was last asked of it has been drawn. A page
// that changes a control while it paints (text, font, size, visibility)
// can make the control, and the pane under it, paint again for ever, which
// keeps a processor core busy while nothing runs.
//
//   std::string who;
//   EXPECT_EQ(vudtest::IdlePaints(who), 0) << who;
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTest>
#include <map>
#include <string>

namespace vudtest {

// Counts the paints of every widget while it lives, by the widget's class
// and object name.
class PaintCounter : public QObject {
 public:
  PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  PaintCounter(const PaintCounter&) = delete;
  PaintCounter& operator=(const PaintCounter&) = delete;

  int Total() const {
    int total = 0;
    for (const auto& [name, count] : counts_) total += count;
    return total;
  }
  // "QPlainTextEdit control110 164; QWidget  164; ..."
  std::string Names() const {
    std::string text;
    for (const auto& [name, count] : counts_) text += name + " " + std::to_string(count) + "; ";
    return text;
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType())
      ++counts_[std::string(watched->metaObject()->className()) + " " + watched->objectName().toStdString()];
    return false;
  }

 private:
  std::map<std::string, int> counts_;
};

// The paints of twenty rounds of the event loop (each waiting up to 10 ms
// for the window system's timers and posted updates), after the window has
// drawn what it was last asked to; `who` names the widgets that painted.
// The count, not the time, is what a test checks: a window that repaints
// itself paints in every round.
inline int IdlePaints(std::string& who) {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  QTest::qWait(50);
  PaintCounter counter;
  for (int round = 0; round < 20; ++round) QTest::qWait(10);
  who = counter.Names();
  return counter.Total();
}

}  // namespace vudtest
