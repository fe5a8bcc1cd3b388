/*
 * Drives the tree pane with scripted clicks, keys, menus and dialogs, then compares the tree
 * control, the document and the main frame's live settings. The fixture opens a recording of two
 * series in an MDI child and paints once, which fills the tree; from then on items are found by
 * code: -99999 for the root, -i for series i, k + 1 for entry k. User actions pass from the
 * control through the pane into the document and the settings. A test that changes the recording
 * by hand must rebuild the tree, by clearing treeBuilt and painting or by resetTree, before items
 * and data match again.
 */
#include "shell/tree/Tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/RecordingFixture.h"
#include "platform/Frames.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/DiagCCC.h"
#include "shell/tree/DiagItemText.h"
#include "shell/editing/EditingCommands.h"
#include "shell/document/EntryResultsCompute.h"
#include "shell/frame/GenericControls.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::DialogAction;
using platform::ScriptedButton;
using platform::ScriptedTree;
using platform::TreeItem;
namespace cmd = tree_command;

// A concrete window with nothing added, there to be the owner handed to CreateMdiFrame.
class Owner : public platform::Window {};

// Counts the updates the tree pane sends to the other views.
class Listener : public CVudDoc::View {
 public:
  // Sender and document are ignored; what counts is how often the call arrives. A listener has to
  // be taken off the document again before it goes out of scope.
  void OnUpdate(CVudDoc&, CVudDoc::View*) override { ++updates; }
  int updates = 0;
};

// A recording of two series (entries 0..2 and 3..4) in a child frame of the
// scripted window system; the tree is built by a first drawing.
class TreeTest : public ::testing::Test {
 protected:
  TreeTest() {
    // The profile is emptied before the main frame is created, so settings stored by an earlier
    // test cannot reach this one.
    platform::CurrentProfile().FromText("");
    mainFrame = std::make_unique<CMainFrame>();
    doc.recording = fixture::MakeRecording({3, 2});
    frame = platform::Current().Windows().CreateMdiFrame(owner);
    splitt = std::make_unique<Splitt>(doc, *mainFrame);
    child = &frame->CreateChild(*splitt, "Vud1");
    tree = splitt->GetTreeView();
    // The order matters: painting fills the tree, and the control is looked up afterwards, since
    // Item() and the tests walk its items.
    Paint();
    control = ui.Screen().Find<ScriptedTree>(*tree, cmd::kTreeControl);
    // -5 is no entry of the recording. A test that still finds it in FirstRecord and LastRecord
    // knows that the range was not written.
    live().FirstRecord = live().LastRecord = -5;
  }

  VudSettings& live() { return mainFrame->live; }
  // Paints onto a throwaway canvas and keeps the texts drawn, which is how the tests read labels
  // that are painted and not held by a control.
  void Paint() {
    platform::RecordingCanvas canvas;
    tree->OnPaint(canvas);
    lastTexts = canvas.Texts();
  }
  // The item that carries the code, or 0.
  TreeItem Item(int code) const { return Find(control->GetRootItem(), code); }
  // Depth first: an item's children are searched before its next sibling, and item 0 ends both the
  // loop and the recursion. A code that no item carries gives 0, which tests use on purpose:
  // SelectItem(Item(99)) removes the caret.
  TreeItem Find(TreeItem item, int code) const {
    for (; item != 0; item = control->GetNextSiblingItem(item)) {
      if (control->GetItemData(item) == code) return item;
      if (TreeItem found = Find(control->GetChildItem(item), code)) return found;
    }
    return 0;
  }
  // The id must belong to a control of the tree pane, because the result of Find is dereferenced
  // without a check; the same holds for Edit().
  ScriptedButton& Button(int id) { return *ui.Screen().Find<ScriptedButton>(*tree, id); }
  platform::ScriptedEdit& Edit(int id) { return *ui.Screen().Find<platform::ScriptedEdit>(*tree, id); }
  // An item shows the same icon whether selected or not, and this is checked on each call. Both
  // numbers start at -1, so a call that filled in neither is not mistaken for image 0.
  int Image(int code) const {
    int image = -1, selected = -1;
    control->GetItemImage(Item(code), image, selected);
    EXPECT_EQ(image, selected);
    return image;
  }

  // The order of the members is the order of life: the backend is installed before a window or
  // frame is made, and destruction runs backwards, so the splitter goes before the document and
  // main frame it was built with, and the backend goes last.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  CVudDoc doc;
  Owner owner;
  std::unique_ptr<platform::MdiFrame> frame;
  std::unique_ptr<Splitt> splitt;
  // This and the next two pointers own nothing; they point into the frame, the splitter and the
  // scripted screen, and are set in the constructor.
  platform::MdiChild* child = nullptr;
  Tree* tree = nullptr;
  ScriptedTree* control = nullptr;
  std::vector<std::string> lastTexts;
};

TEST_F(TreeTest, BuildsRootSeriesAndEntriesWithTheirCodes) {
  ASSERT_NE(control, nullptr);
  // Series 0 has code 0 and entries start at 1, so the sign alone tells series from entries, and
  // the root needs a number far below the possible series.
  EXPECT_EQ(control->Outline(),
            "Root [-99999]\n"
            "  Series1 [0]\n"
            "    Entry1 [1]\n"
            "    Entry2 [2]\n"
            "    Entry3 [3]\n"
            "  Series2 [-1]\n"
            "    Entry4 [4]\n"
            "    Entry5 [5]\n");
  EXPECT_TRUE(control->IsExpanded(control->GetRootItem()));
  EXPECT_EQ(doc.treeBuilt, 1);
  EXPECT_EQ(control->Images().size(), 5u);
  // The tree's height hangs on TreeAreaHeight(), which follows the pane's size; the test takes it
  // from the pane for that reason.
  EXPECT_EQ(control->GetRect(), (platform::Rect{10, 1, 160, tree->TreeAreaHeight() - 1}));

  // Labels follow the item-text records.
  doc.recording.GetSeries(1).itemText = {0, 1, "ramp"};
  // The record's fields are use default, count up and the text. Series 1 has {0, 1, "ramp"} and
  // gets its number in front, "2 ramp"; entry 0 has {0, 0, "first"} and shows the bare text.
  doc.recording.GetEntry(0).itemText = {0, 0, "first"};
  // With this setting entries are counted within their series, with the overall number behind:
  // entry 4 is the second of series 1 and reads "Entry2 (5 )".
  live().NumberEntriesPerSeries = 1;
  // Clearing treeBuilt makes the next paint build the items anew, with the labels from the changed
  // records.
  doc.treeBuilt = 0;
  Paint();
  EXPECT_EQ(control->GetItemText(Item(-1)), "2 ramp");
  EXPECT_EQ(control->GetItemText(Item(1)), "first");
  EXPECT_EQ(control->GetItemText(Item(5)), "Entry2 (5 )");
}

