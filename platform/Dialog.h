// Modal dialogs as plain objects. A dialog declares its controls (edit fields,
// check boxes, radio groups, buttons, static texts, group boxes) with their
// ids, and moves values between its own fields and the controls in
// DoDataExchange, in both directions, with the validation messages users of
// the original program know. The backend only shows the controls and reports
// clicks; the scripted backend sets control states by id, so a test can run
// any dialog without a display.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Backend.h"

namespace platform {

enum class ControlKind {
  Static,         // a label; text shown as is
  Edit,           // one-line edit field
  MultiLineEdit,  // multi-line edit field (CR LF line ends in its text)
  Check,          // check box
  Radio,          // radio button; the first of a group starts the group
  Button,         // push button; clicking it calls OnCommand(id)
  GroupBox,       // frame with a caption around the controls that follow it
  EndGroup,       // closes the last group box
  ComboBox,       // one-line edit field with a drop-down list of texts to pick from
};

struct ControlDesc {
  int id = 0;
  ControlKind kind = ControlKind::Static;
  std::string label;     // caption of check boxes, radios, buttons, statics, groups; label of edits
  bool disabled = false; // as declared in the dialog layout
  bool readOnly = false;
  bool groupStart = false;  // radio: first button of its group
  int width = 0;            // preferred width in characters (0: the backend decides)
  int height = 0;           // lines of a multi-line edit
};

struct ControlState {
  std::string text;
  // The drop-down list of a combo box; picking one copies it into text.
  std::vector<std::string> items;
  bool checked = false;
  bool enabled = true;
  bool visible = true;
};

class DataExchange;

class Dialog {
 public:
  Dialog(int resourceId, std::string caption);
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  int ResourceId() const { return resourceId_; }
  const std::string& Caption() const { return caption_; }
  void SetWindowText(const std::string& caption) { caption_ = caption; }

  // --- layout, declared by the subclass's constructor ---
  void AddStatic(int id, const std::string& text);
  void AddEdit(int id, const std::string& label, int width = 0);
  void AddMultiLineEdit(int id, const std::string& label, int lines = 10, int width = 60);
  void AddCheck(int id, const std::string& label);
  void AddRadio(int id, const std::string& label, bool groupStart);
  void AddButton(int id, const std::string& label);
  void AddComboBox(int id, const std::string& label, int width = 0);
  void BeginGroup(const std::string& caption);
  void EndGroup();
  void DisableInLayout(int id);
  void ReadOnlyInLayout(int id);
  const std::vector<ControlDesc>& Controls() const { return controls_; }
  const ControlDesc* FindControl(int id) const;
  // The name a validation message gives the field: its label or, for an
  // edit without one, the text of the nearest static before it.
  virtual std::string FieldName(int id) const;

  // --- control state (what the window shows) ---
  ControlState& State(int id);
  const std::string& GetDlgItemText(int id) { return State(id).text; }
  void SetDlgItemText(int id, const std::string& text) { State(id).text = text; }
  bool IsDlgButtonChecked(int id) { return State(id).checked; }
  void CheckDlgButton(int id, bool checked) { State(id).checked = checked; }
  // Appends a text to a combo box's list.
  void AddComboString(int id, const std::string& text) { State(id).items.push_back(text); }
  // Checks `id` and clears the other radios first..last.
  void CheckRadioButton(int first, int last, int id);
  void EnableControl(int id, bool enabled) { State(id).enabled = enabled; }
  void ShowControl(int id, bool visible) { State(id).visible = visible; }
  int FocusedControl() const { return focus_; }
  void GotoDlgCtrl(int id) { focus_ = id; }

  // --- behaviour, overridden like a class-library dialog ---
  // Moves data into the controls (save false) or out of them with validation
  // (save true). On a validation failure the message has been shown, the
  // offending control has the focus, and the result is false.
  bool UpdateData(bool save);
  virtual void DoDataExchange(DataExchange& dx) {}
  virtual bool OnInitDialog();   // default: UpdateData(false)
  virtual void OnOK();           // default: UpdateData(true), then EndDialog(IDOK)
  virtual void OnCancel();       // default: EndDialog(IDCANCEL)
  virtual void OnCommand(int id) {}  // buttons other than OK and Cancel
  // A control's checked state or text changed by the user (notification).
  virtual void OnControlChanged(int id) {}

