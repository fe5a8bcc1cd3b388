// Cases that every backend's controls must pass in the same way: the
// scripted suite runs them on the in-memory controls, the Qt suite on the
// widgets. A kit says how the user acts on each kind of control.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/WindowFactory.h"

namespace vudtest {

struct ControlKit {
  platform::WindowFactory* factory = nullptr;
  platform::Window* parent = nullptr;  // placed, shown
  std::function<void(platform::TreeControl&, platform::TreeItem)> selectItem;
  std::function<void(platform::TreeControl&, platform::TreeItem, bool)> expandItem;
  std::function<void(platform::TreeControl&)> pressReturnInTree;
  // Opens the in-place editor as the user does, types, confirms; false
  // when the editor did not open.
  std::function<bool(platform::TreeControl&, platform::TreeItem, const std::string&)> editLabel;
  std::function<void(platform::EditControl&, const std::string&)> type;
  std::function<void(platform::EditControl&)> pressReturn;
  std::function<void(platform::EditControl&)> leave;  // the focus moves away
  std::function<void(platform::ButtonControl&)> click;
  std::function<void(platform::SliderControl&, int code)> slide;
  std::function<void(platform::SpinControl&, bool up)> spin;
  std::function<void(platform::ScrollBarControl&, int code)> scroll;
  // Drags the thumb to `position` and lets it go.
  std::function<void(platform::ScrollBarControl&, int position)> dragThumb;
};

// The parent window records the commands its controls send it.
class RecordingWindow : public platform::Window {
 public:
  bool OnCommand(int id) override {
    commands.push_back(id);
    return true;
  }
  std::vector<int> commands;
};

inline void RunTreeCases(ControlKit& kit) {
  using namespace platform;
  auto tree = kit.factory->CreateTree(*kit.parent, 110, {10, 1, 160, 200});
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->GetDlgCtrlID(), 110);

  struct Change {
    TreeItem from, to;
    bool byUser;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> changes;
  std::vector<std::pair<TreeItem, bool>> expansions;
  int returns = 0;
  tree->onSelChanged = [&](TreeItem from, TreeItem to, bool byUser) { changes.push_back({from, to, byUser}); };
  tree->onItemExpanded = [&](TreeItem item, bool open) { expansions.push_back({item, open}); };
  tree->onReturn = [&] { ++returns; };

  // root -> series 0 (entries 1, 2), series 1; inserted out of order on purpose.
  const TreeItem root = tree->InsertItem("Root", 0, 0);
  const TreeItem s1 = tree->InsertItem("Series 2", 1, 1, root);
  const TreeItem s0 = tree->InsertItem("Series 1", 1, 1, root, TVI_FIRST);
  const TreeItem e2 = tree->InsertItem("Entry 2", 2, 2, s0);
  const TreeItem e1 = tree->InsertItem("Entry 1", 2, 4, s0, TVI_FIRST);
  ASSERT_NE(root, 0);
  EXPECT_TRUE(tree->SetItemData(root, -99999));
  EXPECT_TRUE(tree->SetItemData(s0, 0));
  EXPECT_TRUE(tree->SetItemData(s1, -1));
  EXPECT_TRUE(tree->SetItemData(e1, 1));
  EXPECT_TRUE(tree->SetItemData(e2, 2));

