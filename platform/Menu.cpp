/*
 * Looks up menu commands by id through all levels of submenus and changes their check mark or
 * enabled state in place; an id that is not found changes nothing and gives false.
 */
#include "platform/Menu.h"

namespace platform {

namespace {

template <typename Item>
Item* FindIn(std::vector<Item>& items, int id) {
  for (auto& item : items) {
    // An item that opens a submenu is never the answer, even if its id matches; only its contents
    // are searched. Of duplicate ids the first in depth-first order wins.
    if (!item.separator && item.id == id && item.submenu.empty()) return &item;
    if (auto* found = FindIn(item.submenu, id)) return found;
  }
  return nullptr;
}

const MenuItem* FindInConst(const std::vector<MenuItem>& items, int id) {
  for (const auto& item : items) {
    if (!item.separator && item.id == id && item.submenu.empty()) return &item;
    if (auto* found = FindInConst(item.submenu, id)) return found;
  }
  return nullptr;
}

}  // namespace

MenuItem* Menu::Find(int id) { return FindIn(items, id); }

const MenuItem* Menu::Find(int id) const { return FindInConst(items, id); }

bool Menu::SetCheck(int id, bool checked) {
  MenuItem* item = Find(id);
  if (!item) return false;
  item->checked = checked;
  return true;
}

bool Menu::Enable(int id, bool enabled) {
  MenuItem* item = Find(id);
  if (!item) return false;
  item->enabled = enabled;
  return true;
}

}  // namespace platform
