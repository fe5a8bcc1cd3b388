/*
 * Builds the right-click menu of a quick-slot button and carries out the choice. OnRButtonDown
 * opens the inner popup at the click and passes a chosen id to OnCommand, which loads or saves the
 * button's slot through the settings history. A result of 0 means that nothing was chosen and
 * changes nothing.
 */
#include "shell/traces/SettingsButton.h"

#include "platform/Backend.h"
#include "core/settings/SettingsHistory.h"

namespace {

platform::MenuItem Item(int id, const char* text) {
  platform::MenuItem item;
  item.id = id;
  item.text = text;
  return item;
}

}  // namespace

platform::Menu SettingsSlotMenu() {
  platform::MenuItem popup;
  popup.submenu = {Item(settings_command::kQuickSlotLoad, "&Load"), Item(settings_command::kQuickSlotSave, "&Save")};
  platform::Menu menu;
  menu.resourceId = SettingsButton::kMenuId;
  menu.items.push_back(std::move(popup));
  return menu;
}

void SettingsButton::OnRButtonDown(int x, int y) {
  const platform::Menu resource = SettingsSlotMenu();
  platform::Menu popup;
  popup.resourceId = resource.resourceId;
  popup.items = resource.items.front().submenu;
  const int chosen = platform::Current().TrackPopupMenu(popup, windowRect_.left + x, windowRect_.top + y);
  if (chosen != 0) OnCommand(chosen);
}

bool SettingsButton::OnCommand(int commandId) {
  // A button made without a history reports each command as not handled.
  if (!history_) return false;
  switch (commandId) {
    case settings_command::kQuickSlotLoad: history_->LoadQuickSlot(slot_); return true;
    case settings_command::kQuickSlotSave: history_->SaveQuickSlot(slot_); return true;
    default: return false;
  }
}
