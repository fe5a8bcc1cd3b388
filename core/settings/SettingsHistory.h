// The undo ring and the quick slots of the live settings record, and the
// cursor-key commands. The main frame owns one SettingsHistory over its live
// record and forwards Undo, Redo, the quick-slot buttons and the cursor keys
// to it; the hooks let it refresh and redraw its windows.
//
// The ring has no top: Undo walks back through the 20 slots and wraps, Redo
// walks forward and wraps, and a push after some Undo steps overwrites the
// slot after the current one. So 20 Undo steps return to where they started.
#pragma once

#include <functional>
#include <vector>

#include "core/settings/VudSettings.h"

namespace settings_command {
inline constexpr int kUndo = 57643;  // "&Edit/&Undo\tCtrl+Z"
inline constexpr int kRedo = 57644;  // "&Edit/Redo\tShift+Z"
// Accelerators of the child frame that act on the cursors.
inline constexpr int kCycleActiveCursor = 32779;  // Space
inline constexpr int kCursorLeft = 32781;         // Ctrl+Left
inline constexpr int kCursorRight = 32782;        // Ctrl+Right
inline constexpr int kCursorLeftFine = 32791;     // Shift+Left
inline constexpr int kCursorRightFine = 32792;    // Shift+Right
inline constexpr int kLevelUp = 32789;            // Shift+Up
inline constexpr int kLevelDown = 32790;          // Shift+Down
inline constexpr int kLevelUpFast = 32785;        // Page Up
inline constexpr int kLevelDownFast = 32786;      // Page Down
}  // namespace settings_command

// Runs one cursor-key command on the record; false when the id is none of
// them. The caller redraws.
bool ApplyCursorKeyCommand(VudSettings& settings, int commandId);

class SettingsHistory {
 public:
  static constexpr int kUndoSlots = 20;
  static constexpr int kQuickSlots = 5;

  // What the main frame does after the live record changed.
  struct Hooks {
    // False when no child window is active (Undo then does nothing); without
    // this hook a child window counts as active.
    std::function<bool()> hasActiveChild;
    // The main frame's refresh after a settings change, with or without a redraw.
    std::function<void(bool redraw)> refreshAfterSettingsChange;
    std::function<void()> redrawActiveChild;
  };

  // The live record stays the caller's; every slot starts as a copy of it.
  explicit SettingsHistory(VudSettings& live, Hooks hooks = {});
  SettingsHistory(const SettingsHistory&) = delete;
  SettingsHistory& operator=(const SettingsHistory&) = delete;

  // Makes all 25 slots copies of the live record and the undo index 0 (after
  // the start-up has loaded the settings file).
  void ResetSlots();

  // After a command changed the live record: the next slot takes a copy of
  // it, then refresh with redraw. Returns the new undo index.
  int PushSettingsUndo();
  // Back one slot. Nothing happens without an active child window.
  void Undo();
  // Forward one slot; works with or without a child window.
  void Redo();
  // Runs kUndo or kRedo; false for other ids.
  bool OnCommand(int commandId);

  // Quick slots 0..4 ("Set 0" .. "Set 4"). Loading does not push onto the
  // undo ring. Other slot numbers are ignored.
  void SaveQuickSlot(int slot);
  void LoadQuickSlot(int slot);

  int UndoIndex() const { return undoIndex_; }
  const VudSettings& UndoSlot(int i) const { return ring_.at(static_cast<std::size_t>(i)); }
  const VudSettings& QuickSlot(int i) const { return quick_.at(static_cast<std::size_t>(i)); }
  VudSettings& Live() { return live_; }

 private:
  void CopySlotToLive(int index);
  void Refresh(bool redraw);
  void RedrawActiveChild();

  VudSettings& live_;
  Hooks hooks_;
  // On the heap: 25 records are a few hundred kilobytes.
  std::vector<VudSettings> ring_;
  std::vector<VudSettings> quick_;
  int undoIndex_ = 0;
};
