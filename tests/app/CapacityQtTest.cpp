// Capacity commands on the Qt window system, offscreen, over the sample
// recording: F11 through its range dialog removes the capacitive transient
// at the start of a small step, and the dialog of the slow-component fit
// fits on a screen. Screenshots are kept with the others.
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "AppQtFixture.h"
#include "shell/editing/CapacityCommands.h"
#include "shell/frame/DiagCCC.h"
#include "shell/editing/DiagCapacity.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using vudtest::Settle;

using vudtest::ControlName;


// The range dialog answered with entry `entry` (1-based) alone; `next` is
// registered for the dialog that follows it.
void AnswerRange(int entry, std::function<void(QDialog&)> next = {}) {
  vudtest::OnNextModalDialog([entry, next](QDialog& dialog) {
    auto* first = dialog.findChild<QLineEdit*>(ControlName(DiagCCC::kFirstId));
    auto* last = dialog.findChild<QLineEdit*>(ControlName(DiagCCC::kLastId));
    auto* ok = dialog.findChild<QPushButton*>(ControlName(1));
    if (!first || !last || !ok) return dialog.reject();
    first->setText(QString::number(entry));
    last->setText(QString::number(entry));
    if (next) vudtest::OnNextModalDialog(next);
    ok->click();
  });
}

class CapacityQtTest : public vudtest::SampleQtTest {};

// The largest magnitude of samples from..to-1.
int Peak(const std::int32_t* samples, int from, int to) {
  int peak = 0;
  for (int i = from; i < to; ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

TEST_F(CapacityQtTest, F11RemovesTheTransientOfASmallStep) {
  // The first entry: a step from -80 to -60 mV, where the cell is nearly passive.
  SelectEntry(0);
  CVudDoc& doc = *splitt->GetDoc();
  ASSERT_TRUE(doc.entrySelected);
  const int channel = app->GetMainFrame()->live.GetChannel();
  // Entry 0 recorded from a passive cell without online leak subtraction:
  // a holding current of -20 pA and the transients of the steps of +20 mV
  // at 10 ms and -20 mV at 40 ms through 5 MOhm, decaying with Rs Cm = 0.1
  // ms (2 samples of 50 us; samples of 0.1 pA).
  std::int32_t* samples = doc.recording.GetEntry(0).GetData(channel);
  ASSERT_EQ(doc.recording.GetEntry(0).GetNumPoints(channel), 1200);
  for (int i = 0; i < 1200; ++i) {
    double current = -200.0;
    if (i >= 200) current += 40000.0 * std::exp(-(i - 200) / 2.0);
    if (i >= 800) current -= 40000.0 * std::exp(-(i - 800) / 2.0);
    samples[i] = static_cast<std::int32_t>(std::lround(current));
  }
  ASSERT_EQ(Peak(samples, 200, 206), 39800);

  AnswerRange(1);
  ASSERT_TRUE(app->GetMainWnd()->TriggerCommand(capacity_command::kMagicCapacity));
  Settle();
  // F = -(+20 mV) / (-20 mV) = 1: segment 1 is flat within rounding.
  for (int i = 200; i < 800; ++i) ASSERT_NEAR(samples[i], -200, 2) << i;
  EXPECT_EQ(samples[800], -40200) << "the template segment stays";
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(app->GetMainFrame()->traceClipboard.EntryCount(), 1) << "the entry as it was";
  auto& frame = dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd());
  frame.MainWidget()->grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/magic-capacity.png"), "PNG");
  EXPECT_TRUE(messages.empty());
}

TEST_F(CapacityQtTest, SlowComponentDialogFitsOnAScreen) {
  // The first entry: a step from -80 to -60 mV, where the cell is nearly passive.
  SelectEntry(0);
  QSize size;
  bool hasFitBoxes = false;
  AnswerRange(1, [&](QDialog& dialog) {
    size = dialog.size();
    hasFitBoxes = dialog.findChild<QWidget*>(ControlName(DiagAreaSlowComponent::kFitIds[6])) != nullptr;
    dialog.grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/slow-component-dialog.png"), "PNG");
    dialog.reject();
  });
  ASSERT_TRUE(app->GetMainWnd()->TriggerCommand(capacity_command::kRelativeAreaSlowComponent));
  Settle();
  EXPECT_TRUE(hasFitBoxes);
  EXPECT_GT(size.height(), 100);
  EXPECT_LT(size.height(), 1000) << "fits on a screen";
  EXPECT_EQ(splitt->GetDoc()->recording.GetFitCurve(0).present, 0) << "Cancel fits nothing";
  EXPECT_TRUE(messages.empty());
}

}  // namespace
