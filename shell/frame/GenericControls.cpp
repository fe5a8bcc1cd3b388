/*
 * Wraps platform buttons and edits in small controls that pass clicks and typed values to the live
 * settings or to their owner, and converts numbers to and from text with SI prefixes. Controls
 * tied to the live settings change them first and push the undo step afterwards. A refused entry
 * is handled in a fixed order: the field shows its value again, then Refuse opens the message box.
 * Callbacks capture the wrapper or the main frame by address, so these objects must stay in place
 * while their controls can still call them.
 */
#include "shell/frame/GenericControls.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/settings/SettingsRanges.h"
#include "core/util/NumberText.h"
#include "core/util/TextLines.h"
#include "platform/Backend.h"
#include "platform/Dialog.h"
#include "platform/Menu.h"
#include "platform/WindowFactory.h"
#include "resources/CommandTable.h"
#include "shell/frame/MainFrame.h"
#include "shell/tree/TreePictures.h"

// --- number texts with SI prefix ---

namespace {

// Micro as the program writes it (UTF-8) and as older texts may hold it
// (the single Latin-1 byte).
const std::string kMicro = "\xC2\xB5";
const std::string kMicroLatin1 = "\xB5";

// The names the general settings dialog gives the fields the tree pane's
// panel shares with it.
constexpr const char* kFrequencyName = "Filter cut-off (Hz)";
constexpr const char* kComponentsName = "Number of components";

// Says why a field refused what was typed, after the field shows its value
// again: the box takes the focus from the field, and a field that commits on
// losing it then finds its own value, not the refused text, and is quiet.
void Refuse(bool& refusing, const std::string& name, const std::string& refusal) {
  // This is the field's own refusing_ flag, which its Commit tests first: the focus loss caused by
  // the box returns at once instead of opening a second box.
  refusing = true;
  platform::ShowFieldRefusal(name, refusal);
  refusing = false;
}

struct Prefix {
  const char* text;
  double factor;
};

// Case matters: "M" is 1e6 and "m" is 1e-3. "u" is the plain-letter form of micro; the micro sign
// itself is matched separately in PrefixFactor.
constexpr std::array<Prefix, 10> kPrefixes = {{
    {"T", 1e12}, {"G", 1e9}, {"M", 1e6}, {"k", 1e3}, {"m", 1e-3},
    {"u", 1e-6}, {"n", 1e-9}, {"p", 1e-12}, {"f", 1e-15}, {"a", 1e-18},
}};

// The prefix that `text` begins with (its length in bytes), or 0.
std::size_t LeadingPrefix(const std::string& text) {
  // The UTF-8 micro sign takes two bytes and has to be tested first, as the one-byte test below
  // would see just half of it. That test covers the table's letters and the Latin-1 micro.
  if (text.compare(0, kMicro.size(), kMicro) == 0) return kMicro.size();
  double factor = 0;
  return !text.empty() && PrefixFactor(text.substr(0, 1), factor) ? 1 : 0;
}

}  // namespace

// Leaves factor untouched when the prefix is unknown; callers set it to 1 beforehand and rely on
// that.
bool PrefixFactor(const std::string& prefix, double& factor) {
  if (prefix == kMicro || prefix == kMicroLatin1) {
    factor = 1e-6;
    return true;
  }
  for (const Prefix& p : kPrefixes)
    if (prefix == p.text) {
      factor = p.factor;
      return true;
    }
  return false;
}

// Picks the largest prefix that keeps the number at 1 or above, and puts the sign back at the end.
// For 0.0025 and unit "V" the prefix is "m" and the number 2.5, giving "2.5 mV". Zero gets a blank
// as its prefix, since it would otherwise fall through to "a".
std::string FormatWithPrefix(double value, const std::string& unit) {
  const double sign = value < 0 ? -1.0 : 1.0;
  const double v = std::fabs(value);
  std::string prefix;
  if (v >= 1e12) prefix = "T";
  else if (v >= 1e9) prefix = "G";
  else if (v == 0) prefix = " ";
  else if (v >= 1e6) prefix = "M";
  else if (v >= 1e3) prefix = "k";
  else if (v >= 1) prefix = "";
  else if (v >= 1e-3) prefix = "m";
  else if (v >= 1e-6) prefix = kMicro;
  else if (v >= 1e-9) prefix = "n";
  else if (v >= 1e-12) prefix = "p";
  else if (v >= 1e-15) prefix = "f";
  else prefix = "a";
  // Stays 1 for the empty and the blank prefix, which the table does not hold.
  double factor = 1.0;
  PrefixFactor(prefix, factor);
  return ShortNumberText(sign * v / factor, 4) + " " + prefix + unit;
}