  EXPECT_EQ(tree->GetCount(), 5);
  EXPECT_EQ(tree->GetRootItem(), root);
  EXPECT_EQ(tree->GetChildItem(root), s0);
  EXPECT_EQ(tree->GetNextSiblingItem(s0), s1);
  EXPECT_EQ(tree->GetPrevSiblingItem(s1), s0);
  EXPECT_EQ(tree->GetNextSiblingItem(s1), 0);
  EXPECT_EQ(tree->GetChildItem(s0), e1);
  EXPECT_EQ(tree->GetNextSiblingItem(e1), e2);
  EXPECT_EQ(tree->GetParentItem(e2), s0);
  EXPECT_EQ(tree->GetParentItem(root), 0);
  EXPECT_EQ(tree->GetItemText(e1), "Entry 1");
  EXPECT_EQ(tree->GetItemData(s1), -1);
  EXPECT_EQ(tree->GetItemData(root), -99999);
  int image = -1, selected = -1;
  EXPECT_TRUE(tree->GetItemImage(e1, image, selected));
  EXPECT_EQ(image, 2);
  EXPECT_EQ(selected, 4);
  EXPECT_TRUE(tree->SetItemImage(s1, 3, 3));
  EXPECT_TRUE(tree->GetItemImage(s1, image, selected));
  EXPECT_EQ(image, 3);

  // The program's Expand and SelectItem; only the selection is reported.
  EXPECT_TRUE(tree->Expand(root, TreeExpand::Expand));
  EXPECT_TRUE(tree->IsExpanded(root));
  EXPECT_FALSE(tree->IsExpanded(s0));
  EXPECT_TRUE(expansions.empty());
  EXPECT_TRUE(tree->SelectItem(s0));
  EXPECT_EQ(tree->GetSelectedItem(), s0);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes.back(), (Change{0, s0, false}));

  // The user's moves are reported as the user's.
  kit.expandItem(*tree, s0, true);
  ASSERT_EQ(expansions.size(), 1u);
  EXPECT_EQ(expansions.back(), (std::pair<TreeItem, bool>{s0, true}));
  kit.selectItem(*tree, e2);
  EXPECT_EQ(tree->GetSelectedItem(), e2);
  EXPECT_EQ(changes.back(), (Change{s0, e2, true}));
  kit.pressReturnInTree(*tree);
  EXPECT_EQ(returns, 1);

  // In-place label editing: the pane may refuse it, accept or reject the text.
  struct EditCase {
    bool allowBegin;
    bool acceptEnd;
    std::string typed;
    bool opens;
    std::string after;
  };
  const std::vector<EditCase> edits = {
      {false, true, "Refused", false, "Entry 2"},
      {true, false, "Rejected", true, "Entry 2"},
      {true, true, "Renamed", true, "Renamed"},
  };
  for (const EditCase& c : edits) {
    SCOPED_TRACE(c.typed);
    std::string seen;
    tree->onBeginLabelEdit = [&](TreeItem) { return c.allowBegin; };
    tree->onEndLabelEdit = [&](TreeItem, const std::string& text) {
      seen = text;
      return c.acceptEnd;
    };
    EXPECT_EQ(kit.editLabel(*tree, e2, c.typed), c.opens);
    EXPECT_EQ(seen, c.opens ? c.typed : "");
    EXPECT_EQ(tree->GetItemText(e2), c.after);
    EXPECT_FALSE(tree->IsEditingLabel());
  }

  // Deleting the series under the caret takes the caret away.
  const size_t before = changes.size();
  EXPECT_TRUE(tree->DeleteItem(s0));
  EXPECT_EQ(tree->GetCount(), 2);
  EXPECT_EQ(tree->GetSelectedItem(), 0);
  ASSERT_EQ(changes.size(), before + 1);
  EXPECT_EQ(changes.back(), (Change{e2, 0, false}));
  EXPECT_EQ(tree->GetItemText(e1), "");
  EXPECT_FALSE(tree->SetItemText(e1, "gone"));
  EXPECT_EQ(tree->GetChildItem(root), s1);
  tree->DeleteAllItems();
  EXPECT_EQ(tree->GetCount(), 0);
  EXPECT_EQ(tree->GetRootItem(), 0);
}