// The work arrays wait for the command that needs them: building the tree of
// a long recording sizes nothing.
TEST_F(TreeTest, BuildingTheTreeLeavesTheWorkArraysAlone) {
  // A million samples are far beyond the 20 or so of the fixture's sweeps, so work arrays sized
  // while the tree is built would show up in workSize.
  doc.recording.GetEntry(2).SetChannelData(0, std::vector<std::int32_t>(1'000'000, 3));
  doc.treeBuilt = 0;
  Paint();
  // Proof that the tree was in fact rebuilt; without it the size check would also hold if the
  // paint had done nothing.
  EXPECT_NE(Item(3), 0u);
  EXPECT_EQ(mainFrame->workSize, CMainFrame::kInitialWorkSize);
}

TEST_F(TreeTest, DecodesTheCaretItem) {
  struct Case {
    int code;
    int result, index, isEntry, isSeries, isRoot;
  } cases[] = {
      {Tree::kRootCode, 1, 0, 0, 0, 1}, {0, 1, 0, 0, 1, 0}, {-1, 1, 1, 0, 1, 0}, {1, 1, 0, 1, 0, 0}, {5, 1, 4, 1, 0, 0},
  };
  // The index alone is ambiguous: the root, series 0 and entry 0 all report 0, and the three flags
  // tell them apart. Code 5 decodes to entry 5 - 1 = 4, code -1 to series 1.
  for (const Case& c : cases) {
    control->SelectItem(Item(c.code));
    // The outputs start at -1, so one that GetSelection leaves unwritten fails the comparison.
    int index = -1, isEntry = -1, isSeries = -1, isRoot = -1;
    EXPECT_EQ(tree->GetSelection(index, isEntry, isSeries, isRoot), c.result) << c.code;
    EXPECT_EQ(index, c.index) << c.code;
    EXPECT_EQ(isEntry, c.isEntry) << c.code;
    EXPECT_EQ(isSeries, c.isSeries) << c.code;
    EXPECT_EQ(isRoot, c.isRoot) << c.code;
  }
  // An invalid code, no caret, an empty recording: nothing, all outputs 0.
  control->SetItemData(Item(5), -100000);
  int index = -1, isEntry = -1, isSeries = -1, isRoot = -1;
  EXPECT_EQ(tree->GetSelection(index, isEntry, isSeries, isRoot), 0);
  EXPECT_EQ(index + isEntry + isSeries + isRoot, 0);
  control->SelectItem(0);
  EXPECT_EQ(tree->GetSelection(index, isEntry, isSeries, isRoot), 0);
  control->SelectItem(Item(1));
  // The tables are emptied while the tree still shows its old items and the caret sits on a valid
  // one. GetSelection has to look at the recording as well as at the item's code.
  doc.recording.AllocTables(0, 0);
  EXPECT_EQ(tree->GetSelection(index, isEntry, isSeries, isRoot), 0);
}

TEST_F(TreeTest, CaretMovesReturnAndTheRecordRange) {
  // Move is the caret moved by the user, Return the key pressed on the caret item, and SetRange a
  // direct write to the settings.
  enum class Act { Move, Return, SetRange };
  struct Step {
    const char* name;
    int updateOnMoving;
    Act act;
    int code;  // the item (Move), or FirstRecord = LastRecord (SetRange)
    int root, series, entry, index;
    int first, last;
  } steps[] = {
      {"moving with updates off changes nothing", 0, Act::Move, 2, 0, 0, 0, 0, -5, -5},
      {"Return takes the entry and its series' range", 0, Act::Return, 0, 0, 0, 1, 1, 0, 2},
      {"moving onto a series is not taken", 1, Act::Move, -1, 0, 0, 1, 1, 0, 2},
      {"Return on the series takes it and its range", 1, Act::Return, 0, 0, 1, 0, 1, 3, 4},
      {"a range of one entry", 1, Act::SetRange, 3, 0, 1, 0, 1, 3, 3},
      {"an entry of the current series keeps the range", 1, Act::Move, 5, 0, 0, 1, 4, 3, 3},
      {"an entry of another series moves the range", 1, Act::Move, 1, 0, 0, 1, 0, 0, 2},
      {"moving onto the root is not taken", 1, Act::Move, Tree::kRootCode, 0, 0, 1, 0, 0, 2},
      {"Return on the root", 1, Act::Return, 0, 1, 0, 0, 0, 0, 2},
      {"series 0 is a series", 1, Act::Move, 0, 1, 0, 0, 0, 0, 2},
      {"Return on series 0", 1, Act::Return, 0, 0, 1, 0, 0, 0, 2},
  };
  // The steps build on each other and cannot be reordered: each starts from the selection and
  // range the one before it left. Step two, for example, takes entry 1 because step one put the
  // caret there without selecting it.
  for (const Step& s : steps) {
    live().UpdateOnMovingInTree = s.updateOnMoving;
    switch (s.act) {
      case Act::Move: ASSERT_TRUE(control->UserSelect(Item(s.code))) << s.name; break;
      case Act::Return: control->UserPressReturn(); break;
      // Sets a range smaller than the series, 3 to 3 of 3 to 4. The next steps then show the
      // difference: moving to entry 4 of the same series keeps it, moving to entry 0 replaces it
      // by 0 to 2.
      case Act::SetRange: live().FirstRecord = live().LastRecord = s.code; break;
    }
    EXPECT_EQ(doc.rootSelected, s.root) << s.name;
    EXPECT_EQ(doc.seriesSelected, s.series) << s.name;
    EXPECT_EQ(doc.entrySelected, s.entry) << s.name;
    EXPECT_EQ(doc.selectedIndex, s.index) << s.name;
    EXPECT_EQ(live().FirstRecord, s.first) << s.name;
    EXPECT_EQ(live().LastRecord, s.last) << s.name;
  }
  EXPECT_EQ(live().LastSelectedA, 0);
  EXPECT_EQ(doc.currentSeries, 0);
}

TEST_F(TreeTest, ReturnOnTheSelectedItemRecomputesAndUpdatesTheOtherViews) {
  Listener listener;
  doc.AddView(&listener);
  control->UserSelect(Item(4));
  control->UserPressReturn();
  // The count so far is the baseline, because selecting the entry has already sent updates.
  const int updates = listener.updates;
  EXPECT_GT(updates, 0);
  EXPECT_EQ(doc.selectedIndex, 3);
  // 999 is a marker in two entries of the same series. Only a recalculation overwrites it, so the
  // two comparisons below show which entries were computed.
  doc.recording.GetResults(3)[entry_result::kMean] = 999.0;
  doc.recording.GetResults(4)[entry_result::kMean] = 999.0;
  // The entry is selected already, yet Return still recomputes it and sends one update; it does
  // not stop at an unchanged selection.
  control->UserPressReturn();
  EXPECT_NE(doc.recording.GetResults(3)[entry_result::kMean], 999.0);
  EXPECT_EQ(doc.recording.GetResults(4)[entry_result::kMean], 999.0) << "only the selected entry";
  EXPECT_EQ(listener.updates, updates + 1);

  // The tree pane is the sender: it is not updated itself.
  EXPECT_TRUE(tree->OnSelectionChanged(false, false));
  EXPECT_EQ(listener.updates, updates + 1) << "unchanged and not forced: no update";
  // The listener is a local and the document a fixture member that outlives it, so it must be
  // taken off here.
  doc.RemoveView(&listener);
}

