// The "Set 0" .. "Set 4" buttons of the trace pane: a right click offers
// "&Load" and "&Save" of the button's quick slot (menu 146).
#pragma once

#include "platform/Canvas.h"
#include "platform/Menu.h"

class SettingsHistory;

namespace settings_command {
inline constexpr int kQuickSlotLoad = 32843;  // "&Load"
inline constexpr int kQuickSlotSave = 32844;  // "&Save"
}  // namespace settings_command

// Menu 146: one popup holding "&Load" and "&Save".
platform::Menu SettingsSlotMenu();

class SettingsButton {
 public:
  static constexpr int kMenuId = 146;

  explicit SettingsButton(SettingsHistory* history = nullptr, int slot = 0) : history_(history), slot_(slot) {}

  void SetSlot(int slot) { slot_ = slot; }
  int Slot() const { return slot_; }
  // The button's window rectangle on the screen, kept by its host; the
  // popup menu opens at the click converted through it.
  void SetWindowRect(const platform::Rect& rect) { windowRect_ = rect; }

  // Right button down at (x, y) in button coordinates: tracks the first
  // popup of menu 146 and runs the chosen command.
  void OnRButtonDown(int x, int y);
  // "&Load": the quick slot into the live record; "&Save": the other way.
  bool OnCommand(int commandId);

 private:
  SettingsHistory* history_;
  int slot_;
  platform::Rect windowRect_;
};
