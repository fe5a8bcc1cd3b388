// The small controls the panes put on their windows: buttons that set a
// setting when clicked, edit fields bound to a live setting, typed entry
// fields with range checks and units, and the rich-edit text windows with
// their context menu. Each wraps a platform control (made in its
// constructor, gone with the object) and adds the behaviour the program
// expects of it; the owner keeps the object as long as the window shows it.
// The objects do not copy or move: their notifications point at them.
//
// Also here: number texts with an SI prefix, which the entry fields and the
// result pages share.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Controls.h"
#include "platform/Window.h"

class CMainFrame;

// --- number texts with SI prefix ---

// The factor of a prefix ("T" 1e12 .. "a" 1e-18; "µ" or "u" 1e-6), compared
// exactly; false (factor unchanged) for anything else.
bool PrefixFactor(const std::string& prefix, double& factor);
// "-1.5 mV": the value scaled into its prefix's range, 4 significant
// digits, a blank, the prefix and the unit. Zero has a blank as prefix.
std::string FormatWithPrefix(double value, const std::string& unit);
// Reads "12mV", "12 V", "mV" (a bare prefix counts as 1 of it), "3k":
// blanks are ignored; after the number either nothing, the unit, a prefix
// and the unit, or (when the unit is not there) a prefix alone. False, and
// the value unchanged, for anything else.
bool ParseNumberWithUnit(const std::string& unit, const std::string& text, double& value);

// --- buttons ---

// A push button (kind 2) or a check box (kind 1; automatic when autoCheck,
// else it keeps its state and only reports the click). Other kinds make no
// window. A click goes to the parent's OnCommand with the id.
class VudButton {
 public:
  VudButton(const VudButton&) = delete;
  VudButton& operator=(const VudButton&) = delete;
  static constexpr int kCheckBox = 1;
  static constexpr int kPushButton = 2;

  VudButton(int id, int kind, bool autoCheck, const std::string& caption, const platform::Rect& rect,
            platform::Window& parent);

  const int id;
  const int kind;
  const int autoFlag;
  // Null for a kind that makes no window.
  platform::ButtonControl* Control() const { return button_.get(); }

 private:
  std::unique_ptr<platform::ButtonControl> button_;
};

// A bitmap button that shows one of two pictures ("on" and "off", by their
// resource ids). A click goes to the parent's OnCommand with the id.
class ColorButton {
 public:
  ColorButton(const ColorButton&) = delete;
  ColorButton& operator=(const ColorButton&) = delete;
  ColorButton(int controlId, int onBitmap, int offBitmap, const platform::Rect& rect, platform::Window& parent);

  void SetState(bool on);
  int State() const { return state_; }
  platform::ButtonControl& Control() const { return *button_; }

  const int onBitmap;
  const int offBitmap;
  const int controlId;

 private:
  std::unique_ptr<platform::ButtonControl> button_;
  int state_ = 0;
};

// A push button of the analysis pane: its click hands its kind (1 or 2) to
// the main frame, which passes it to the active analysis pane.
class PushButton {
 public:
  PushButton(const PushButton&) = delete;
  PushButton& operator=(const PushButton&) = delete;
  PushButton(CMainFrame& mainFrame, int kind, int id, const std::string& caption, const platform::Rect& rect,
             platform::Window& parent);

  const int kind;
  platform::ButtonControl& Control() const { return *button_; }

 private:
  std::unique_ptr<platform::ButtonControl> button_;
};

// One of the relevant-segment buttons: a click makes its segment the live
// RelevantSegment, adds a settings undo step and redraws the active window.
class RelSegButton {
 public:
  RelSegButton(const RelSegButton&) = delete;
  RelSegButton& operator=(const RelSegButton&) = delete;
  RelSegButton(CMainFrame& mainFrame, int segment, int id, const std::string& caption, const platform::Rect& rect,
               platform::Window& parent, bool groupStart);

  const int segment;
  platform::ButtonControl& Control() const { return *button_; }