TEST_F(TreeTest, ClicksMarkTheSelection) {
  // A click marks, which is kept apart from selecting: it writes seriesMarked, entryMarked and
  // markedIndex in the document and a treeMark in the series or entry.
  control->UserClick(Item(-1));
  EXPECT_EQ(doc.seriesMarked, 1);
  EXPECT_EQ(doc.markedIndex, 1);
  EXPECT_EQ(doc.recording.GetSeries(1).treeMark, 1);
  EXPECT_EQ(tree->cachedIsSeries, 1);
  control->UserClick(Item(3));
  EXPECT_EQ(doc.seriesMarked, 0);
  EXPECT_EQ(doc.entryMarked, 1);
  // Marking an entry takes the mark off the series clicked before, so the recording does not
  // collect marks from click to click.
  EXPECT_EQ(doc.recording.GetSeries(1).treeMark, 0);
  EXPECT_EQ(doc.recording.GetEntry(2).treeMark, 1);
  control->UserClick(control->GetRootItem());
  EXPECT_EQ(doc.recording.rootMarked, 1);
  control->UserClick(Item(1));
  // Two flags with different lives: the one in the recording stays set once the root was clicked,
  // while doc.rootMarked follows the latest click.
  EXPECT_EQ(doc.recording.rootMarked, 1) << "marking never clears the root's flag";
  EXPECT_EQ(doc.rootMarked, 0);
}