// Accepts a number followed by nothing, the unit, a prefix, or a prefix and the unit, with blanks
// ignored. "2.5 mV" with unit "V" splits into 2.5 and "mV", and "m" scales it to 0.0025. On
// failure value is not changed.
bool ParseNumberWithUnit(const std::string& unit, const std::string& text, double& value) {
  std::string s;
  for (char c : text)
    if (!IsBlankChar(c)) s += c;
  if (s.empty()) return false;
  std::size_t run = 0;
  while (run < s.size() && IsNumberChar(std::string(1, s[run]))) ++run;
  // A text without a number counts as one of its unit, so "mV" alone gives 0.001 for unit "V".
  const double number = run == 0 ? 1.0 : ParseNumber(s.substr(0, run));
  if (!std::isfinite(number)) return false;  // "1e999 mV"
  const std::string rest = s.substr(run);
  // The whole unit is compared before a prefix is looked for, so a unit that itself begins with a
  // prefix letter is not scaled: "5 pA" with unit "pA" gives 5.
  if (rest.empty() || rest == unit) {
    value = number;
    return true;
  }
  const std::size_t prefixLength = LeadingPrefix(rest);
  if (prefixLength == 0) return false;
  double factor = 1.0;
  PrefixFactor(rest.substr(0, prefixLength), factor);
  const bool prefixAndUnit = rest.substr(prefixLength) == unit;
  const bool prefixAlone = rest.size() == prefixLength && rest.find(unit) == std::string::npos;
  if (!prefixAndUnit && !prefixAlone) return false;
  value = number * factor;
  return true;
}

// --- buttons ---

VudButton::VudButton(int id, int kind, bool autoCheck, const std::string& caption, const platform::Rect& rect,
                     platform::Window& parent)
    : id(id), kind(kind), autoFlag(autoCheck ? 1 : 0) {
  // A kind other than these two creates no button, and button_ is then left unset.
  auto& windows = platform::Current().Windows();
  if (kind == kPushButton) {
    button_ = windows.CreateButton(parent, id, rect, platform::ButtonKind::Push, caption);
  } else if (kind == kCheckBox) {
    button_ = windows.CreateButton(parent, id, rect, platform::ButtonKind::Check, caption);
    if (!autoCheck) {
      // A plain check box keeps its state: only the owner changes it.
      button_->onClick = [this, &parent] {
        // The click has already flipped the box, so this flips it back before the parent is told.
        // The parent then sees the old state and decides on the new one.
        button_->SetCheck(!button_->GetCheck());
        parent.OnCommand(this->id);
      };
    }
  }
}

ColorButton::ColorButton(int controlId, int onBitmap, int offBitmap, const platform::Rect& rect,
                         platform::Window& parent)
    : onBitmap(onBitmap), offBitmap(offBitmap), controlId(controlId) {
  button_ = platform::Current().Windows().CreateButton(parent, controlId, rect, platform::ButtonKind::Bitmap, "");
  // The order matters: SetState shows picture 0 for on and picture 1 for off.
  button_->SetPictures(tree_pictures::ResourcePicture(onBitmap), tree_pictures::ResourcePicture(offBitmap));
  SetState(false);
}

void ColorButton::SetState(bool on) {
  state_ = on ? 1 : 0;
  // The button shows that one picture whether pressed, focused or disabled.
  button_->ShowPicture(on ? 0 : 1);
}

PushButton::PushButton(CMainFrame& mainFrame, int kind, int id, const std::string& caption,
                       const platform::Rect& rect, platform::Window& parent)
    : kind(kind) {
  button_ = platform::Current().Windows().CreateButton(parent, id, rect, platform::ButtonKind::Push, caption);
  // The main frame is given the button's kind, not its control id.
  button_->onClick = [&mainFrame, kind] { mainFrame.ForwardButton(kind); };
}