 private:
  void OnClick();
  CMainFrame& mainFrame_;
  std::unique_ptr<platform::ButtonControl> button_;
};

// --- edit fields ---

// The live FilterCutoff. Return or leaving the field commits what was typed.
class FreqEditBox {
 public:
  FreqEditBox(const FreqEditBox&) = delete;
  FreqEditBox& operator=(const FreqEditBox&) = delete;
  FreqEditBox(CMainFrame& mainFrame, int id, const platform::Rect& rect, platform::Window& parent);

  // The live cut-off with 5 significant digits.
  void Show();
  // A number in the range the general settings dialog allows becomes the
  // live cut-off, with a settings undo step. Anything else (text, an empty
  // box, a number out of range or not finite) is refused as that dialog
  // refuses it, naming the field, and the cut-off is shown again unchanged.
  void Commit();
  platform::EditControl& Control() const { return *edit_; }

 private:
  CMainFrame& mainFrame_;
  std::unique_ptr<platform::EditControl> edit_;
  bool refusing_ = false;
};

// The field of the live NumberOfComponents (with a spin box as its owner
// wires it). A whole number 1..12 takes effect as it is typed; the typing
// ends with Return or the focus moving away, and then adds one settings
// undo step when the setting changed. A text left that is no number of
// components is refused as the general settings dialog refuses it, and the
// setting returns to the value it had before the typing began: the digits
// typed on the way ("2" of "25") are no choice of the user's. A step of the
// spin box is a whole change of its own.
class NumberOfComponentsEdit {
 public:
  NumberOfComponentsEdit(const NumberOfComponentsEdit&) = delete;
  NumberOfComponentsEdit& operator=(const NumberOfComponentsEdit&) = delete;
  NumberOfComponentsEdit(CMainFrame& mainFrame, int id, const platform::Rect& rect, platform::Window& parent);

  // The user typed into the field.
  void OnNotify();
  // The spin box stepped the field's text.
  void OnSpin();
  // The text was left: refused with a message unless it is a setting.
  void Commit();
  platform::EditControl& Control() const { return *edit_; }

 private:
  // Empty, with n set, when the text is a number of components.
  std::string Refusal(int& n) const;
  // Ends the typing with an undo step when the setting differs from the
  // value before it.
  void EndTyping();
  CMainFrame& mainFrame_;
  std::unique_ptr<platform::EditControl> edit_;
  bool refusing_ = false;
  bool typing_ = false;
  int beforeTyping_ = 0;
};

// A result field whose right click copies its selection to the clipboard
// (after a small Copy / Select All menu).
class MyEdit {
 public:
  MyEdit(const MyEdit&) = delete;
  MyEdit& operator=(const MyEdit&) = delete;
  static constexpr int kCopy = 1;
  static constexpr int kSelectAll = 2;

  MyEdit(int id, const platform::Rect& rect, platform::Window& parent,
         platform::EditKind kind = platform::EditKind::SingleLine);

  void OnContextMenu(platform::Point screen);
  platform::EditControl& Control() const { return *edit_; }

 private:
  std::unique_ptr<platform::EditControl> edit_;
};

// The text window of the model's state editor: a rich edit over the view
// with the "Text window" menu (198) on a right click.
class MyEditCtrl {
 public:
  MyEditCtrl(const MyEditCtrl&) = delete;
  MyEditCtrl& operator=(const MyEditCtrl&) = delete;
  static constexpr int kControlId = 9999;
  static constexpr int kMenu = 198;
  static constexpr int kCopy = 32883;
  static constexpr int kPaste = 32884;
  static constexpr int kDelete = 32885;
  static constexpr int kCut = 32887;
  static constexpr int kUndo = 32888;
  static constexpr int kParse = 32892;
  static constexpr int kCloseAndDiscard = 32893;
  static constexpr int kDeleteAllText = 32895;
  static constexpr int kSelectAll = 32896;