inline void RunEditCases(ControlKit& kit) {
  using namespace platform;
  auto line = kit.factory->CreateEdit(*kit.parent, 10006, {10, 210, 80, 230}, EditKind::SingleLine);
  auto multi = kit.factory->CreateEdit(*kit.parent, 9998, {10, 240, 200, 300}, EditKind::MultiLine);
  auto rich = kit.factory->CreateEdit(*kit.parent, 9999, {210, 240, 390, 300}, EditKind::Rich);
  int changes = 0, returns = 0;
  line->onChange = [&] { ++changes; };
  line->onReturn = [&] { ++returns; };

  // The program's text is no change; the user's typing is.
  line->SetText("12");
  EXPECT_EQ(changes, 0);
  line->SetSel(0, -1);
  kit.type(*line, "7");
  EXPECT_EQ(line->GetText(), "7");
  EXPECT_GE(changes, 1);
  kit.pressReturn(*line);
  EXPECT_EQ(returns, 1);
  int left = 0;
  line->onKillFocus = [&] { ++left; };
  line->SetFocus();
  kit.leave(*line);
  EXPECT_EQ(left, 1);
  line->SetText("abc");
  int start = -1, end = -1;
  line->SetSel(1, 2);
  line->GetSel(start, end);
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 2);
  line->ReplaceSel("XY");
  EXPECT_EQ(line->GetText(), "aXYc");
  line->GetSel(start, end);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(end, 3);

  // Undo takes back the program's replacement too.
  line->SetText("abc");
  EXPECT_FALSE(line->CanUndo());
  line->SetSel(0, -1);
  line->ReplaceSel("x");
  EXPECT_TRUE(line->CanUndo());
  line->Undo();
  EXPECT_EQ(line->GetText(), "abc");

  // Read-only: the user cannot type.
  changes = 0;
  line->SetReadOnly(true);
  EXPECT_TRUE(line->IsReadOnly());
  kit.type(*line, "zz");
  EXPECT_EQ(line->GetText(), "abc");
  EXPECT_EQ(changes, 0);
  line->SetReadOnly(false);

  // Multi-line and rich texts have CR LF line ends, and positions count both.
  for (EditControl* edit : {multi.get(), rich.get()}) {
    SCOPED_TRACE(edit->Kind() == EditKind::Rich ? "rich" : "multi-line");
    edit->SetText("first\nsecond\r\nthird");
    EXPECT_EQ(edit->GetText(), "first\r\nsecond\r\nthird");
    EXPECT_EQ(edit->GetLineCount(), 3);
    EXPECT_EQ(edit->GetLine(1), "second");
    EXPECT_EQ(edit->GetLine(3), "");
    EXPECT_EQ(edit->LineIndex(0), 0);
    EXPECT_EQ(edit->LineIndex(1), 7);
    EXPECT_EQ(edit->LineIndex(2), 15);
    EXPECT_EQ(edit->LineIndex(3), -1);
    EXPECT_EQ(edit->LineIndex(-1), -1);
    // A line marked in place, as the model text window marks a bad line,
    // and the mark taken back by Undo.
    edit->SetSel(edit->LineIndex(1), edit->LineIndex(1) + 6);
    edit->ReplaceSel(">>>second");
    EXPECT_EQ(edit->GetText(), "first\r\n>>>second\r\nthird");
    EXPECT_TRUE(edit->CanUndo());
    edit->Undo();
    EXPECT_EQ(edit->GetText(), "first\r\nsecond\r\nthird");
    edit->SetSel(7, 13);  // "second"
    edit->GetSel(start, end);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 13);
    edit->ReplaceSel("2nd");
    EXPECT_EQ(edit->GetText(), "first\r\n2nd\r\nthird");
    edit->SetSel(0, -1);
    edit->GetSel(start, end);
    EXPECT_EQ(end, static_cast<int>(edit->GetText().size()));
    edit->SetSel(5, 5);
    int edited = 0;
    edit->onChange = [&] { ++edited; };
    kit.pressReturn(*edit);
    EXPECT_EQ(edit->GetText(), "first\r\n\r\n2nd\r\nthird");
    EXPECT_GE(edited, 1);
    edit->onChange = nullptr;
  }

  // Copy and paste go through the clipboard of the installed backend.
  rich->SetText("hello");
  rich->SetSel(1, 3);
  rich->Copy();
  EXPECT_EQ(platform::Current().GetClipboardText().value_or(""), "el");
  line->SetText("");
  line->Paste();
  EXPECT_EQ(line->GetText(), "el");
  multi->SetText("abc");
  multi->SetSel(0, 1);
  multi->Cut();
  EXPECT_EQ(multi->GetText(), "bc");
  EXPECT_EQ(platform::Current().GetClipboardText().value_or(""), "a");
}

