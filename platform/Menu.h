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

  static MenuItem Command(int id, std::string text, bool enabled = true, bool checked = false) {
    MenuItem item;
    item.id = id;
    item.text = std::move(text);
    item.enabled = enabled;
    item.checked = checked;
    return item;
  }
  static MenuItem Separator() {
    MenuItem item;
    item.separator = true;
    return item;
  }
};

// One row of an accelerator table: a key with its modifiers issues a command.
struct Accelerator {
  static constexpr int kShift = 4;
  static constexpr int kControl = 8;
  static constexpr int kAlt = 16;
  // `key` is the character a key combination types (control codes such as
  // 31 for Ctrl+minus) instead of a virtual-key code.
  static constexpr int kCharCode = 0x100;

  int key = 0;        // virtual-key code (Backend.h), or a character with kCharCode
  int modifiers = 0;  // kShift | kControl | kAlt, or kCharCode
  int commandId = 0;
  bool enabled = true;  // a command without a handler yet does nothing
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