RelSegButton::RelSegButton(CMainFrame& mainFrame, int segment, int id, const std::string& caption,
                           const platform::Rect& rect, platform::Window& parent, bool groupStart)
    : segment(segment), mainFrame_(mainFrame) {
  button_ = platform::Current().Windows().CreateButton(parent, id, rect, platform::ButtonKind::Radio, caption,
                                                       groupStart);
  button_->onClick = [this] { OnClick(); };
}

void RelSegButton::OnClick() {
  mainFrame_.live.RelevantSegment = segment;
  mainFrame_.PushSettingsUndo();
  mainFrame_.RedrawActiveChild();
}

// --- edit fields ---

FreqEditBox::FreqEditBox(CMainFrame& mainFrame, int id, const platform::Rect& rect, platform::Window& parent)
    : mainFrame_(mainFrame) {
  edit_ = platform::Current().Windows().CreateEdit(parent, id, rect, platform::EditKind::SingleLine);
  edit_->onKillFocus = [this] { Commit(); };
  edit_->onReturn = [this] { Commit(); };
}

// Writes the text only when it differs, so a refresh with an unchanged cut-off leaves the edit
// alone.
void FreqEditBox::Show() {
  const std::string text = ShortNumberText(mainFrame_.live.FilterCutoff, 5);
  if (edit_->GetText() != text) edit_->SetText(text);
}

void FreqEditBox::Commit() {
  if (refusing_) return;
  double value = 0;
  const std::string refusal = platform::RealFieldRefusal(edit_->GetText(), settings_range::kFrequency.min,
                                                         settings_range::kFrequency.max, value);
  if (refusal.empty()) {
    // The undo step holds the new cut-off, so that Undo returns to the old one.
    mainFrame_.live.FilterCutoff = value;
    mainFrame_.PushSettingsUndo();
  }
  Show();
  if (!refusal.empty()) Refuse(refusing_, kFrequencyName, refusal);
}

NumberOfComponentsEdit::NumberOfComponentsEdit(CMainFrame& mainFrame, int id, const platform::Rect& rect,
                                               platform::Window& parent)
    : mainFrame_(mainFrame) {
  edit_ = platform::Current().Windows().CreateEdit(parent, id, rect, platform::EditKind::SingleLine);
  edit_->onChange = [this] { OnNotify(); };
  edit_->onKillFocus = [this] { Commit(); };
  edit_->onReturn = [this] { Commit(); };
}

std::string NumberOfComponentsEdit::Refusal(int& n) const {
  return platform::IntFieldRefusal(edit_->GetText(), settings_range::kNumberOfComponents.min,
                                   settings_range::kNumberOfComponents.max, n);
}

// Applies each valid count while the user types, so the child window follows at once. The count
// from before the first change is remembered, which lets EndTyping make one undo step of the whole
// entry and lets Commit go back to it.
void NumberOfComponentsEdit::OnNotify() {
  if (!edit_->IsVisible()) return;
  VudSettings& live = mainFrame_.live;
  if (!typing_) {
    typing_ = true;
    beforeTyping_ = live.NumberOfComponents;
  }
  // Half-typed texts wait for the commit, which refuses them.
  int n = 0;
  if (!Refusal(n).empty()) return;
  live.NumberOfComponents = n;
  mainFrame_.RedrawActiveChild();
}

void NumberOfComponentsEdit::OnSpin() {
  if (!edit_->IsVisible()) return;
  // If a change notice has already begun an entry, the count remembered then is the right one to
  // return to and must not be overwritten.
  if (!typing_) beforeTyping_ = mainFrame_.live.NumberOfComponents;
  typing_ = true;
  int n = 0;
  if (Refusal(n).empty()) mainFrame_.live.NumberOfComponents = n;
  EndTyping();
  mainFrame_.RedrawActiveChild();
}

// Pushes nothing when the count ended where it began, as in 2, 3, 2. Clearing typing_ makes a
// second call harmless, such as the focus loss after Return.
void NumberOfComponentsEdit::EndTyping() {
  if (!typing_) return;
  typing_ = false;
  // The undo step holds the new count, so that Undo returns to the old one.
  if (mainFrame_.live.NumberOfComponents != beforeTyping_) mainFrame_.PushSettingsUndo();
}

