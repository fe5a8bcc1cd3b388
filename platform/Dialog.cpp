/*
 * Describes dialogs as an ordered list of controls plus a state per id, and moves values between
 * those states and the program's variables. One DoDataExchange serves both directions:
 * OnInitDialog runs it to fill the fields, OnOK to read them back. A value that does not parse or
 * lies out of range shows a box and then throws DataExchangeFailure, which UpdateData catches to
 * focus the field and leave the dialog open. A backend drives this through BeginModal,
 * OnInitDialog and Click until Ended() is true.
 */
#include "platform/Dialog.h"

#include <cmath>
#include <limits>

#include "core/util/NumberText.h"
#include "core/util/TextLines.h"

namespace platform {

namespace {

// The class library's validation texts, shown in a box captioned with the
// program's name.
constexpr const char* kValidationCaption = "Vud";

std::string RangeText(double value, int digits) { return ShortNumberText(value, digits, 3); }

constexpr const char* kEnterInteger = "Please enter an integer.";
constexpr const char* kEnterNumber = kEnterNumberMessage;

std::string IntBetween(long long min, long long max) {
  return "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".";
}

std::string RealBetween(double min, double max, int digits) {
  return "Please enter a number between " + RangeText(min, digits) + " and " + RangeText(max, digits) + ".";
}

}  // namespace

Dialog::Dialog(int resourceId, std::string caption) : resourceId_(resourceId), caption_(std::move(caption)) {}

void Dialog::AddStatic(int id, const std::string& text) {
  controls_.push_back({id, ControlKind::Static, text});
  // The description keeps the label for FieldName, while the state holds the text as a field's
  // value.
  State(id).text = text;
}

void Dialog::AddEdit(int id, const std::string& label, int width) {
  ControlDesc d{id, ControlKind::Edit, label};
  d.width = width;
  controls_.push_back(d);
  State(id);
}

void Dialog::AddMultiLineEdit(int id, const std::string& label, int lines, int width) {
  ControlDesc d{id, ControlKind::MultiLineEdit, label};
  d.height = lines;
  d.width = width;
  controls_.push_back(d);
  State(id);
}

void Dialog::AddCheck(int id, const std::string& label) {
  controls_.push_back({id, ControlKind::Check, label});
  State(id);
}

void Dialog::AddRadio(int id, const std::string& label, bool groupStart) {
  ControlDesc d{id, ControlKind::Radio, label};
  d.groupStart = groupStart;
  controls_.push_back(d);
  State(id);
}

void Dialog::AddButton(int id, const std::string& label) {
  controls_.push_back({id, ControlKind::Button, label});
  State(id);
}

void Dialog::AddComboBox(int id, const std::string& label, int width) {
  ControlDesc d{id, ControlKind::ComboBox, label};
  d.width = width;
  controls_.push_back(d);
  State(id);
}

// Group markers share id 0 and enclose whatever is added between them, so the order of the Add
// calls defines the group.
void Dialog::BeginGroup(const std::string& caption) { controls_.push_back({0, ControlKind::GroupBox, caption}); }

void Dialog::EndGroup() { controls_.push_back({0, ControlKind::EndGroup, ""}); }

// Marks only controls already in the list, so it has to follow the Add call for that id.
void Dialog::DisableInLayout(int id) {
  for (auto& c : controls_)
    if (c.id == id) c.disabled = true;
  State(id).enabled = false;
}

void Dialog::ReadOnlyInLayout(int id) {
  for (auto& c : controls_)
    if (c.id == id) c.readOnly = true;
}

namespace {

// A label as the user reads it: no mnemonic marks ("&&" is one '&') and no
// colon at its end.
std::string PlainLabel(const std::string& label) {
  // "&Size && type: " becomes "Size & type": each '&' is skipped and the character after it
  // copied, then blanks and colons are cut from the end. A lone '&' as the last character is kept.
  std::string plain;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&' && i + 1 < label.size()) ++i;
    plain += label[i];
  }
  plain = Trim(plain);
  while (!plain.empty() && plain.back() == ':') plain.pop_back();
  return Trim(plain);
}

}  // namespace

// Walks the controls in layout order and remembers the last static text with a label, because an
// edit or combo box without a label of its own is usually named by the text before it. Other
// unlabelled controls give an empty name, and the message then appears without a prefix.
std::string Dialog::FieldName(int id) const {
  std::string name;
  for (const auto& c : controls_) {
    if (c.kind == ControlKind::Static && !c.label.empty()) name = c.label;
    if (c.id != id || c.kind == ControlKind::Static || c.kind == ControlKind::GroupBox) continue;
    if (!c.label.empty()) return PlainLabel(c.label);
    return c.kind == ControlKind::Edit || c.kind == ControlKind::ComboBox ? PlainLabel(name) : std::string();
  }
  return {};
}

