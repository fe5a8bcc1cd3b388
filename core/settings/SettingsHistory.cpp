/*
 * Snapshots the live settings by whole-record copies into an undo ring and quick slots, and copies
 * them back. Callers change the live record first and push afterwards, so the slot at the undo
 * index holds the state last pushed or restored. Cursor-key commands edit the record without
 * touching the ring.
 */
#include "core/settings/SettingsHistory.h"

namespace {

bool IsQuickSlot(int slot) { return slot >= 0 && slot < SettingsHistory::kQuickSlots; }

}  // namespace

bool ApplyCursorKeyCommand(VudSettings& settings, int commandId) {
  using namespace settings_command;
  switch (commandId) {
    case kCycleActiveCursor: settings.CycleActiveCursor(); return true;
    case kCursorLeft: settings.NudgeCursor(-0.02); return true;
    case kCursorRight: settings.NudgeCursor(0.02); return true;
    case kCursorLeftFine: settings.NudgeCursor(-0.002); return true;
    case kCursorRightFine: settings.NudgeCursor(0.002); return true;
    case kLevelUp: settings.NudgeLevel(100); return true;
    case kLevelDown: settings.NudgeLevel(-100); return true;
    case kLevelUpFast: settings.NudgeLevel(1000); return true;
    case kLevelDownFast: settings.NudgeLevel(-1000); return true;
    default: return false;
  }
}

SettingsHistory::SettingsHistory(VudSettings& live, Hooks hooks) : live_(live), hooks_(std::move(hooks)) {
  ResetSlots();
}

void SettingsHistory::ResetSlots() {
  ring_.assign(kUndoSlots, live_);
  quick_.assign(kQuickSlots, live_);
  undoIndex_ = 0;
}

int SettingsHistory::PushSettingsUndo() {
  // The index advances before the write, so the previous state stays one step back; from index 19
  // the push goes to slot 0 and replaces what was there.
  undoIndex_ = (undoIndex_ + 1) % kUndoSlots;
  ring_[static_cast<std::size_t>(undoIndex_)] = live_;
  Refresh(true);
  return undoIndex_;
}

void SettingsHistory::Undo() {
  if (hooks_.hasActiveChild && !hooks_.hasActiveChild()) return;
  // Adding 20 first keeps the remainder non-negative: index 0 gives 19, where -1 % 20 would be -1.
  CopySlotToLive((undoIndex_ + kUndoSlots - 1) % kUndoSlots);
}

void SettingsHistory::Redo() { CopySlotToLive((undoIndex_ + 1) % kUndoSlots); }

bool SettingsHistory::OnCommand(int commandId) {
  if (commandId == settings_command::kUndo) {
    Undo();
    return true;
  }
  if (commandId == settings_command::kRedo) {
    Redo();
    return true;
  }
  return false;
}

void SettingsHistory::SaveQuickSlot(int slot) {
  if (IsQuickSlot(slot)) quick_[static_cast<std::size_t>(slot)] = live_;
}

void SettingsHistory::LoadQuickSlot(int slot) {
  if (!IsQuickSlot(slot)) return;
  live_ = quick_[static_cast<std::size_t>(slot)];
  RedrawActiveChild();
}

void SettingsHistory::CopySlotToLive(int index) {
  undoIndex_ = index;
  // Live edits that were not pushed are lost here, since the slot replaces the whole record.
  live_ = ring_[static_cast<std::size_t>(index)];
  Refresh(false);
  RedrawActiveChild();
}

void SettingsHistory::Refresh(bool redraw) {
  // Calling an empty std::function throws, so a hook left unset is skipped.
  if (hooks_.refreshAfterSettingsChange) hooks_.refreshAfterSettingsChange(redraw);
}

void SettingsHistory::RedrawActiveChild() {
  if (hooks_.redrawActiveChild) hooks_.redrawActiveChild();
}