void NumberOfComponentsEdit::Commit() {
  if (refusing_ || !edit_->IsVisible()) return;
  int n = 0;
  const std::string refusal = Refusal(n);
  if (refusal.empty()) return EndTyping();
  VudSettings& live = mainFrame_.live;
  // Valid counts typed on the way are already live and have to be taken back. Starting from 2,
  // typing "3" makes 3 live; if the text then becomes "3x", the commit restores 2 before the field
  // is rewritten from the live count.
  if (typing_) {
    typing_ = false;
    if (live.NumberOfComponents != beforeTyping_) {
      live.NumberOfComponents = beforeTyping_;
      mainFrame_.RedrawActiveChild();
    }
  }
  edit_->SetText(std::to_string(live.NumberOfComponents));
  Refuse(refusing_, kComponentsName, refusal);
}

MyEdit::MyEdit(int id, const platform::Rect& rect, platform::Window& parent, platform::EditKind kind) {
  edit_ = platform::Current().Windows().CreateEdit(parent, id, rect, kind);
  edit_->onContextMenu = [this](platform::Point screen) { OnContextMenu(screen); };
}

void MyEdit::OnContextMenu(platform::Point screen) {
  platform::Menu menu;
  menu.items = {platform::MenuItem::Command(kCopy, "&Copy"), platform::MenuItem::Command(kSelectAll, "Select &All")};
  if (platform::Current().TrackPopupMenu(menu, screen.x, screen.y) == kSelectAll) edit_->SetSel(0, -1);
  edit_->Copy();
}

MyEditCtrl::MyEditCtrl(platform::Window& view, Hooks hooks) : view_(view), hooks_(std::move(hooks)) {
  const platform::Rect client = view.GetClientRect();
  edit_ = platform::Current().Windows().CreateEdit(view, kControlId,
                                                   {50, 50, client.right - 20, client.bottom - 20},
                                                   platform::EditKind::Rich);
  edit_->onContextMenu = [this](platform::Point screen) { OnRightButtonDown(screen); };
  // An edit after the text was kept makes closing a discard again, which the menu caption
  // reflects.
  edit_->onChange = [this] { kept_ = false; };
}

void MyEditCtrl::Hide() { edit_->Show(false); }

void MyEditCtrl::ShowFullSize() {
  edit_->Show(true);
  edit_->MoveWindow(view_.GetClientRect());
}

// Decides which entries the context menu offers; parsing and closing need a hook from the owner.
// An id added here also needs its case in OnMenuCommand, or choosing it does nothing.
bool MyEditCtrl::Handles(int id) const {
  switch (id) {
    case kCopy:
    case kPaste:
    case kSelectAll:
    case kDeleteAllText:
    case kDelete:
    case kCut:
    case kUndo: return true;
    case kParse: return static_cast<bool>(hooks_.parse);
    case kCloseAndDiscard: return static_cast<bool>(hooks_.closeAndDiscard);
    default: return false;
  }
}

void MyEditCtrl::OnRightButtonDown(platform::Point screen) {
  platform::Menu menu = resources::LoadPopupMenu(kMenu, [this](int id) { return Handles(id); });
  if (platform::MenuItem* close = menu.Find(kCloseAndDiscard); close && kept_) close->text = "Close";
  const int chosen = platform::Current().TrackPopupMenu(menu, screen.x, screen.y);
  // 0 means the menu was dismissed without a choice.
  if (chosen != 0) OnMenuCommand(chosen);
}

// False tells the caller that the id is not one of this control's commands. The two hook commands
// return true even when their hook is empty.
bool MyEditCtrl::OnMenuCommand(int id) {
  switch (id) {
    case kCopy: edit_->Copy(); return true;
    case kPaste: edit_->Paste(); return true;
    case kSelectAll: edit_->SetSel(0, -1); return true;
    case kDeleteAllText: edit_->SetText(""); return true;
    case kDelete: edit_->Clear(); return true;
    case kCut: edit_->Cut(); return true;
    case kUndo: edit_->Undo(); return true;
    case kParse:
      if (hooks_.parse) hooks_.parse();
      return true;
    case kCloseAndDiscard:
      if (hooks_.closeAndDiscard) hooks_.closeAndDiscard();
      return true;
    default: return false;
  }
}

MyEditCtrlVud::MyEditCtrlVud(platform::Window& dialog) {
  const platform::Rect client = dialog.GetClientRect();
  edit_ = platform::Current().Windows().CreateEdit(dialog, kControlId,
                                                   {220, 80, client.right - 5, client.bottom - 5},
                                                   platform::EditKind::Rich);
}

// --- typed entry fields ---

