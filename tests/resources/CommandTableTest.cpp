// The command table: menus, accelerators and toolbar as the frames get them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/scripted/RecordingCanvas.h"
#include "resources/CommandTable.h"

using namespace resources;

namespace {

// The item reached through `path` (popup names, then the item text).
const platform::MenuItem* ItemAt(const platform::Menu& menu, const std::vector<std::string>& path) {
  // This points at the level being searched, starting with the menu's top level. An empty path
  // skips the loop and gives null.
  const std::vector<platform::MenuItem>* items = &menu.items;
  const platform::MenuItem* found = nullptr;
  for (const std::string& name : path) {
    // The reset is needed at each level: without it, a name missing below a popup that was found
    // would return that popup instead of null.
    found = nullptr;
    for (const platform::MenuItem& item : *items)
      if (!item.separator && item.text == name) found = &item;
    if (!found) return nullptr;
    // An item without children leaves an empty list here, so a path that goes on past it ends in
    // null on the next round.
    items = &found->submenu;
  }
  return found;
}

// Walks depth first and appends to `ids` without clearing it. A popup adds only the ids below it,
// not its own, and duplicates are kept so that the caller can count them.
void CollectIds(const std::vector<platform::MenuItem>& items, std::vector<int>& ids) {
  for (const platform::MenuItem& item : items) {
    if (!item.submenu.empty()) CollectIds(item.submenu, ids);
    else if (!item.separator) ids.push_back(item.id);
  }
}

TEST(CommandTable, KnownItemsSitAtTheirPathsWithTheirStoredTexts) {
  struct Case {
    int menu;
    int id;
    std::vector<std::string> path;
  };
  // Texts are compared byte for byte, so the ampersand, the tab before the key name and trailing
  // blanks belong to them. Id 33064 appears twice because its text differs by menu: "Open next" in
  // 128, "Open next\tF8" in 129.
  const std::vector<Case> cases = {
      {128, 57601, {"&File", "&Open...\tCtrl+O"}},
      {128, 33064, {"&File", "Open next"}},
      {128, 33134, {"&File", "Rarely used", "Open clampex 5.5. file"}},
      {128, 57664, {"&Help", "&About vud..."}},
      {129, 33064, {"&File", "Open next\tF8"}},
      {129, 33063, {"&File", "Open previous\tShift+F8"}},
      {129, 32771, {"&Settings", "&General\tCtrl+A"}},
      {129, 57643, {"&Edit", "&Undo\tCtrl+Z"}},
      {129, 32884, {"&View", "Lower Window", "&Traces"}},
      {129, 32980, {"&View", "Hide/Show Toolbar"}},
      {129, 32923, {"&View", "Put Green C&ursors on segment:\tCtrl -"}},
      {129, 33235, {"&Settings", "Auro scale\ta"}},
      {129, 33249, {"&MoreAnalysis", "rarely used", "mc3"}},
      {129, 33244, {"Eve&n More Analysis", "Export mean of several segments to clipboard \t Ctrl+8"}},
      {129, 32946, {"&File", "Export Analysis", "ExportDwellTimeHisto"}},
      {129, 33109, {"Hidden Markov", "Idealize"}},
      {194, 32874, {"Functions", "&Special Current Function"}},
      {207, 33263, {"Menu Rightclick", "Export mean to clipboard"}},
      {230, 33237, {"PopupMenuSeriesFitRect", "Include in fit only points within rectangle "}},
      {197, 65535, {"StateEditMenu", "EditState"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back());
    const platform::Menu menu = LoadMenu(c.menu);
    const platform::MenuItem* item = ItemAt(menu, c.path);
    // The item is dereferenced next, so a missing one ends the whole test, including the cases
    // still to come.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->id, c.id);
    // The built menu and the table row are checked separately: the row found by menu and id must
    // carry the same text as the last step of the path.
    ASSERT_NE(FindRow(c.menu, c.id), nullptr);
    EXPECT_EQ(FindRow(c.menu, c.id)->Text(), c.path.back());
  }
}

TEST(CommandTable, EveryMenuHasUniqueIdsAndTheFramesMenusTheirPopups) {
  for (int resource : MenuResources()) {
    SCOPED_TRACE(resource);
    std::vector<int> ids;
    CollectIds(LoadMenu(resource).items, ids);
    EXPECT_FALSE(ids.empty());
    // The set drops repeats, so its size equals the list's only when no id occurs twice: ids 5, 5,
    // 7 would give 2 against 3.
    std::set<int> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    EXPECT_EQ(unique.count(0), 0u);
  }
  auto titles = [](int resource) {
    std::vector<std::string> out;
    for (const auto& item : LoadMenu(resource).items) out.push_back(item.text);
    return out;
  };
  EXPECT_EQ(titles(kMainMenu), (std::vector<std::string>{"&File", "&Help"}));
  const std::vector<std::string> document = titles(kDocumentMenu);
  // This must stop the test before front() and back(), which need a non-empty list.
  ASSERT_GE(document.size(), 8u);
  EXPECT_EQ(document.front(), "&File");
  EXPECT_EQ(document.back(), "&Help");
}

TEST(CommandTable, AcceleratorsIssueKnownCommandsAndNoKeyTwice) {
  // A key counts together with its modifiers, so 'A' alone and Ctrl+A are two entries and may
  // issue different commands.
  std::set<std::pair<int, int>> keys;
  std::set<int> issued;
  for (const platform::Accelerator& a : AcceleratorRows()) {
    SCOPED_TRACE(testing::Message() << "key " << a.key << " modifiers " << a.modifiers << " id " << a.commandId);
    EXPECT_TRUE(IsKnownCommand(a.commandId));
    // A row in some other popup is not enough: the command must be in the document menu, the main
    // menu or the list of key commands.
    EXPECT_TRUE(FindRow(kDocumentMenu, a.commandId) || FindRow(kMainMenu, a.commandId) ||
                std::any_of(KeyCommands().begin(), KeyCommands().end(),
                            [&](const KeyCommand& k) { return k.id == a.commandId; }));
    // insert() reports false in `second` when the pair is already there, which is how a key bound
    // twice shows up.
    EXPECT_TRUE(keys.insert({a.key, a.modifiers}).second);
    issued.insert(a.commandId);
  }
  // A command that only a key issues has a key.
  for (const KeyCommand& k : KeyCommands()) EXPECT_EQ(issued.count(k.id), 1u) << k.name;

  // Some keys the user knows.
  const std::map<std::pair<int, int>, int> known = {
      {{'O', platform::Accelerator::kControl}, 57601},
      {{'A', platform::Accelerator::kControl}, 32771},
      {{platform::VK_F8, platform::Accelerator::kShift}, 33063},
      {{platform::VK_TAB, 0}, 32857},
      {{platform::VK_ADD, 0}, 32796},
      {{31, platform::Accelerator::kCharCode}, 32923},
      {{'A', 0}, 32878},
  };
  // `found` stays false both when the key has no row and when its row issues another command. The
  // uniqueness check above matters here, since a later matching row would overwrite the result.
  for (const auto& [key, id] : known) {
    bool found = false;
    for (const platform::Accelerator& a : AcceleratorRows())
      if (a.key == key.first && a.modifiers == key.second) found = a.commandId == id;
    EXPECT_TRUE(found) << id;
  }
}

TEST(CommandTable, CommandsWithoutHandlersAreGreyedEverywhere) {
  const std::set<int> handled = {32771, 57601, 32796};
  // The lambda holds `handled` by reference, so the set has to outlive each use of it. Id 32793 is
  // not in the set and must therefore come out greyed.
  const Availability available = [&](int id) { return handled.count(id) > 0; };

  const platform::Menu menu = LoadMenu(kDocumentMenu, available);
  EXPECT_TRUE(menu.Find(32771)->enabled);
  EXPECT_TRUE(menu.Find(57601)->enabled);
  EXPECT_FALSE(menu.Find(32793)->enabled);
  // Stored greyed: greyed whatever the handlers.
  EXPECT_FALSE(LoadPopupMenu(197, [](int) { return true; }).items.at(1).enabled);

  for (const platform::Accelerator& a : LoadAccelerators(available)) EXPECT_EQ(a.enabled, handled.count(a.commandId) > 0);
  for (const platform::ToolbarButton& b : LoadToolbar(available)) EXPECT_EQ(b.enabled, handled.count(b.commandId) > 0);

  // The table's own list: every id it names exists in the table.
  for (const MenuRow& row : MenuRows()) {
    if (IsAvailable(row.id)) {
      EXPECT_TRUE(IsKnownCommand(row.id));
    }
  }
}

TEST(CommandTable, TreeRightClickMenuKeepsItsOrder) {
  const platform::Menu popup = LoadPopupMenu(207);
  EXPECT_EQ(popup.title, "Menu Rightclick");
  std::vector<std::string> texts;
  for (const auto& item : popup.items) texts.push_back(item.text);
  const std::vector<std::string> expected = {
      "Show Trace(s) (and select item)", "Paste before", "Paste after", "Copy", "Delete", "Cut", "Paste as fit",
      "Paste as fit between green cursors", "Export to file", "Export to clipboard", "Export fit to clipboard",
      "Export Ramp segment to clipboard", "Merge entries after", "Exchange", "Delete piece between green cursors",
      "Extract piece between green cursors", "Export mean to clipboard"};
  // Separators are not filtered out of `texts`, so one added to this popup would also break the
  // comparison, as would a changed order or count.
  EXPECT_EQ(texts, expected);

  // Separators stay where the resource has them.
  const platform::Menu pick = LoadPopupMenu(176);
  // The size counts separators too, and the fixed indices below rely on it: index 3 is an item and
  // index 4 the separator after it.
  ASSERT_EQ(pick.items.size(), 13u);
  EXPECT_TRUE(pick.items[4].separator);
  EXPECT_EQ(pick.items[3].text, "Move 2 down");
  EXPECT_EQ(pick.items.back().text, "Undo");
}

TEST(CommandTable, ToolbarHasItsButtonsEachWithTooltipAndPicture) {
  const std::vector<platform::ToolbarButton> buttons = LoadToolbar();
  // The exact count guards the access to index 27 and to both ends of the list.
  ASSERT_EQ(buttons.size(), 36u);
  EXPECT_EQ(buttons.front().commandId, 57601);
  EXPECT_EQ(buttons[27].tooltip, "Increase display gain");
  EXPECT_EQ(buttons[27].commandId, 32796);
  EXPECT_EQ(buttons.back().commandId, 32794);
  for (const platform::ToolbarButton& b : buttons) {
    SCOPED_TRACE(b.tooltip);
    EXPECT_TRUE(IsKnownCommand(b.commandId));
    EXPECT_FALSE(b.tooltip.empty());
    // The extra parentheses keep the macro from splitting the braced value at its comma.
    EXPECT_EQ(b.picture.size, (platform::Size{16, 15}));
    // Each button gets a fresh canvas of the picture's size, so drawing recorded for one button
    // cannot hide an empty picture in the next.
    platform::RecordingCanvas canvas(16, 15);
    b.picture.draw(canvas);
    EXPECT_FALSE(canvas.Ops().empty());
  }
}

}  // namespace
