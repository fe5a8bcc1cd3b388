// Two recording windows on the Qt window system, offscreen, restored from
// maximised as a user does it with the buttons of the title bar.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>

#include "AppQtFixture.h"
#include "shell/document/VudDoc.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/DisplayCommands.h"
#include "shell/tree/Tree.h"
#include "support/TestData.h"

namespace {

using vudtest::AppQtTest;
using vudtest::kSample;
using vudtest::Settle;

// The display scale is one for all windows: the recording opened last sets
// it for its own trace. Restored, both windows keep a usable size; the
// window the user turns to again shows its trace at a scale that holds it,
// not at the other recording's.
TEST_F(AppQtTest, RestoredWindowsAreUsableAndShowTheirTraceAtAScaleThatHoldsIt) {
  VUD_REQUIRE_TESTDATA("abf2/model_vc_step.abf");
  if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
  ASSERT_NO_FATAL_FAILURE(Start(TestDataPath("abf2/model_vc_step.abf")));
  Splitt* first = splitt;
  ASSERT_NE(app->OpenDocumentFile(kSample), nullptr);
  Settle();
  ASSERT_NE(app->GetActiveChildFrame(), first);
  Frame().ActiveChild()->Restore();
  Settle();
  const QSize area = Frame().Area()->viewport()->size();
  ASSERT_EQ(SubWindows().size(), 2);
  for (QMdiSubWindow* sub : SubWindows()) {
    SCOPED_TRACE(sub->windowTitle().toStdString());
    EXPECT_FALSE(sub->isMaximized());
    EXPECT_GE(sub->width(), area.width() / 2);
    EXPECT_GE(sub->height(), area.height() / 2);
  }

  const VudSettings& live = app->GetMainFrame()->live;
  const CVudDoc& doc = *first->GetDoc();
  ASSERT_TRUE(doc.entrySelected);
  EXPECT_FALSE(ScaleShowsSamples(doc.WindowSamples(doc.selectedIndex), live.DisplayGain, live.OffsetY))
      << "the scale the other recording set";
  first->GetChildWindow()->Activate();
  Settle();
  const double gain = live.DisplayGain, offset = live.OffsetY;
  first->AutoScale();
  EXPECT_EQ(live.DisplayGain, gain) << "the Auto scale view, as the A key gives it";
  EXPECT_EQ(live.OffsetY, offset);
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(Frame().MainWidget()->grab().save(folder + QStringLiteral("/two-restored-windows.png"), "PNG"));
}

}  // namespace