const ControlDesc* Dialog::FindControl(int id) const {
  for (const auto& c : controls_)
    if (c.id == id && c.kind != ControlKind::GroupBox && c.kind != ControlKind::EndGroup) return &c;
  return nullptr;
}

// Looking up a new id creates its state, which is why the Add methods call this and drop the
// result.
ControlState& Dialog::State(int id) { return states_[id]; }

// Covers every id from first to last inclusive; an id outside that range clears the whole group.
void Dialog::CheckRadioButton(int first, int last, int id) {
  for (int i = first; i <= last; ++i) State(i).checked = (i == id);
}

// The first failure ends the pass, so later fields are not read, but variables already stored by
// earlier fields are not rolled back.
bool Dialog::UpdateData(bool save) {
  DataExchange dx(*this, save);
  try {
    DoDataExchange(dx);
  } catch (const DataExchangeFailure& failure) {
    GotoDlgCtrl(failure.controlId);
    return false;
  }
  return true;
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

// Clicks after the end are ignored, so a late one cannot replace the result.
void Dialog::Click(int id) {
  if (ended_) return;
  if (id == IDOK) OnOK();
  else if (id == IDCANCEL) OnCancel();
  else OnCommand(id);
}

// Only records the outcome; the backend running the dialog has to notice Ended() and return.
void Dialog::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

const Dialog::ShownReal* Dialog::FindShownReal(int id) const {
  const auto found = shownReals_.find(id);
  return found == shownReals_.end() ? nullptr : &found->second;
}

// Clears the previous run so that the same object can be shown again; the result is IDCANCEL until
// EndDialog sets another.
void Dialog::BeginModal() {
  ended_ = false;
  result_ = IDCANCEL;
}

int Dialog::DoModal() { return Current().RunModal(*this); }

// A bound at the limit of int counts as no bound: 1 and INT_MAX give "at least 1", while both
// limits give the plain request for an integer.
std::string IntRangeMessage(long long min, long long max) {
  const bool low = min > std::numeric_limits<int>::min();
  const bool high = max < std::numeric_limits<int>::max();
  if (low && high) return IntBetween(min, max);
  if (low) return "Please enter an integer of at least " + std::to_string(min) + ".";
  if (high) return "Please enter an integer of at most " + std::to_string(max) + ".";
  return kEnterInteger;
}

// With aboveMin the lower bound is exclusive and is always named, so those cases are tested before
// the inclusive ones.
std::string RealRangeMessage(double min, double max, bool aboveMin) {
  const bool low = min > -std::numeric_limits<double>::max();
  const bool high = max < std::numeric_limits<double>::max();
  const std::string lowText = RangeText(min, DataExchange::kDoubleDigits);
  const std::string highText = RangeText(max, DataExchange::kDoubleDigits);
  if (aboveMin && high) return "Please enter a number greater than " + lowText + " and at most " + highText + ".";
  if (aboveMin) return "Please enter a number greater than " + lowText + ".";
  if (low && high) return RealBetween(min, max, DataExchange::kDoubleDigits);
  if (low) return "Please enter a number of at least " + lowText + ".";
  if (high) return "Please enter a number of at most " + highText + ".";
  return kEnterNumber;
}

// Returns an empty string on success and writes value only then. Parsing into long long lets
// 3000000000 be recognised as too large for an int instead of wrapping.
std::string IntFieldRefusal(const std::string& text, int min, int max, int& value) {
  long long v = 0;
  if (!ParseFieldInt(text, v) || v > INT32_MAX || v < INT32_MIN) return kEnterInteger;
  if (v < min || v > max) return IntBetween(min, max);
  value = static_cast<int>(v);
  return {};
}

std::string RealRangeRefusal(double value, double min, double max) {
  if (value < min || value > max) return RealBetween(min, max, DataExchange::kDoubleDigits);
  return {};
}

std::string RealFieldRefusal(const std::string& text, double min, double max, double& value) {
  double v = 0;
  if (!ParseFieldNumber(text, v)) return kEnterNumber;
  std::string refusal = RealRangeRefusal(v, min, max);
  if (refusal.empty()) value = v;
  return refusal;
}

void ShowFieldRefusal(const std::string& name, const std::string& message) {
  Current().MessageBox(name.empty() ? message : name + ": " + message, kValidationCaption, Buttons::OK,
                       Icon::Warning, true);
}

// Never returns: the box is shown first, then the throw leaves DoDataExchange. Callers rely on
// this and store their value right after the check without an else.
void DataExchange::Fail(int id, const std::string& message, bool named) {
  // A dialog of many fields names the one it refuses.
  ShowFieldRefusal(named ? dialog_.FieldName(id) : std::string(), message);
  throw DataExchangeFailure{id};
}

void DataExchange::Int(int id, int& value) {
  Int(id, value, INT32_MIN, INT32_MAX);
}

// A refused value leaves the field as it was.
void DataExchange::Int(int id, int& value, int min, int max) {
  if (!saving_) {
    dialog_.SetDlgItemText(id, std::to_string(value));
    return;
  }
  const std::string refusal = IntFieldRefusal(dialog_.GetDlgItemText(id), min, max, value);
  if (!refusal.empty()) Fail(id, refusal);
}

void DataExchange::Int(int id, long long& value) {
  if (!saving_) {
    dialog_.SetDlgItemText(id, std::to_string(value));
    return;
  }
  long long v = 0;
  if (!ParseFieldInt(dialog_.GetDlgItemText(id), v)) Fail(id, kEnterInteger);
  value = v;
}

void DataExchange::Double(int id, double& value) {
  if (!saving_) {
    const std::string text = ShortNumberText(value, kDoubleDigits);
    dialog_.SetDlgItemText(id, text);
    // Text and exact value are kept as a pair; on saving, a field whose text still equals the
    // shown text gives back this value instead of its rounded form.
    dialog_.RememberShownReal(id, text, value);
    return;
  }
  const std::string& text = dialog_.GetDlgItemText(id);
  // Shown with fewer digits than it has, an untouched value stays exact.
  if (const Dialog::ShownReal* shown = dialog_.FindShownReal(id); shown && shown->text == text) {
    value = shown->value;
    return;
  }
  double v = 0;
  if (!ParseFieldNumber(text, v)) Fail(id, kEnterNumber);
  value = v;
}

void DataExchange::Double(int id, double& value, double min, double max) {
  // Works on a copy so that a number that parses but lies out of range never reaches value. An
  // untouched field is range-checked too.
  double v = value;
  Double(id, v);
  if (saving_) {
    if (const std::string refusal = RealRangeRefusal(v, min, max); !refusal.empty()) Fail(id, refusal);
  }
  value = v;
}

// Compares after rounding to float, so that a limit which came from a float does not refuse its
// own decimal text: 0.1f is about 0.1000000015 as a double, above a typed 0.1, yet both round to
// the same float. The value stored is still the double.
void DataExchange::DoubleAsFloat(int id, double& value, double min, double max) {
  double v = value;
  Double(id, v);
  const float f = static_cast<float>(v);
  if (saving_ && (f < static_cast<float>(min) || f > static_cast<float>(max)))
    Fail(id, RealBetween(static_cast<float>(min), static_cast<float>(max), kFloatDigits));
  value = v;
}

// The float is tested after the cast: 1e39 parses as a double but is refused, while 1e38 fits and
// is stored.
void DataExchange::Float(int id, float& value) {
  if (!saving_) {
    dialog_.SetDlgItemText(id, ShortNumberText(value, kFloatDigits));
    return;
  }
  double v = 0;
  // A number beyond the float range would be stored as an infinity.
  if (!ParseFieldNumber(dialog_.GetDlgItemText(id), v) || !std::isfinite(static_cast<float>(v)))
    Fail(id, kEnterNumber);
  value = static_cast<float>(v);
}

void DataExchange::Text(int id, std::string& value) {
  if (!saving_) dialog_.SetDlgItemText(id, value);
  else value = dialog_.GetDlgItemText(id);
}

void DataExchange::Check(int id, int& value) {
  if (!saving_) dialog_.CheckDlgButton(id, value != 0);
  else value = dialog_.IsDlgButtonChecked(id) ? 1 : 0;
}

void DataExchange::Check(int id, bool& value) {
  if (!saving_) dialog_.CheckDlgButton(id, value);
  else value = dialog_.IsDlgButtonChecked(id);
}

// The buttons must have consecutive ids from firstId. The value is the zero-based index of the
// first checked one, or -1 when none is; showing -1 clears them all.
void DataExchange::Radio(int firstId, int count, int& value) {
  if (!saving_) {
    for (int i = 0; i < count; ++i) dialog_.CheckDlgButton(firstId + i, i == value);
    return;
  }
  value = -1;
  for (int i = 0; i < count; ++i)
    if (dialog_.IsDlgButtonChecked(firstId + i)) {
      value = i;
      break;
    }
}

}  // namespace platform