  // What the state editor does for "Parse" and "Close AND DISCARD".
  struct Hooks {
    std::function<void()> parse;
    std::function<void()> closeAndDiscard;
  };

  MyEditCtrl(platform::Window& view, Hooks hooks);

  void Hide();
  void ShowFullSize();
  // The right click: menu 198 at that screen point, then its command.
  void OnRightButtonDown(platform::Point screen);
  // One command of menu 198; false for other ids.
  bool OnMenuCommand(int id);
  bool Handles(int id) const;
  // The window's close box: the same as "Close AND DISCARD".
  void OnClose() { OnMenuCommand(kCloseAndDiscard); }
  platform::EditControl& Control() const { return *edit_; }
  // While the text is kept (nothing typed since it was shown or parsed),
  // the menu offers "Close" in place of "Close AND DISCARD".
  void SetKept(bool kept) { kept_ = kept; }
  bool Kept() const { return kept_; }

 private:
  platform::Window& view_;
  Hooks hooks_;
  bool kept_ = false;
  std::unique_ptr<platform::EditControl> edit_;
};

// The data field of the binomial-fit dialog: a rich edit that ignores the
// close message.
class MyEditCtrlVud {
 public:
  MyEditCtrlVud(const MyEditCtrlVud&) = delete;
  MyEditCtrlVud& operator=(const MyEditCtrlVud&) = delete;
  static constexpr int kControlId = 9999;

  explicit MyEditCtrlVud(platform::Window& dialog);

  void OnClose() {}
  platform::EditControl& Control() const { return *edit_; }

 private:
  std::unique_ptr<platform::EditControl> edit_;
};

// A typed entry field: an integer (kind 1), a real (kind 2, 4 significant
// digits), a text (kind 3) or a real with unit and SI prefix (kind 4). A value
// is read when asked for: a text that is not a number within the field's
// bounds is refused with the dialogs' message (naming the field by `name`)
// and leaves the previous value, which is shown again.
class Text {
 public:
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  static constexpr int kInteger = 1;
  static constexpr int kReal = 2;
  static constexpr int kText = 3;
  static constexpr int kRealWithUnit = 4;

  Text(platform::Window& parent, int id, const std::string& text, bool editable, const platform::Rect& rect);
  Text(platform::Window& parent, int id, int value, int minimum, int maximum, bool editable,
       const platform::Rect& rect);
  // Kind 4 by default; kind 2 ignores the unit.
  Text(platform::Window& parent, int id, double value, double minimum, double maximum, const std::string& unit,
       bool editable, const platform::Rect& rect, int kind = kRealWithUnit);

  void SetInt(int value);
  void SetReal(double value);
  void SetText(const std::string& text);
  int GetIntValue();
  double GetReal();
  std::string GetText();
  // Takes the typed text (editable fields only) into the value and shows
  // the value again; false when the text was refused.
  bool Commit();
  // Enables or disables the field; the state is also its editable flag.
  void EnableWindow(bool enabled);

  int Kind() const { return kind_; }
  int Id() const { return id_; }
  bool Editable() const { return editable_; }
  const std::string& Unit() const { return unit_; }
  platform::EditControl& Control() const { return *edit_; }

  // Called when the field loses the focus (unset: nothing).
  std::function<void()> onKillFocus;
  // What the message that refuses a typed text calls the field.
  std::string name;

 private:
  void Create(const platform::Rect& rect);
  void ShowValue();

  platform::Window& parent_;
  platform::Rect rect_;
  std::string text_;
  int intValue_ = 0;
  int intMin_ = 0;
  int intMax_ = 0;
  double realValue_ = 0.0;
  double realMin_ = 0.0;
  double realMax_ = 0.0;
  bool editable_ = false;
  std::string unit_ = "V";
  int id_;
  int kind_;
  std::unique_ptr<platform::EditControl> edit_;
  // The text the value was last shown as.
  std::string shown_;
  bool refusing_ = false;
};
