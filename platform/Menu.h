// Menus as data: popup menus the panes track, and the menu bar built from the
// command table. A test reads the items of a shown menu from the scripted
// backend and answers with a command id.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct MenuItem {
  int id = 0;             // command id; 0 for a separator or a submenu
  std::string text;       // as stored, with '&' marking the mnemonic and '\t' before the accelerator
  bool enabled = true;
  bool checked = false;
  bool separator = false;
  std::vector<MenuItem> submenu;  // non-empty for a popup item

  static MenuItem Separator() {
    MenuItem item;
    item.separator = true;
    return item;
  }
};

struct Menu {
  int resourceId = 0;
  std::string title;
  std::vector<MenuItem> items;

  MenuItem* Find(int id);
  const MenuItem* Find(int id) const;
  // Sets or clears the check mark of the item with that command id, at any depth.
  bool SetCheck(int id, bool checked);
  bool Enable(int id, bool enabled);
};

}  // namespace platform