inline void RunButtonCases(ControlKit& kit) {
  using namespace platform;
  auto* recorder = dynamic_cast<RecordingWindow*>(kit.parent);
  ASSERT_NE(recorder, nullptr);
  recorder->commands.clear();

  auto push = kit.factory->CreateButton(*kit.parent, 10004, {0, 0, 20, 20}, ButtonKind::Push, "^");
  auto check = kit.factory->CreateButton(*kit.parent, 10008, {0, 20, 80, 40}, ButtonKind::Check, "Show leak");
  EXPECT_EQ(push->GetText(), "^");
  push->SetText("v");
  EXPECT_EQ(push->GetText(), "v");

  // Without a handler a click is a command to the parent.
  kit.click(*push);
  EXPECT_EQ(recorder->commands, std::vector<int>{10004});
  int clicks = 0;
  check->onClick = [&] { ++clicks; };
  kit.click(*check);
  EXPECT_TRUE(check->GetCheck());
  kit.click(*check);
  EXPECT_FALSE(check->GetCheck());
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(recorder->commands.size(), 1u);

  // Two radio groups: a click clears the others of its own group only; the
  // program's SetCheck touches no other button.
  std::vector<std::unique_ptr<ButtonControl>> radios;
  for (int i = 0; i < 5; ++i)
    radios.push_back(kit.factory->CreateButton(*kit.parent, 2000 + i, {100, 20 * i, 180, 20 * i + 20}, ButtonKind::Radio,
                                               "r" + std::to_string(i), i == 0 || i == 3));
  kit.click(*radios[0]);
  kit.click(*radios[3]);
  kit.click(*radios[1]);
  const std::vector<bool> expected = {false, true, false, true, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(radios[i]->GetCheck(), expected[i]) << "radio " << i;
  radios[2]->SetCheck(true);
  EXPECT_TRUE(radios[1]->GetCheck());
  EXPECT_EQ(recorder->commands, (std::vector<int>{10004, 2000, 2003, 2001}));

  // A bitmap button shows one of its two pictures.
  auto bitmap = kit.factory->CreateButton(*kit.parent, 3000, {0, 60, 20, 80}, ButtonKind::Bitmap, "");
  Picture a{{8, 8}, [](Canvas& c) { c.FillRect({0, 0, 8, 8}, RGB(255, 0, 0)); }};
  Picture b{{8, 8}, [](Canvas& c) { c.FillRect({0, 0, 8, 8}, RGB(0, 0, 255)); }};
  bitmap->SetPictures(a, b);
  EXPECT_EQ(bitmap->ShownPicture(), 0);
  bitmap->ShowPicture(1);
  EXPECT_EQ(bitmap->ShownPicture(), 1);

  // Disabled buttons ignore the user.
  push->Enable(false);
  EXPECT_FALSE(push->IsEnabled());
  kit.click(*push);
  EXPECT_EQ(recorder->commands.size(), 4u);

  auto text = kit.factory->CreateStatic(*kit.parent, 10007, {0, 90, 60, 110}, "channel");
  EXPECT_EQ(text->GetText(), "channel");
  text->SetText("ch 2");
  EXPECT_EQ(text->GetText(), "ch 2");
}

inline void RunRangeCases(ControlKit& kit) {
  using namespace platform;
  // Slider: moves itself, then reports.
  auto slider = kit.factory->CreateSlider(*kit.parent, 10012, {0, 0, 100, 20}, false);
  slider->SetRange(0, 50);
  slider->SetPageSize(5);
  slider->SetPos(10);
  std::vector<std::pair<int, int>> slides;
  slider->onScroll = [&](int code, int pos) { slides.push_back({code, pos}); };
  kit.slide(*slider, SB_LINEDOWN);
  kit.slide(*slider, SB_PAGEDOWN);
  kit.slide(*slider, SB_BOTTOM);
  EXPECT_EQ(slides, (std::vector<std::pair<int, int>>{{SB_LINEDOWN, 11}, {SB_PAGEDOWN, 16}, {SB_BOTTOM, 50}}));
  EXPECT_EQ(slider->GetPos(), 50);
  slider->SetPos(99);
  EXPECT_EQ(slider->GetPos(), 50);

  // Spin box with its buddy edit.
  auto buddy = kit.factory->CreateEdit(*kit.parent, 14272, {0, 30, 30, 50}, EditKind::SingleLine);
  auto spin = kit.factory->CreateSpin(*kit.parent, 14273, {30, 30, 45, 50}, buddy.get());
  spin->SetRange(1, 12);
  spin->SetPos(3);
  EXPECT_EQ(buddy->GetText(), "3");
  std::vector<int> spins;
  spin->onChange = [&](int pos) { spins.push_back(pos); };
  kit.spin(*spin, true);
  kit.spin(*spin, true);
  kit.spin(*spin, false);
  EXPECT_EQ(spins, (std::vector<int>{4, 5, 4}));
  EXPECT_EQ(buddy->GetText(), "4");
  spin->SetPos(12);
  kit.spin(*spin, true);
  EXPECT_EQ(spin->GetPos(), 12);
  buddy->SetText("7");
  EXPECT_EQ(spin->GetPos(), 7);
  buddy->SetText("40");
  EXPECT_EQ(spin->GetPos(), 12);

  // Scroll bar: reports, and moves only when the handler says so.
  auto bar = kit.factory->CreateScrollBar(*kit.parent, 10010, {0, 60, 150, 76}, false);
  bar->SetScrollRange(0, 100);
  bar->SetPageSize(10);
  bar->SetScrollPos(95);
  EXPECT_EQ(bar->GetScrollPos(), 91);  // the largest position with a page of 10
  bar->SetScrollPos(40);
  std::vector<int> codes;
  bool follow = false;
  bar->onScroll = [&](int code, int) {
    codes.push_back(code);
    if (follow && code == SB_LINEDOWN) bar->SetScrollPos(bar->GetScrollPos() + 1);
    if (follow && code == SB_PAGEUP) bar->SetScrollPos(bar->GetScrollPos() - bar->GetPageSize());
  };
  kit.scroll(*bar, SB_LINEDOWN);
  EXPECT_EQ(bar->GetScrollPos(), 40);
  follow = true;
  kit.scroll(*bar, SB_LINEDOWN);
  kit.scroll(*bar, SB_PAGEUP);
  EXPECT_EQ(bar->GetScrollPos(), 31);
  EXPECT_EQ(codes, (std::vector<int>{SB_LINEDOWN, SB_LINEDOWN, SB_PAGEUP}));

  // A thumb drag reports the track positions; the release sets it here.
  std::vector<std::pair<int, int>> drags;
  bar->onScroll = [&](int code, int pos) {
    drags.push_back({code, code == SB_ENDSCROLL ? 0 : pos});
    if (code == SB_THUMBPOSITION) bar->SetScrollPos(pos);
  };
  kit.dragThumb(*bar, 70);
  EXPECT_EQ(drags, (std::vector<std::pair<int, int>>{{SB_THUMBTRACK, 70}, {SB_THUMBPOSITION, 70}, {SB_ENDSCROLL, 0}}));
  EXPECT_EQ(bar->GetScrollPos(), 70);
  int minimum = -1, maximum = -1;
  bar->GetScrollRange(minimum, maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 100);
}

}  // namespace vudtest
