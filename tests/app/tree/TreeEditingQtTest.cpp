// The editing commands in a recording window on Qt widgets, offscreen: the
// user copies an entry, pastes it after another series and exchanges it
// back, and the tree widget follows every step.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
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
#include "resources/CommandTable.h"
#include "shell/editing/EditingCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

// Alternates event processing with 5 ms sleeps until the condition holds or 10 seconds have
// passed. The condition is asked once more after the loop, so one that comes true during the last
// round still counts.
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

// The item of a tree code, or 0.
platform::TreeItem Find(const platform::TreeControl& tree, platform::TreeItem item, int code) {
  // Searches depth first: an item, then its whole subtree, then its next sibling. Item 0 ends a
  // level, so a leaf's missing child simply yields 0, and starting at the root item covers the
  // entire tree.
  for (; item != 0; item = tree.GetNextSiblingItem(item)) {
    if (tree.GetItemData(item) == code) return item;
    if (platform::TreeItem found = Find(tree, tree.GetChildItem(item), code)) return found;
  }
  return 0;
}

TEST(TreeEditingOnQt, CopyPasteAfterAndExchange) {
  const std::string path = VUD_BINARY_DIR "/tools/make-sample/sample.dat";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the sample recording was not generated: " << path;
  vudtest::TestApp();
  platform::QtBackend backend;
  platform::ScopedBackend guard(backend);
  platform::CurrentProfile().FromText("");

  CMainFrame mainFrame;
  CVudDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  Recording& rec = doc.recording;
  ASSERT_GE(rec.GetSeriesCount(), 2);
  // Plain copies of the counts, because rec refers to the live recording that the commands below
  // change.
  const int series = rec.GetSeriesCount();
  const int entries = rec.GetEntryCount();

  platform::Window owner;
  auto frame = platform::Current().Windows().CreateMdiFrame(owner);
  frame->Show(platform::ShowState::Normal);
  Splitt splitt(doc, mainFrame);
  frame->CreateChild(splitt, "sample.dat");
  const auto handled = [&](int id) { return splitt.HandlesCommand(id); };
  frame->SetDocumentMenu(resources::LoadMenu(resources::kDocumentMenu, handled));
  frame->SetAccelerators(resources::LoadAccelerators(handled));
  // Selecting looks items up by their code, so the tree has to be built before the first command.
  ASSERT_TRUE(ProcessUntil([&] { return doc.treeBuilt == 1; }));
  auto* tree = dynamic_cast<platform::QtTree*>(splitt.GetTreeView()->GetTreeCtrl());
  ASSERT_NE(tree, nullptr);
  QTreeWidget* widget = tree->Tree();
  // The user's click: the caret moves to the item of the code.
  auto select = [&](int code) {
    const platform::TreeItem item = Find(*tree, tree->GetRootItem(), code);
    ASSERT_NE(item, 0u);
    tree->SelectItem(item);
    QCoreApplication::processEvents();
  };
  auto caret = [&] { return tree->GetItemData(tree->GetSelectedItem()); };

  // Copy the first entry of series 0 ...
  select(rec.GetSeries(0).firstEntry + 1);
  ASSERT_TRUE(frame->TriggerCommand(editing_command::kCopy));
  EXPECT_EQ(mainFrame.traceClipboard.EntryCount(), 1);
  EXPECT_EQ(mainFrame.traceClipboard.pasteReminder, 1);

  // ... and paste it after the last entry of series 1.
  const int last = rec.GetSeries(1).firstEntry + rec.GetSeries(1).entryCount - 1;
  // An entry's tree code is its index plus one. If series 1 held entries 3 to 5, last would be 5
  // and code 6 would select entry 5 itself, not the one behind it.
  select(last + 1);
  ASSERT_TRUE(frame->TriggerCommand(editing_command::kPasteAfter));
  EXPECT_EQ(rec.GetEntryCount(), entries + 1);
  // One entry more with the same number of series: the paste extends a series and does not open a
  // new one.
  EXPECT_EQ(rec.GetSeriesCount(), series);
  EXPECT_TRUE(doc.IsModified());
  // Here last + 1 is an index, the place of the pasted entry; its first sample in channel 0 must
  // equal that of the copied entry.
  EXPECT_EQ(rec.GetEntry(last + 1).GetChannelData(0)[0], rec.GetEntry(rec.GetSeries(0).firstEntry).GetChannelData(0)[0]);
  ASSERT_EQ(widget->topLevelItemCount(), 1);
  // The item and the series' entry count are both read after the paste, so the widget is compared
  // with the changed recording.
  QTreeWidgetItem* seriesItem = widget->topLevelItem(0)->child(1);
  ASSERT_NE(seriesItem, nullptr);
  EXPECT_EQ(seriesItem->childCount(), rec.GetSeries(1).entryCount) << "the tree widget shows the pasted entry";
  // As a code, last + 1 still means entry last; the new entry would have code last + 2.
  EXPECT_EQ(caret(), last + 1) << "the entry pasted after stays selected";

  // The clipboard's entry changes places with the first entry of series 1.
  select(rec.GetSeries(1).firstEntry + 1);
  // Taken by value before the exchange, since afterwards this sample has to be found in the
  // clipboard's recording.
  const std::int32_t before = rec.GetEntry(rec.GetSeries(1).firstEntry).GetChannelData(0)[0];
  ASSERT_TRUE(frame->TriggerCommand(editing_command::kExchange));
  EXPECT_EQ(mainFrame.traceClipboard.recording.GetEntry(0).GetChannelData(0)[0], before);
  EXPECT_EQ(widget->topLevelItem(0)->childCount(), series);
}

}  // namespace