TEST_F(TreeTest, IconsShowTheChangedFlags) {
  struct Case {
    std::vector<int> changed;  // per entry
    int series0, series1;
    std::vector<int> entries;
  } cases[] = {
      {{1, 1, 1, 1, 0}, Tree::kSeriesAllChangedImage, Tree::kSeriesImage, {4, 4, 4, 4, 2}},
      {{1, 0, 1, 1, 1}, Tree::kSeriesImage, Tree::kSeriesAllChangedImage, {4, 2, 4, 4, 4}},
      {{0, 0, 0, 0, 0}, Tree::kSeriesImage, Tree::kSeriesImage, {2, 2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    for (int e = 0; e < 5; ++e) doc.recording.GetEntry(e).changed = c.changed[static_cast<std::size_t>(e)];
    tree->RefreshIcons();
    EXPECT_EQ(Image(0), c.series0);
    EXPECT_EQ(Image(-1), c.series1);
    // Refreshing the icons also writes the flag of the series, derived from its entries; it is not
    // just a matter of drawing.
    EXPECT_EQ(doc.recording.GetSeries(0).changed, c.series0 == Tree::kSeriesAllChangedImage);
    for (int e = 0; e < 5; ++e) EXPECT_EQ(Image(e + 1), c.entries[static_cast<std::size_t>(e)]) << e;
  }
  EXPECT_EQ(Image(Tree::kRootCode), Tree::kRootImage);

  // A tree left over from a larger recording stops the walk with a message.
  DeleteSeries(1, doc.recording);
  // The recording has one series left but the tree still lists two. At the second the walk finds
  // its number beyond the table, reports this once and stops, without reading a series that is
  // gone.
  tree->RefreshIcons();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "s>=DF.NSeries");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
}

TEST_F(TreeTest, RebuildKeepsExpansionAndSelects) {
  control->UserExpand(Item(-1), true);
  control->UserClick(Item(-1));
  // The expansion is stored in the recording, since rebuilding discards the control's items.
  // Series 1 was opened above and series 0 was not, and the rebuilds below restore just that.
  tree->SaveExpandState(1, 0, 1, 0);
  EXPECT_EQ(doc.recording.rootExpanded, 1);
  EXPECT_EQ(doc.recording.GetSeries(0).expanded, 0);
  EXPECT_EQ(doc.recording.GetSeries(1).expanded, 1);

  struct Case {
    bool selectRoot;
    int series, entry;
    int caretCode;
  } cases[] = {{false, -1, 3, 4}, {false, 0, -1, 0}, {false, 1, 1, -1}, {false, -1, -1, 0}};
  for (const Case& c : cases) {
    doc.SetModifiedFlag(false);
    // The last argument decides whether the rebuild marks the document as modified; the call with
    // false further down leaves the flag alone.
    tree->resetTree(c.selectRoot, c.series, c.entry, true);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(control->IsExpanded(Item(-1)));
    // Reading the data of item 0 also gives 0, the code of series 0, so for the last case this
    // comparison does not show that the caret is gone; the check after the loop does.
    EXPECT_EQ(control->GetItemData(control->GetSelectedItem()), c.caretCode) << c.series << " " << c.entry;
  }
  // The last case selected nothing: the caret is on no item at all.
  EXPECT_EQ(control->GetSelectedItem(), 0);
  EXPECT_EQ(doc.rootSelected + doc.seriesSelected + doc.entrySelected, 0);

  doc.recording.rootMarked = 1;
  doc.SetModifiedFlag(false);
  tree->resetTree(true, -1, -1, false);
  EXPECT_EQ(control->GetSelectedItem(), control->GetRootItem());
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(TreeTest, ChooseRecordRange) {
  // The range dialog takes its caption from commandTitle, so the user sees which command is
  // asking.
  mainFrame->commandTitle = "Average";
  struct Case {
    const char* name;
    int code;  // the caret item; 0 for none
    std::vector<DialogAction> actions;
    int result, first, last;
    std::string message;
  } cases[] = {
      {"no selection", 99, {}, 0, -5, -5, "No entry or series selected"},
      {"entry, OK", 2, {DialogAction::Text(DiagCCC::kLastId, "3"), DialogAction::Press(platform::IDOK)}, 1, 1, 2, ""},
      {"series, numbers swapped", -1,
       {DialogAction::Text(DiagCCC::kFirstId, "5"), DialogAction::Text(DiagCCC::kLastId, "4"),
        DialogAction::Press(platform::IDOK)},
       1, 3, 4, ""},
      {"Cancel keeps the selection's range", 5, {DialogAction::Press(platform::IDCANCEL)}, 0, 4, 4, ""},
      {"use all takes the whole series of a series", 0,
       {DialogAction::Check(DiagCCC::kUseAllId, true), DialogAction::Text(DiagCCC::kLastId, "5"),
        DialogAction::Press(platform::IDOK)},
       1, 0, 2, ""},
      {"use all takes the whole series of an entry, whatever the numbers", 2,
       {DialogAction::Check(DiagCCC::kUseAllId, true), DialogAction::Text(DiagCCC::kFirstId, "4"),
        DialogAction::Press(platform::IDOK)},
       1, 0, 2, ""},
  };
  for (const Case& c : cases) {
    ui.ClearRecords();
    // The marker is set again for each case. It survives where there is no selection, while Cancel
    // on entry 4 leaves 4 to 4: the selection's range is stored before the dialog opens.
    live().FirstRecord = live().LastRecord = -5;
    // Code 99 belongs to no item, so Item() gives 0 and the caret is removed. Code 0 is series 0,
    // not an empty selection.
    control->SelectItem(Item(c.code));
    if (!c.actions.empty()) ui.AnswerDialog(c.actions);
    // The dialog works with one-based numbers and the settings with zero-based ones: 2 to 3
    // becomes 1 to 2. Numbers typed in reverse, 5 and 4, are put in order as 3 to 4, and "use all"
    // overrides whatever was typed.
    EXPECT_EQ(tree->ChooseRecordRange(), c.result) << c.name;
    EXPECT_EQ(live().FirstRecord, c.first) << c.name;
    EXPECT_EQ(live().LastRecord, c.last) << c.name;
    if (c.message.empty()) {
      EXPECT_TRUE(ui.Messages().empty()) << c.name << ": " << ui.MessageLog();
    } else {
      ASSERT_EQ(ui.Messages().size(), 1u) << c.name;
      EXPECT_EQ(ui.Messages()[0].text, c.message);
      EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    }
    if (!c.actions.empty()) {
      ASSERT_EQ(ui.Dialogs().size(), 1u) << c.name;
      EXPECT_EQ(ui.Dialogs()[0].caption, "Average");
    }
  }
}

TEST_F(TreeTest, RangeDialogShowsTheSelectionOneBased) {
  control->SelectItem(Item(-1));
  platform::Dialog* shown = nullptr;
  int first = 0, last = 0, minimum = 0, maximum = 0;
  // The values are copied inside the callback, while the dialog is open; afterwards the pointer is
  // only compared with null. The cast throws if another kind of dialog appears.
  ui.AnswerDialogWith([&](platform::Dialog& d) {
    auto& range = dynamic_cast<DiagCCC&>(d);
    shown = &d;
    first = range.first;
    last = range.last;
    minimum = range.minimum;
    maximum = range.maximum;
    // The callback has to close the dialog itself, as no other answer is queued for it.
    d.Click(platform::IDCANCEL);
  });
  tree->ChooseRecordRange();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(first, 4);
  EXPECT_EQ(last, 5);
  // Series 1 has entries 3 and 4, shown as 4 and 5. The limits are those of the series, so the
  // user cannot pick entries outside it.
  EXPECT_EQ(minimum, 4);
  EXPECT_EQ(maximum, 5);
}

TEST_F(TreeTest, ItemLabelsAreEditedInTheDialog) {
  control->SelectItem(Item(3));
  ui.AnswerDialogOk({DialogAction::Text(DiagItemText::kTextId, "first sweep"),
                     DialogAction::Check(DiagItemText::kUseDefaultId, false),
                     DialogAction::Check(DiagItemText::kCountUpId, true)});
  EXPECT_TRUE(tree->OnCommand(cmd::kEditItemLabel));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, DiagItemText::kResourceId);
  // Count up puts the entry's one-based number before the text, here 3 for entry 2.
  EXPECT_EQ(control->GetItemText(Item(3)), "3 first sweep");
  EXPECT_EQ(doc.recording.GetEntry(2).itemText, (ItemTextRecord{0, 1, "first sweep"}));
  EXPECT_TRUE(doc.IsModified());

  // An item without its own text shows "use default" cleared.
  doc.recording.GetSeries(1).itemText = {1, 0, ""};
  control->SelectItem(Item(-1));
  ui.AnswerDialogCancel();
  tree->EditItemLabel();
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  // The box is shown cleared although the record has 1 in that field, so a typed name takes effect
  // without clearing it first. The record keeps its 1 when the dialog is cancelled.
  EXPECT_FALSE(ui.Dialogs()[1].finalStates.at(DiagItemText::kUseDefaultId).checked);
  EXPECT_EQ(doc.recording.GetSeries(1).itemText, (ItemTextRecord{1, 0, ""})) << "Cancel changes nothing";

  // The in-place editor opens the dialog instead.
  control->SelectItem(Item(4));
  ui.AnswerDialogCancel();
  // The result false refuses the text typed in place. It is lost, and the label changes only
  // through the dialog, which is cancelled here.
  EXPECT_FALSE(control->UserEditLabel(Item(4), "typed"));
  EXPECT_EQ(ui.Dialogs().size(), 3u);
  EXPECT_EQ(control->GetItemText(Item(4)), "Entry4");
}

// The dialog starts from the name the tree shows; only a real new name
// replaces it.
TEST_F(TreeTest, TheItemTextDialogStartsWithTheCurrentName) {
  struct Case {
    const char* what;
    std::vector<DialogAction> actions;  // run after the field was read
    ItemTextRecord expected;
    std::string label;
  };
  const ItemTextRecord unnamed{1, 0, ""};
  const Case cases[] = {
      {"OK on the proposal", {DialogAction::Press(platform::IDOK)}, unnamed, "Entry3"},
      {"OK on an empty field", {DialogAction::Text(DiagItemText::kTextId, ""), DialogAction::Press(platform::IDOK)},
       unnamed, "Entry3"},
      {"OK on blanks", {DialogAction::Text(DiagItemText::kTextId, "  "), DialogAction::Press(platform::IDOK)},
       unnamed, "Entry3"},
      {"Cancel", {DialogAction::Text(DiagItemText::kTextId, "typed"), DialogAction::Press(platform::IDCANCEL)},
       unnamed, "Entry3"},
      {"a new name", {DialogAction::Text(DiagItemText::kTextId, "ramp 2"), DialogAction::Press(platform::IDOK)},
       {0, 0, "ramp 2"}, "ramp 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Record, label and modified flag are put back for each case, so that a name stored by one
    // case cannot become the proposal of the next.
    doc.recording.GetEntry(2).itemText = unnamed;
    control->SetItemText(Item(3), "Entry3");
    doc.SetModifiedFlag(false);
    control->SelectItem(Item(3));
    std::string shown;
    ui.AnswerDialogWith([&](platform::Dialog& d) {
      // Read before the actions run, so this is the field as the dialog opened, not what the case
      // types into it.
      shown = d.GetDlgItemText(DiagItemText::kTextId);
      for (const DialogAction& a : c.actions) {
        // The cases use just two kinds of action, setting a text and pressing a button, so
        // whatever is not a text is sent as a click.
        if (a.kind == DialogAction::Kind::SetText) d.SetDlgItemText(a.id, a.text);
        else d.Click(a.id);
      }
    });
    tree->EditItemLabel();
    EXPECT_EQ(shown, "Entry3");
    EXPECT_EQ(doc.recording.GetEntry(2).itemText, c.expected);
    EXPECT_EQ(control->GetItemText(Item(3)), c.label);
    // The proposal "Entry3" is the default label, and confirming it must not turn it into a name
    // of its own. The document counts as modified for a real new name and not for the other four
    // cases.
    EXPECT_EQ(doc.IsModified(), c.label != "Entry3");
  }
}

TEST_F(TreeTest, KeysBelongToTheTreeOnlyWhileItIsActive) {
  for (int id : {cmd::kEditItemLabel, cmd::kShiftZoomForward, cmd::kShiftZoomBack})
    EXPECT_TRUE(tree->HandlesFrameCommand(id)) << id;
  // With the lower view active the splitter must not pass the key to the tree, or a key meant for
  // the analysis pane would open the label dialog.
  child->SetActivePane(*splitt->GetLowerView());
  control->SelectItem(Item(1));
  EXPECT_FALSE(splitt->OnCommand(cmd::kEditItemLabel));
  EXPECT_TRUE(ui.Dialogs().empty());
  child->SetActivePane(*tree);
  ui.AnswerDialogCancel();
  EXPECT_TRUE(splitt->OnCommand(cmd::kEditItemLabel));
  EXPECT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_FALSE(tree->HandlesFrameCommand(33160)) << "exports come later";
}

TEST_F(TreeTest, ShiftKeysMoveTheZoomWindowBySegments) {
  // Segment 1 of series 0 grows by one sample (1e-4 s) per entry.
  live().RelevantSegment = 1;
  // 20 visible samples make one sample 0.05 of the window. The segment grows by one sample per
  // entry, so a shift moves the left edge by 0.05 and the right one by -0.05, which keeps the
  // width.
  doc.firstVisibleSample = 0;
  doc.lastVisibleSample = 19;
  control->UserSelect(Item(1));
  live().OffsetXLeft = 0.1;
  live().OffsetXRight = 0.5;
  const int undoIndex = mainFrame->history.UndoIndex();
  tree->OnCommand(cmd::kShiftZoomForward);
  EXPECT_DOUBLE_EQ(live().OffsetXLeft, 0.15);
  EXPECT_DOUBLE_EQ(live().OffsetXRight, 0.45);
  // Back twice from 0.15: once to 0.1 and once more to 0.05.
  tree->OnCommand(cmd::kShiftZoomBack);
  tree->OnCommand(cmd::kShiftZoomBack);
  EXPECT_DOUBLE_EQ(live().OffsetXLeft, 0.05);
  // The scroll bar's arrows do the same while there is an increment.
  tree->UpdateZoomScrollBar();
  // While there is an increment, line up moves the window forward by it, from 0.05 to 0.1; without
  // one it moves the window left, as the scroll bar test shows.
  ui.Screen().Find<platform::ScriptedScrollBar>(*tree, cmd::kZoomScrollBar)->UserScroll(platform::SB_LINEUP);
  EXPECT_DOUBLE_EQ(live().OffsetXLeft, 0.1);
  EXPECT_EQ(mainFrame->history.UndoIndex(), undoIndex) << "no undo steps";

  live().RelevantSegment = 0;  // no increment: the keys do nothing
  tree->OnCommand(cmd::kShiftZoomForward);
  EXPECT_DOUBLE_EQ(live().OffsetXLeft, 0.1);
}

TEST_F(TreeTest, RightClickMenuGreysWhatIsNotBuilt) {
  control->SelectItem(Item(2));
  // An answer of 0 closes the menu without a command, so what follows looks at the menu alone.
  ui.AnswerMenu(0);
  control->UserRightClickItem(Item(2), {30, 40});
  ASSERT_EQ(ui.Menus().size(), 1u);
  const platform::Menu& menu = ui.Menus()[0];
  EXPECT_EQ(menu.resourceId, cmd::kMenu);
  ASSERT_EQ(menu.items.size(), 17u);
  EXPECT_EQ(menu.items[0].text, "Show Trace(s) (and select item)");
  EXPECT_EQ(menu.items[16].text, "Export mean to clipboard");
  // The clipboard exports (33160, 33195, 33261, 33263) run the analysis pane's and the tree's exports.
  const std::vector<int> enabled = {cmd::kShowTraces,
                                    cmd::kPasteBefore,
                                    cmd::kPasteAfter,
                                    cmd::kCopy,
                                    cmd::kDelete,
                                    cmd::kCut,
                                    cmd::kMergeEntriesAfter,
                                    editing_command::kMenuPasteAsFit,
                                    editing_command::kMenuPasteAsFitBetweenCursors,
                                    editing_command::kMenuExchange,
                                    editing_command::kMenuDeletePiece,
                                    editing_command::kMenuExtractPiece,
                                    cmd::kExportToFile,
                                    33160,
                                    33195,
                                    33261,
                                    33263};
  // Both directions are checked: an item on the list must be enabled, and one that is not must be
  // grey. A new menu command therefore has to be added to the list once it works.
  for (const platform::MenuItem& item : menu.items)
    EXPECT_EQ(item.enabled, std::count(enabled.begin(), enabled.end(), item.id) == 1) << item.text;
  EXPECT_EQ(doc.entrySelected, 1) << "the right click itself selects nothing new";

  // "Show Trace(s)" takes any kind of item.
  live().UpdateOnMovingInTree = 0;
  // Selecting on caret moves was switched off just above, so the series can become selected only
  // through the menu command.
  control->SelectItem(Item(-1));
  ui.AnswerMenu(cmd::kShowTraces);
  control->UserRightClickItem(Item(-1), {30, 40});
  EXPECT_EQ(doc.seriesSelected, 1);
  EXPECT_EQ(doc.selectedIndex, 1);
  // Depth 0 means that each wait cursor begun by the command was also ended.
  EXPECT_EQ(ui.WaitCursorDepth(), 0);
}

TEST_F(TreeTest, CopyAndPasteThroughTheMenu) {
  TraceClipboard& clipboard = mainFrame->traceClipboard;
  // An entry joins another series only at that series' sample interval.
  doc.recording.GetSeries(1).SampleTime = doc.recording.GetSeries(0).SampleTime;
  control->SelectItem(Item(2));
  ui.AnswerMenu(cmd::kCopy);
  control->UserRightClickItem(Item(2), {0, 0});
  EXPECT_EQ(clipboard.EntryCount(), 1);
  EXPECT_EQ(clipboard.pasteReminder, 1);
  // The indicator becomes visible with the copy itself, without a paint in between.
  EXPECT_TRUE(tree->GetDataToPasteIndicator()->Control().IsVisible());

  control->SelectItem(Item(5));
  ui.AnswerMenu(cmd::kPasteBefore);
  control->UserRightClickItem(Item(5), {0, 0});
  // Pasted before entry 4, the copy takes index 4 and so code 5, and the old entry moves on to
  // code 6. Series 1 grows from 2 to 3 entries.
  EXPECT_EQ(doc.recording.GetEntryCount(), 6);
  EXPECT_EQ(doc.recording.GetSeries(1).entryCount, 3);
  EXPECT_EQ(control->GetItemData(control->GetSelectedItem()), 5) << "the pasted entry is selected";
  // Root, two series and six entries make nine items.
  EXPECT_EQ(control->GetCount(), 9);
  EXPECT_EQ(clipboard.pasteReminder, 0);
  EXPECT_FALSE(tree->GetDataToPasteIndicator()->Control().IsVisible());
  EXPECT_TRUE(doc.IsModified());

  // Delete asks first; No keeps the entry.
  ui.AnswerMessage(platform::IDNO);
  ui.AnswerMenu(cmd::kDelete);
  control->UserRightClickItem(Item(5), {0, 0});
  EXPECT_EQ(doc.recording.GetEntryCount(), 6);
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().text, "Delete entry?");
  EXPECT_EQ(ui.Messages().back().caption, "Please confirm");
  ui.AnswerMessage(platform::IDYES);
  ui.AnswerMenu(cmd::kDelete);
  control->UserRightClickItem(Item(5), {0, 0});
  EXPECT_EQ(doc.recording.GetEntryCount(), 5);

  // Cut of a whole series puts it into the clipboard.
  control->SelectItem(Item(0));
  ui.AnswerMenu(cmd::kCut);
  control->UserRightClickItem(Item(0), {0, 0});
  EXPECT_EQ(doc.recording.GetSeriesCount(), 1);
  EXPECT_EQ(clipboard.EntryCount(), 3);
  // Series 0 took its three entries with it; the root, one series and its two entries remain.
  EXPECT_EQ(control->GetCount(), 4);
}

// Pasting beside an entry or a series, before or after it, into the
// recording of series {3, 2}. Codes: series i is -i, entry k is k + 1.
TEST_F(TreeTest, PasteBesideEntriesAndSeries) {
  struct Case {
    const char* what;
    int copied;  // code of the item copied
    int target;  // code of the item selected for the paste
    int command;
    std::vector<int> entriesPerSeries;
    int selectedCode;
  };
  // Before and after differ in what ends up selected. Before: the pasted item takes over the
  // target's code, so that code is now the new item. After: the caret stays with the target, or
  // with the target's series when a series was pasted beside an entry.
  const Case cases[] = {
      {"entry after an entry", 2, 4, cmd::kPasteAfter, {3, 3}, 4},
      {"entry before an entry", 2, 4, cmd::kPasteBefore, {3, 3}, 4},
      {"series before a series", -1, 0, cmd::kPasteBefore, {2, 3, 2}, 0},
      {"series after a series", 0, -1, cmd::kPasteAfter, {3, 2, 3}, -1},
      {"series after the series of an entry", -1, 1, cmd::kPasteAfter, {3, 2, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh recording for each case, since a paste changes the counts. Replacing it leaves the
    // old items in the tree, so resetTree has to follow before Item() is used.
    doc.recording = fixture::MakeRecording({3, 2});
    doc.recording.GetSeries(1).SampleTime = doc.recording.GetSeries(0).SampleTime;
    tree->resetTree(true, -1, -1, false);
    control->SelectItem(Item(c.copied));
    ui.AnswerMenu(cmd::kCopy);
    control->UserRightClickItem(Item(c.copied), {0, 0});
    control->SelectItem(Item(c.target));
    ui.AnswerMenu(c.command);
    control->UserRightClickItem(Item(c.target), {0, 0});
    std::vector<int> counts;
    for (int s = 0; s < doc.recording.GetSeriesCount(); ++s) counts.push_back(doc.recording.GetSeries(s).entryCount);
    EXPECT_EQ(counts, c.entriesPerSeries);
    EXPECT_EQ(control->GetItemData(control->GetSelectedItem()), c.selectedCode);
    EXPECT_EQ(mainFrame->traceClipboard.pasteReminder, 0);
  }
}

TEST_F(TreeTest, PanelLabelsAndSliderValue) {
  EXPECT_NE(std::find(lastTexts.begin(), lastTexts.end(), "relevant segment"), lastTexts.end());
  EXPECT_NE(std::find(lastTexts.begin(), lastTexts.end(), "n. comp.         freq"), lastTexts.end());
  EXPECT_NE(std::find(lastTexts.begin(), lastTexts.end(), "100"), lastTexts.end());
  live().OffsetXLeft = 0.5;
  // 1 - 0.5 - 0.496 leaves 0.004 of the trace visible, which is 0 percent. The slider stands at 0
  // while the number drawn beside it does not go below 1.
  live().OffsetXRight = 0.496;
  Paint();
  EXPECT_EQ(tree->GetZoomSlider()->GetPos(), 0);
  EXPECT_NE(std::find(lastTexts.begin(), lastTexts.end(), "1"), lastTexts.end()) << "0 percent is shown as 1";
  for (int i = 0; i < Tree::kRelevantSegmentButtons; ++i) {
    EXPECT_TRUE(tree->GetRelevantSegmentButton(i)->Control().IsVisible());
    // Button i stands for segment i - 2, so the first two offer -2 and -1.
    EXPECT_EQ(tree->GetRelevantSegmentButton(i)->Control().GetText(), std::to_string(i - 2));
  }
}

TEST_F(TreeTest, SliderSetsTheWindowWidth) {
  auto* slider = ui.Screen().Find<platform::ScriptedSlider>(*tree, cmd::kZoomSlider);
  // The expected widths follow position / 100 + 0.009, with position 0 taken as 1 and the result
  // held at 1: 50 gives 0.509, 0 gives 0.019 and 100 gives 1.0.
  struct Case {
    double left, right;
    int position;
    double width;
  } cases[] = {{0.0, 0.0, 0, 0.019}, {0.0, 0.0, 50, 0.509}, {0.4, 0.4, 100, 1.0}, {0.0, 0.9, 30, 0.309}};
  for (const Case& c : cases) {
    live().OffsetXLeft = c.left;
    live().OffsetXRight = c.right;
    const int undoIndex = mainFrame->history.UndoIndex();
    slider->UserDrag(c.position);
    EXPECT_NEAR(1.0 - live().OffsetXLeft - live().OffsetXRight, c.width, 1e-12) << c.position;
    // The last case needs this check: {0, 0.9} is centred at 0.05, and 0.309 about that centre
    // would begin at 0.05 - 0.1545, below 0. The window has to be shifted and still keep its
    // width.
    EXPECT_GE(live().OffsetXLeft, 0.0);
    EXPECT_GE(live().OffsetXRight, 0.0);
    EXPECT_EQ(mainFrame->history.UndoIndex(), undoIndex) << "the slider adds no undo step";
  }
  // The window widens about its centre.
  live().OffsetXLeft = 0.4;
  live().OffsetXRight = 0.4;
  slider->UserDrag(40);
  // Position 40 gives a width of 0.409; the remaining 0.591 is split evenly, 0.2955 on each side.
  EXPECT_NEAR(live().OffsetXLeft, 0.2955, 1e-12);
  EXPECT_NEAR(live().OffsetXRight, 0.2955, 1e-12);
  slider->UserScroll(platform::SB_PAGEUP);
  EXPECT_NEAR(live().OffsetXLeft, 0.2955, 1e-12) << "page steps wait for the end of the move";
}

TEST_F(TreeTest, ScrollBarMovesTheWindow) {
  auto* bar = ui.Screen().Find<platform::ScriptedScrollBar>(*tree, cmd::kZoomScrollBar);
  struct Case {
    const char* name;
    double left, right;
    int code;
    double newLeft, newRight;
  } cases[] = {
      {"almost all visible", 0.005, 0.0, platform::SB_PAGEDOWN, 0.005, 0.0},
      {"page right", 0.2, 0.3, platform::SB_PAGEDOWN, 0.25, 0.25},
      {"page left", 0.2, 0.3, platform::SB_PAGEUP, 0.15, 0.35},
      {"page right, narrow window", 0.2, 0.74, platform::SB_PAGEDOWN, 0.23, 0.71},
      {"page left, narrow window", 0.2, 0.74, platform::SB_PAGEUP, 0.17, 0.77},
      {"line right: half a window", 0.2, 0.3, platform::SB_LINEDOWN, 0.45, 0.05},
      {"line left: half a window", 0.4, 0.4, platform::SB_LINEUP, 0.3, 0.5},
      {"line left at the start", 0.0, 0.5, platform::SB_LINEUP, 0.0, 0.5},
      {"to the end", 0.2, 0.3, platform::SB_BOTTOM, 0.5, 0.0},
      {"to the start", 0.2, 0.3, platform::SB_TOP, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    live().OffsetXLeft = c.left;
    live().OffsetXRight = c.right;
    // The bar is brought in line with the offsets written by hand, so that the scroll starts from
    // them and not from the case before.
    tree->UpdateZoomScrollBar();
    const int undoIndex = mainFrame->history.UndoIndex();
    bar->UserScroll(c.code);
    EXPECT_NEAR(live().OffsetXLeft, c.newLeft, 1e-9) << c.name;
    EXPECT_NEAR(live().OffsetXRight, c.newRight, 1e-9) << c.name;
    // A step is added even where the window cannot move, as in the first case and at the start of
    // the trace.
    EXPECT_NE(mainFrame->history.UndoIndex(), undoIndex) << c.name;
    EXPECT_EQ(bar->GetScrollPos(), static_cast<int>(live().OffsetXLeft * 100)) << c.name;
  }

  // A drag moves the window to the thumb; only its end adds undo steps.
  live().OffsetXLeft = 0.1;
  live().OffsetXRight = 0.6;
  tree->UpdateZoomScrollBar();
  // 1 - 0.1 - 0.6 = 0.3 is visible, 30 percent, and the page is one more than that.
  EXPECT_EQ(bar->GetPageSize(), 31);
  const int undoIndex = mainFrame->history.UndoIndex();
  bar->UserDrag(40);
  EXPECT_NEAR(live().OffsetXLeft, 0.4, 1e-9);
  EXPECT_NEAR(live().OffsetXRight, 0.3, 1e-9);
  // The undo history is a ring of 20 positions, so the expected index is taken modulo 20; a plain
  // + 2 would fail close to the end of the ring.
  EXPECT_EQ(mainFrame->history.UndoIndex(), (undoIndex + 2) % 20) << "thumb position and end of scrolling";
}

TEST_F(TreeTest, ChannelButtonsStayWithinTheSelection) {
  // Entry 3 has channels 0 to 2 now, while the entries of series 0 have channel 0 alone. This sets
  // the upper limits for code 4, for its series and for series 0.
  doc.recording.GetEntry(3).AllocChannels(3);
  struct Case {
    int code;  // the caret item
    int start;
    int button;
    int channel;
  } cases[] = {
      {1, 0, cmd::kChannelUp, 0},   {1, 0, cmd::kChannelDown, 0}, {4, 1, cmd::kChannelUp, 2},
      {4, 2, cmd::kChannelUp, 2},   {-1, 1, cmd::kChannelUp, 2},  {0, 1, cmd::kChannelUp, 0},
      {99, 7, cmd::kChannelUp, 8},  {99, 0, cmd::kChannelDown, 0},
  };
  for (const Case& c : cases) {
    control->SelectItem(Item(c.code));
    live().SetChannel(c.start);
    const int undoIndex = mainFrame->history.UndoIndex();
    Button(c.button).UserClick();
    EXPECT_EQ(live().GetChannel(), c.channel) << c.code << " from " << c.start;
    EXPECT_NE(mainFrame->history.UndoIndex(), undoIndex) << "an undo step even when unchanged";
  }

  // The field takes its number when it loses the focus, then shows the channel.
  control->SelectItem(Item(4));
  platform::ScriptedEdit& field = Edit(cmd::kChannelField);
  // Typing adds to what the field holds, so it is emptied first. The 9 is then limited to 2, the
  // last channel of entry 3, when the focus leaves.
  field.SetText("");
  field.UserType("9");
  field.UserLeave();
  EXPECT_EQ(live().GetChannel(), 2);
  EXPECT_EQ(field.GetText(), "2");
}

TEST_F(TreeTest, ShowLeakAndRelevantSegmentButtons) {
  const int undoIndex = mainFrame->history.UndoIndex();
  Button(cmd::kShowLeak).UserClick();
  EXPECT_EQ(live().ShowLeak, 1);
  EXPECT_TRUE(Button(cmd::kShowLeak).GetCheck());
  // A value other than 0 and 1 counts as on: the click turns 5 into 0, not into 6 or 1.
  live().ShowLeak = 5;
  Button(cmd::kShowLeak).UserClick();
  EXPECT_EQ(live().ShowLeak, 0);
  EXPECT_FALSE(Button(cmd::kShowLeak).GetCheck());
  EXPECT_EQ(mainFrame->history.UndoIndex(), undoIndex) << "Show leak adds no undo step";

  // Button 4 is segment 4 - 2 = 2.
  Button(cmd::kFirstRelevantSegment + 4).UserClick();
  EXPECT_EQ(live().RelevantSegment, 2);
  // -2 and 6 belong to buttons of the row, while 9 has none, so no button may stay checked for it
  // from the round before.
  for (int relevant : {-2, 6, 9}) {
    live().RelevantSegment = relevant;
    tree->RefreshPaneControls();
    for (int i = 0; i < Tree::kRelevantSegmentButtons; ++i)
      EXPECT_EQ(Button(cmd::kFirstRelevantSegment + i).GetCheck(), i - 2 == relevant) << relevant << " " << i;
  }
}

TEST_F(TreeTest, ComponentAndFrequencyControls) {
  live().NumberOfComponents = 3;
  live().FilterCutoff = 2500.0;
  tree->RefreshComponentControls();
  EXPECT_EQ(Edit(cmd::kComponentField).GetText(), "3");
  EXPECT_EQ(Edit(cmd::kFrequencyField).GetText(), "2500");
  // The spin button works on the count as refreshed above and changes the setting at once, from 3
  // to 4.
  ui.Screen().Find<platform::ScriptedSpin>(*tree, cmd::kComponentSpin)->UserUp();
  EXPECT_EQ(live().NumberOfComponents, 4);
  Edit(cmd::kFrequencyField).SetText("");
  Edit(cmd::kFrequencyField).UserType("-5");
  Edit(cmd::kFrequencyField).UserPressReturn();
  // A negative cut-off is refused, and the field returns to the setting instead of keeping the
  // text.
  EXPECT_EQ(Edit(cmd::kFrequencyField).GetText(), "2500");
}

// The component box acts on every keystroke, so a refused text has already
// passed through the numbers typed on the way to it ("2" of "25").
TEST_F(TreeTest, ARefusedComponentCountLeavesTheCountTypingBeganWith) {
  platform::ScriptedEdit& box = Edit(cmd::kComponentField);
  // Selects the whole text and types one character at a time, so that the box acts on each partial
  // number as it would for a user. Focus comes first, as typing begins with it.
  auto type = [&](const std::string& text) {
    box.SetFocus();
    box.SetSel(0, -1);
    for (char c : text) box.UserType(std::string(1, c));
    box.UserPressReturn();
  };
  for (const char* typed : {"25", "13", "99", "7e1", "1e999"}) {
    SCOPED_TRACE(typed);
    live().NumberOfComponents = 3;
    tree->RefreshComponentControls();
    // The history is reset for each text, so the index comparison starts from the same state in
    // each round.
    mainFrame->history.ResetSlots();
    ui.ClearRecords();
    const int undoIndex = mainFrame->history.UndoIndex();
    type(typed);
    // For "25" the box has already taken 2 when the 5 makes it invalid. Going back to the last
    // valid number would leave 2; the count from before the typing, 3, is what must return.
    EXPECT_EQ(live().NumberOfComponents, 3);
    EXPECT_EQ(box.GetText(), "3");
    EXPECT_EQ(mainFrame->history.UndoIndex(), undoIndex) << "no step for the digits on the way";
    EXPECT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    box.UserLeave();
    EXPECT_EQ(live().NumberOfComponents, 3);
  }
  // An accepted count is one undo step, whose Undo returns to the count before it.
  const int undoIndex = mainFrame->history.UndoIndex();
  // "12" passes through 1 on its way, yet the two accepted numbers together make one step, which
  // is checked once the box has lost the focus.
  type("12");
  EXPECT_EQ(live().NumberOfComponents, 12);
  box.UserLeave();
  EXPECT_EQ(mainFrame->history.UndoIndex(), (undoIndex + 1) % 20);
  mainFrame->history.Undo();
  EXPECT_EQ(live().NumberOfComponents, 3);
  // A step of the spin box is a step of its own.
  tree->RefreshComponentControls();
  // Undo moved the index back to undoIndex, so one new step again ends at undoIndex + 1.
  ui.Screen().Find<platform::ScriptedSpin>(*tree, cmd::kComponentSpin)->UserUp();
  EXPECT_EQ(live().NumberOfComponents, 4);
  EXPECT_EQ(mainFrame->history.UndoIndex(), (undoIndex + 1) % 20);
}

// Every number box of the panel refuses, as the dialogs do, what is no
// number in its range: one message naming the field, the setting as it was (no
// undo step), the box showing the setting again.
TEST_F(TreeTest, NumberBoxesRefuseWhatIsNoNumberInTheirRange) {
  live().NumberOfComponents = 3;
  live().FilterCutoff = 2500.0;
  live().SetChannel(0);
  tree->RefreshPaneControls();
  const struct Field {
    int id;
    const char* name;
    const char* range;  // the refusal of a number outside it
    const char* shown;
    // A function, so that the setting is read anew before and after the typing; double holds the
    // two integer settings as well, which lets one loop serve the three fields.
    std::function<double()> value;
  } fields[] = {
      {cmd::kFrequencyField, "Filter cut-off (Hz)", "Please enter a number between 0 and 1e+015.", "2500",
       [this] { return live().FilterCutoff; }},
      {cmd::kComponentField, "Number of components", "Please enter an integer between 1 and 12.", "3",
       [this] { return live().NumberOfComponents; }},
      {cmd::kChannelField, "channel", "Please enter an integer between 0 and 1000.", "0",
       [this] { return live().GetChannel(); }},
  };
  for (const Field& f : fields) {
    const bool real = f.id == cmd::kFrequencyField;
    const std::string noNumber = real ? "Please enter a number." : "Please enter an integer.";
    // "-100" is a proper number outside each field's range and gets the range message. The others
    // count as no number: 1e999 is too large for a double, "inf" and "nan" are refused too, and
    // "2x" is not cut down to 2.
    for (const char* typed : {"abc", "", "1e999", "inf", "nan", "-100", "2x"}) {
      SCOPED_TRACE(std::string(f.name) + " <- '" + typed + "'");
      ui.ClearRecords();
      const double before = f.value();
      const int undoIndex = mainFrame->history.UndoIndex();
      platform::ScriptedEdit& box = Edit(f.id);
      box.SetFocus();
      box.SetSel(0, -1);
      box.UserType(typed);
      box.UserPressReturn();
      EXPECT_EQ(f.value(), before);
      EXPECT_EQ(mainFrame->history.UndoIndex(), undoIndex);
      EXPECT_EQ(box.GetText(), f.shown);
      // Return has refused the text already, so leaving the box must not refuse it again; the
      // count of one message after this line covers both.
      box.UserLeave();
      EXPECT_EQ(f.value(), before);
      ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
      const std::string why = std::string(typed) == "-100" ? f.range : noNumber;
      EXPECT_EQ(ui.Messages()[0].text, std::string(f.name) + ": " + why);
      EXPECT_EQ(ui.Messages()[0].caption, "Vud");
    }
  }
}

TEST_F(TreeTest, DataToPasteIndicatorHidesAndKeepsTheClipboard) {
  mainFrame->CopyEntryToClipboard(1, 0, doc.recording, false);
  // The reminder is set by hand, as the entry is copied by a direct call and not through the menu.
  // The paint then shows the indicator because of it.
  mainFrame->traceClipboard.pasteReminder = 1;
  Paint();
  ColorButton* indicator = tree->GetDataToPasteIndicator();
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(indicator->Control().IsVisible());
  const int top = tree->TreeAreaHeight() + 246;
  EXPECT_EQ(indicator->Control().GetRect(), (platform::Rect{40, top, 80, top + 50}));
  // A click puts away the reminder only: the entry stays in the clipboard and can still be pasted,
  // and the next paint does not bring the indicator back.
  Button(cmd::kDataToPaste).UserClick();
  EXPECT_FALSE(indicator->Control().IsVisible());
  EXPECT_EQ(mainFrame->traceClipboard.pasteReminder, 0);
  EXPECT_EQ(mainFrame->traceClipboard.EntryCount(), 1);
  Paint();
  EXPECT_FALSE(indicator->Control().IsVisible());
}

TEST_F(TreeTest, PanelFollowsThePaneHeight) {
  struct Case {
    // The tree takes the pane's height less 300 for the panel, held between 100 and 500: 650 gives
    // 350, 300 would give 0 and is raised to 100, 1000 would give 700 and is cut to 500.
    int height, treeHeight;
  } cases[] = {{300, 100}, {650, 350}, {1000, 500}};
  // The buttons are a quarter of the client width wide with gaps of 2. Button 8 sits in the third
  // column, hence 2 * (w + 2) past the left margin of 2.
  const int w = tree->GetClientRect().Width() / 4;
  for (const Case& c : cases) {
    tree->OnSize(160, c.height);
    EXPECT_EQ(tree->TreeAreaHeight(), c.treeHeight);
    EXPECT_EQ(control->GetRect().bottom, c.treeHeight - 1);
    EXPECT_EQ(tree->GetZoomScrollBar()->GetRect(), (platform::Rect{10, c.treeHeight + 4, 130, c.treeHeight + 19}));
    EXPECT_EQ(tree->GetRelevantSegmentButton(8)->Control().GetRect(),
              (platform::Rect{2 + 2 * (w + 2), c.treeHeight + 173, 2 + 2 * (w + 2) + w, c.treeHeight + 193}));
  }
}

}  // namespace
