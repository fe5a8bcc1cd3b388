/*
 * Turns the flat table rows into menus, accelerators and toolbar buttons, and answers look-ups on
 * the same rows. LoadMenu walks the rows in table order and rebuilds the nesting from each row's
 * path; LoadPopupMenu takes its popup out of that result. The loaders store the availability
 * test's answer in the enabled flags, so the returned data shows the state at loading time.
 */
#include "resources/CommandTable.h"

#include <algorithm>
#include <set>

namespace resources {

int MenuRow::Depth() const {
  int depth = 0;
  while (depth < static_cast<int>(path.size()) && path[depth]) ++depth;
  return depth;
}

std::string MenuRow::Text() const {
  const int depth = Depth();
  return depth > 0 ? path[depth - 1] : "";
}

std::vector<int> MenuResources() {
  std::set<int> ids;
  for (const MenuRow& row : MenuRows()) ids.insert(row.menu);
  return {ids.begin(), ids.end()};
}

const MenuRow* FindRow(int menu, int id) {
  for (const MenuRow& row : MenuRows())
    if (row.menu == menu && row.id == id && !(row.flags & kSeparator)) return &row;
  return nullptr;
}

bool IsKnownCommand(int id) {
  // Separators carry id 0 and would otherwise match as a command.
  if (id == 0) return false;
  for (const MenuRow& row : MenuRows())
    if (row.id == id) return true;
  for (const KeyCommand& key : KeyCommands())
    if (key.id == id) return true;
  return false;
}

namespace {

// The popup item named `name` among `items`, made when missing.
platform::MenuItem& Popup(std::vector<platform::MenuItem>& items, const std::string& name) {
  // Searching from the back finds the latest popup of that name. The returned reference holds only
  // until items grows again.
  for (auto at = items.rbegin(); at != items.rend(); ++at)
    if (!at->separator && at->id == 0 && at->text == name) return *at;
  platform::MenuItem popup;
  popup.text = name;
  items.push_back(std::move(popup));
  return items.back();
}

}  // namespace

platform::Menu LoadMenu(int resource, const Availability& available) {
  platform::Menu menu;
  menu.resourceId = resource;
  for (const MenuRow& row : MenuRows()) {
    if (row.menu != resource) continue;
    const bool separator = row.flags & kSeparator;
    const int depth = row.Depth();
    // An item's last path part is its own text: {"A", "B"} has depth 2 and opens one popup, as
    // does a separator with {"A"}.
    const int popups = separator ? depth : depth - 1;
    std::vector<platform::MenuItem>* items = &menu.items;
    for (int i = 0; i < popups; ++i) items = &Popup(*items, row.path[i]).submenu;
    if (separator) {
      items->push_back(platform::MenuItem::Separator());
      continue;
    }
    platform::MenuItem item;
    item.id = row.id;
    item.text = row.Text();
    // An empty test enables every row not flagged kGrayed.
    item.enabled = !(row.flags & kGrayed) && (!available || available(row.id));
    items->push_back(std::move(item));
  }
  return menu;
}

platform::Menu LoadPopupMenu(int resource, const Availability& available) {
  platform::Menu bar = LoadMenu(resource, available);
  platform::Menu popup;
  popup.resourceId = resource;
  // Without rows for the resource, the popup stays untitled and empty.
  if (!bar.items.empty()) {
    popup.title = bar.items.front().text;
    popup.items = std::move(bar.items.front().submenu);
  }
  return popup;
}

std::vector<platform::Accelerator> LoadAccelerators(const Availability& available) {
  std::vector<platform::Accelerator> out(AcceleratorRows().begin(), AcceleratorRows().end());
  for (platform::Accelerator& accelerator : out) accelerator.enabled = !available || available(accelerator.commandId);
  return out;
}

std::vector<platform::ToolbarButton> LoadToolbar(const Availability& available) {
  std::vector<platform::ToolbarButton> out;
  for (const ToolbarRow& row : ToolbarRows()) {
    platform::ToolbarButton button;
    button.commandId = row.id;
    button.tooltip = row.tooltip;
    button.picture = ToolbarPicture(row);
    button.enabled = !available || available(row.id);
    out.push_back(std::move(button));
  }
  return out;
}

}  // namespace resources