Text::Text(platform::Window& parent, int id, const std::string& text, bool editable, const platform::Rect& rect)
    : parent_(parent), text_(text), editable_(editable), id_(id), kind_(kText) {
  Create(rect);
}

Text::Text(platform::Window& parent, int id, int value, int minimum, int maximum, bool editable,
           const platform::Rect& rect)
    : parent_(parent), intValue_(value), intMin_(minimum), intMax_(maximum), editable_(editable), id_(id),
      kind_(kInteger) {
  Create(rect);
}

Text::Text(platform::Window& parent, int id, double value, double minimum, double maximum, const std::string& unit,
           bool editable, const platform::Rect& rect, int kind)
    : parent_(parent), realValue_(value), realMin_(minimum), realMax_(maximum), editable_(editable), unit_(unit),
      id_(id), kind_(kind == kReal ? kReal : kRealWithUnit) {
  Create(rect);
}

// Shared last step of the three constructors. It needs kind_ and the value already set, because it
// ends by showing the value.
void Text::Create(const platform::Rect& rect) {
  rect_ = rect;
  edit_ = platform::Current().Windows().CreateEdit(parent_, id_, rect, platform::EditKind::SingleLine);
  edit_->SetReadOnly(!editable_);
  // Return hands the focus back to the window the field sits on.
  edit_->onReturn = [this] { parent_.SetFocus(); };
  // Losing the focus does not commit by itself; typed text is taken when Commit or a getter runs.
  // The owner's hook is looked up at that moment, so it can be assigned after construction.
  edit_->onKillFocus = [this] {
    if (onKillFocus) onKillFocus();
  };
  ShowValue();
}

// Keeps the text it displays in shown_, so that Commit can tell an untouched field from an edited
// one.
void Text::ShowValue() {
  switch (kind_) {
    case kInteger: shown_ = std::to_string(intValue_); break;
    case kReal: shown_ = ShortNumberText(realValue_, 4); break;
    case kRealWithUnit: shown_ = FormatWithPrefix(realValue_, unit_); break;
    default: shown_ = text_; break;
  }
  edit_->SetText(shown_);
}

// The limits are not applied here; they are checked for typed text in Commit.
void Text::SetInt(int value) {
  intValue_ = value;
  ShowValue();
}

void Text::SetReal(double value) {
  realValue_ = value;
  ShowValue();
}

void Text::SetText(const std::string& text) {
  text_ = text;
  ShowValue();
}

// Commits first, so reading the value can open the refusal box and rewrite the field.
int Text::GetIntValue() {
  Commit();
  return intValue_;
}

double Text::GetReal() {
  Commit();
  return realValue_;
}

// Gives the typed text for kText fields; Commit does not store the text of a number field in
// text_.
std::string Text::GetText() {
  Commit();
  return text_;
}

// True when the field's content was accepted or needed no reading, false when it was refused or
// the refusal box is still open.
bool Text::Commit() {
  if (refusing_) return false;
  const std::string typed = edit_->GetText();
  // A field left as it shows its value keeps the value's every digit.
  if (!editable_ || (kind_ != kText && typed == shown_)) {
    ShowValue();
    return true;
  }
  std::string refusal;
  switch (kind_) {
    case kInteger: refusal = platform::IntFieldRefusal(typed, intMin_, intMax_, intValue_); break;
    case kReal: refusal = platform::RealFieldRefusal(typed, realMin_, realMax_, realValue_); break;
    case kRealWithUnit: {
      // Parsed into a local first, so a value outside the limits does not reach realValue_. The
      // limits apply to the scaled number: "2.5 mV" is checked as 0.0025 for unit "V".
      double value = 0;
      if (!ParseNumberWithUnit(unit_, typed, value)) {
        refusal = platform::kEnterNumberMessage;
        break;
      }
      refusal = platform::RealRangeRefusal(value, realMin_, realMax_);
      if (refusal.empty()) realValue_ = value;
      break;
    }
    default: text_ = typed; break;
  }
  // Also rewrites accepted input in the standard form, so "2500 mV" becomes "2.5 V".
  ShowValue();
  if (refusal.empty()) return true;
  Refuse(refusing_, name, refusal);
  return false;
}

// Updates editable_ too, so that Commit ignores the text of a disabled field and shows the stored
// value again.
void Text::EnableWindow(bool enabled) {
  edit_->Enable(enabled);
  editable_ = enabled;
}
