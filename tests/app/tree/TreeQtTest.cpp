// The tree pane on Qt widgets, offscreen: the generated sample recording
// shows its root, series and entries, and a click on an entry selects it in
// the document.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QTreeWidget>
#include <filesystem>
#include <string>

#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtFrames.h"
#include "platform/qt/QtTestApp.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/GenericControls.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

// Runs the event loop until `done` holds (or a generous bound passes, so a
// failing test cannot hang).
template <typename Done>
bool ProcessUntil(Done done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  return done();
}

void Click(QWidget* target, QPoint at) {
  const QPointF local(at);
  const QPointF global = target->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

TEST(TreeOnQt, SampleRecordingShowsAndAClickSelectsAnEntry) {
  const std::string path = VUD_BINARY_DIR "/tools/make-sample/sample.dat";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the sample recording was not generated: " << path;
  vudtest::TestApp();
  platform::QtBackend backend;
  platform::ScopedBackend guard(backend);
  platform::CurrentProfile().FromText("");

  CMainFrame mainFrame;
  CVudDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  const Recording& rec = doc.recording;
  ASSERT_GE(rec.GetSeriesCount(), 2);

  platform::Window owner;
  auto frame = platform::Current().Windows().CreateMdiFrame(owner);
  auto* qtFrame = dynamic_cast<platform::QtMdiFrame*>(frame.get());
  ASSERT_NE(qtFrame, nullptr);
  qtFrame->MainWidget()->resize(1024, 900);
  frame->Show(platform::ShowState::Normal);
  Splitt splitt(doc, mainFrame);
  frame->CreateChild(splitt, "sample.dat");
  ASSERT_TRUE(ProcessUntil([&] { return doc.treeBuilt == 1; })) << "the tree pane was never drawn";

  auto* tree = dynamic_cast<platform::QtTree*>(splitt.GetTreeView()->GetTreeCtrl());
  ASSERT_NE(tree, nullptr);
  QTreeWidget* widget = tree->Tree();
  ASSERT_EQ(widget->topLevelItemCount(), 1);
  QTreeWidgetItem* root = widget->topLevelItem(0);
  // The sample names its root; the default label is checked below.
  EXPECT_EQ(root->text(0).toStdString(), rec.header.rootText.GetLabel(Tree::kRootCode, rec, false));
  EXPECT_TRUE(root->isExpanded());
  ASSERT_EQ(root->childCount(), rec.GetSeriesCount());
  for (int s = 0; s < rec.GetSeriesCount(); ++s) {
    const Series& ser = rec.GetSeries(s);
    QTreeWidgetItem* seriesItem = root->child(s);
    EXPECT_EQ(seriesItem->text(0).toStdString(), ser.itemText.GetLabel(-s, rec, false));
    ASSERT_EQ(seriesItem->childCount(), ser.entryCount);
    for (int k = 0; k < ser.entryCount; ++k) {
      const int e = ser.firstEntry + k;
      EXPECT_EQ(seriesItem->child(k)->text(0).toStdString(), "Entry" + std::to_string(e + 1));
    }
  }

  // The user opens the second series and clicks its second entry.
  QTreeWidgetItem* seriesItem = root->child(1);
  seriesItem->setExpanded(true);
  QTreeWidgetItem* entryItem = seriesItem->child(1);
  widget->scrollToItem(entryItem);
  QCoreApplication::processEvents();
  const QRect box = widget->visualItemRect(entryItem);
  ASSERT_TRUE(box.isValid());
  Click(widget->viewport(), box.center());
  QCoreApplication::processEvents();

  const int entry = rec.GetSeries(1).firstEntry + 1;
  EXPECT_EQ(widget->currentItem(), entryItem);
  EXPECT_EQ(doc.entrySelected, 1);
  EXPECT_EQ(doc.seriesSelected, 0);
  EXPECT_EQ(doc.selectedIndex, entry);
  EXPECT_EQ(doc.currentSeries, 1);
  EXPECT_EQ(mainFrame.live.FirstRecord, rec.GetSeries(1).firstEntry);
  EXPECT_EQ(mainFrame.live.LastRecord, rec.GetSeries(1).firstEntry + rec.GetSeries(1).entryCount - 1);
  EXPECT_EQ(doc.entryMarked, 1);
  // Typing into the frequency field repaints the pane at every key; what is
  // typed stays until Return takes it.
  auto* frequency = dynamic_cast<platform::QtEdit*>(&splitt.GetTreeView()->GetFrequencyField()->Control());
  ASSERT_NE(frequency, nullptr);
  frequency->Line()->setFocus();
  frequency->Line()->selectAll();
  for (QChar c : QString("250")) {
    QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(frequency->Line(), &press);
    splitt.GetTreeView()->Invalidate();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(frequency->Line()->text().toStdString(), "250");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
  QCoreApplication::sendEvent(frequency->Line(), &enter);
  EXPECT_EQ(mainFrame.live.FilterCutoff, 250.0);

  // A picture of the window for a reviewer (with the data-to-paste
  // indicator shown); the tree must not be blank.
  mainFrame.traceClipboard.pasteReminder = 1;
  splitt.GetTreeView()->Invalidate();
  ProcessUntil([&] { return splitt.GetTreeView()->GetDataToPasteIndicator()->Control().IsVisible(); });
  QDir().mkpath(VUD_BINARY_DIR "/screenshots");
  const QImage shot = qtFrame->MainWidget()->grab().toImage();
  shot.save(VUD_BINARY_DIR "/screenshots/tree-pane.png");
  const QImage treeShot = widget->grab().toImage();
  bool varied = false;
  for (int y = 0; y < treeShot.height() && !varied; ++y)
    for (int x = 0; x < treeShot.width() && !varied; ++x) varied = treeShot.pixel(x, y) != treeShot.pixel(0, 0);
  EXPECT_TRUE(varied);

  // With the default label the root reads "Root" after the next rebuild.
  doc.recording.header.rootText.useDefault = 1;
  doc.treeBuilt = 0;
  splitt.GetTreeView()->Invalidate();
  ASSERT_TRUE(ProcessUntil([&] { return doc.treeBuilt == 1; }));
  ASSERT_EQ(widget->topLevelItemCount(), 1);
  EXPECT_EQ(widget->topLevelItem(0)->text(0).toStdString(), "Root");
}

}  // namespace