  // Routes a click on a control: IDOK, IDCANCEL or another button.
  void Click(int id);

  void EndDialog(int result);
  bool Ended() const { return ended_; }
  int Result() const { return result_; }

  // Runs the dialog through the installed backend.
  int DoModal();

  // Resets the ended state so that a backend can run the dialog again.
  void BeginModal();

  // The text a real field was filled with and the exact value behind it.
  struct ShownReal {
    std::string text;
    double value = 0.0;
  };
  void RememberShownReal(int id, const std::string& text, double value) { shownReals_[id] = {text, value}; }
  const ShownReal* FindShownReal(int id) const;

 private:
  int resourceId_;
  std::string caption_;
  std::vector<ControlDesc> controls_;
  std::map<int, ControlState> states_;
  std::map<int, ShownReal> shownReals_;
  int focus_ = 0;
  bool ended_ = false;
  int result_ = IDCANCEL;
};

// Moves values between fields and controls; `Saving()` tells the direction.
// A failed conversion or validation shows the class library's standard
// message and throws DataExchangeFailure, which UpdateData catches.
class DataExchange {
 public:
  DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}
  bool Saving() const { return saving_; }
  Dialog& GetDialog() { return dialog_; }

  void Int(int id, int& value);
  void Int(int id, int& value, int min, int max);
  void Int(int id, long long& value);
  void Double(int id, double& value);
  void Double(int id, double& value, double min, double max);
  // Real field validated in single precision, as the class library's float check does.
  void DoubleAsFloat(int id, double& value, double min, double max);
  void Float(int id, float& value);
  void Text(int id, std::string& value);
  // Check box bound to an int (0/1) or bool.
  void Check(int id, int& value);
  void Check(int id, bool& value);
  // Radio group: value is the index of the checked button among the group
  // starting at firstId (ids first, first+1, ...); -1 when none is checked.
  void Radio(int firstId, int count, int& value);

  // Refuses the field's text with a message, the field's name before it
  // unless the message names what it refuses itself.
  [[noreturn]] void Refuse(int id, const std::string& message, bool named = true) { Fail(id, message, named); }

  // Significant digits of reals shown in edit fields: as many as a question
  // for one real shows, and single precision for floats. A field the user
  // leaves as shown keeps the value's every digit.
  static constexpr int kDoubleDigits = 10;
  static constexpr int kFloatDigits = 6;

 private:
  [[noreturn]] void Fail(int id, const std::string& message, bool named = true);
  Dialog& dialog_;
  bool saving_;
};

struct DataExchangeFailure {
  int controlId;
};

// The class library's range texts: "Please enter an integer between 1 and
// 4.", "... of at least 1.", "... of at most 4.", or "a number greater
// than 0." for an open lower bound. An unbounded side is given as the
// type's extreme (or an infinity).
std::string IntRangeMessage(long long min, long long max);
std::string RealRangeMessage(double min, double max, bool aboveMin = false);

// A typed field checked as the dialogs check theirs, for the number fields
// that sit on a window rather than in a dialog: empty when `text` is one
// number in min..max (stored in `value`), else the text of the refusal
// ("Please enter a number.", "Please enter a number between 0 and 1e+015.");
// `value` is then left as it was.
std::string IntFieldRefusal(const std::string& text, int min, int max, int& value);
std::string RealFieldRefusal(const std::string& text, double min, double max, double& value);
// The range part alone, for a value read by other rules (a number with unit).
std::string RealRangeRefusal(double value, double min, double max);
// The refusal of a text that is no number at all.
inline constexpr const char* kEnterNumberMessage = "Please enter a number.";
// A factor by which values are multiplied: any finite number but 0.
inline constexpr const char* kNonZeroMessage = "Please enter a number other than 0.";
// The box in which a field is refused: "name: message" (the message alone
// without a name), captioned and marked as the dialogs' boxes are.
void ShowFieldRefusal(const std::string& name, const std::string& message);

}  // namespace platform
