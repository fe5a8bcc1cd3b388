// Fit Exponential on the Qt window system, offscreen: an entry of the
// sample recording selected in the tree, Ctrl+E in the tree pane fits it,
// the iteration number shows over the main window until the fit is over, and
// the trace pane draws the fit curve. A screenshot is kept with the others.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <memory>

#include "AppQtFixture.h"
#include "platform/Profile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "shell/frame/App.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using vudtest::kSample;
using vudtest::Settle;

class ExpFitQt : public vudtest::AppQtTest {};

// The tree item of entry `entry` (code entry + 1).
platform::TreeItem EntryItem(platform::TreeControl& tree, int entry) {
  for (platform::TreeItem series = tree.GetChildItem(tree.GetRootItem()); series != 0;
       series = tree.GetNextSiblingItem(series))
    for (platform::TreeItem item = tree.GetChildItem(series); item != 0; item = tree.GetNextSiblingItem(item))
      if (tree.GetItemData(item) == entry + 1) return item;
  return 0;
}

TEST_F(ExpFitQt, CtrlEFitsTheSelectedEntry) {
  if (!QFileInfo::exists(QString::fromStdString(kSample))) GTEST_SKIP() << "the sample recording was not built";
  ASSERT_TRUE(app->InitInstance({kSample}));
  Settle();
  Splitt& splitt = *app->GetActiveChildFrame();
  CVudDoc& doc = *splitt.GetDoc();
  Tree& tree = *splitt.GetTreeView();
  ASSERT_NE(tree.GetTreeCtrl(), nullptr);
  const platform::TreeItem item = EntryItem(*tree.GetTreeCtrl(), 8);
  ASSERT_NE(item, 0u);
  tree.GetTreeCtrl()->SelectItem(item);
  ASSERT_TRUE(tree.OnSelectionChanged(false, true));
  VudSettings& live = app->GetMainFrame()->live;
  live.NumberOfComponents = 1;
  // The rise of the current towards its plateau.
  live.Cursor = {0.05, 0.1, 0.2, 0.6, 0.2};
  ASSERT_EQ(doc.recording.GetFitCurve(8).present, 0);

  auto& frame = dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd());
  auto& child = dynamic_cast<platform::QtMdiChild&>(*frame.ActiveChild());
  QKeyEvent event(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier);
  QCoreApplication::sendEvent(child.PaneWidget(*child.ActivePane()), &event);

  EXPECT_EQ(doc.recording.GetFitCurve(8).present, 1);
  EXPECT_GT(doc.recording.GetResults(8)[14], 0.0);
  EXPECT_TRUE(doc.IsModified());
  // The command has returned; the event loop has not run since.
  QLabel* number = backend.MainWindowText();
  ASSERT_NE(number, nullptr);
  EXPECT_FALSE(number->text().isEmpty());
  EXPECT_EQ(number->pos(), QPoint(150, 100));
  Settle();
  EXPECT_EQ(backend.MainWindowText(), nullptr) << "the count goes with the fit";
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  frame.MainWidget()->grab().save(folder + QStringLiteral("/fit-exponential.png"), "PNG");
  EXPECT_TRUE(messages.empty());
  app.reset();
  Settle();
}

}  // namespace
