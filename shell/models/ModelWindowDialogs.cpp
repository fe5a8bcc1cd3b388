/*
 * The model window's three dialogs, each editing public members that the opener fills before and
 * reads after the run. DoDataExchange moves values between these members and the fields in both
 * directions; the parameter dialog also moves them as text through the clipboard.
 */
#include "shell/models/ModelWindowDialogs.h"

#include "core/util/TextLines.h"
#include "platform/Backend.h"
#include "platform/Clipboard.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"

namespace {

// Each must divide its dialog's kShown, because the inner loops always add a full group: 5 per row
// would create 40 parameter fields instead of 36.
constexpr int kPerRow = 4;
constexpr int kStatesPerColumn = 8;

std::string ParameterName(int i) { return "A[" + std::to_string(i) + "]"; }

}  // namespace

// ---------------------------------------------------------------- ADiag

ADiag::ADiag() : Dialog(kResourceId, "Dialog") {
  for (int first = 0; first < kShown; first += kPerRow) {
    BeginGroup(ParameterName(first) + " .. " + ParameterName(first + kPerRow - 1));
    for (int i = first; i < first + kPerRow; ++i) {
      AddEdit(ValueId(i), ParameterName(i), 14);
      AddCheck(FitId(i), "Fit?");
    }
    EndGroup();
  }
  AddButton(kCopyButton, "Copy to clipboard");
  AddButton(kPasteButton, "Paste from clipboard");
}

void ADiag::DoDataExchange(platform::DataExchange& dx) {
  for (int i = 0; i < kShown; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!dx.Saving()) {
      dx.Double(ValueId(i), values[k]);
      // Read back after the field is filled, so the later comparison uses the text as displayed. A
      // value such as 1/3 would lose digits if an untouched field were parsed again.
      shown_[k] = GetDlgItemText(ValueId(i));
    } else if (GetDlgItemText(ValueId(i)) != shown_[k]) {
      dx.Double(ValueId(i), values[k]);
    }
    dx.Check(FitId(i), fitFlags[k]);
  }
}

void ADiag::OnCommand(int id) {
  if (id == kCopyButton) OnCopyToClipboard();
  if (id == kPasteButton) OnPasteFromClipboard();
}

void ADiag::OnCopyToClipboard() {
  platform::WaitCursor wait;
  std::string text;
  for (int i = 0; i < kShown; ++i) {
    // Renewed for every value, since each starts a line of its own.
    bool first = true;
    AppendTabbedDouble(first, values[static_cast<std::size_t>(i)], text);
    text += "\r\n";
  }
  CopyTextToClipboard(text);
}

void ADiag::OnPasteFromClipboard() {
  std::string clip;
  GetClipboardText(clip);
  std::string text = clip, line;
  int numbers = 0;
  double value = 0.0;
  // A first pass only counts, so a clipboard without numbers leaves all values untouched.
  while (TakeFirstLine(text, line))
    if (TakeLeadingNumber(line, value)) ++numbers;
  if (numbers == 0) {
    AlertBox("NData = 0");
    return;
  }
  // The counting pass used up the text, so the second pass needs a new copy.
  text = clip;
  // The limit is the whole array, not the 36 shown. The index advances on every line: "1.5", "x",
  // "2" set values 0 and 2 and keep value 1.
  for (std::size_t k = 0; k < values.size() && TakeFirstLine(text, line); ++k)
    if (TakeLeadingNumber(line, value)) values[k] = value;
  UpdateData(false);
}

// ---------------------------------------------------------------- DiagInitProb

DiagInitProb::DiagInitProb() : Dialog(kResourceId, "Initial probabilities") {
  for (int first = 0; first < kShown; first += kStatesPerColumn) {
    BeginGroup("states " + std::to_string(first) + " to " + std::to_string(first + kStatesPerColumn - 1));
    for (int i = first; i < first + kStatesPerColumn; ++i) {
      AddEdit(ValueId(i), "state " + std::to_string(i), 12);
      AddCheck(FitId(i), "Fit?");
    }
    EndGroup();
  }
}

void DiagInitProb::DoDataExchange(platform::DataExchange& dx) {
  for (int i = 0; i < kShown; ++i) {
    const auto k = static_cast<std::size_t>(i);
    dx.Double(ValueId(i), probabilities[k], 0.0, 1.0);
    dx.Check(FitId(i), fitFlags[k]);
  }
  // The joint check needs all probabilities stored first and applies only when saving. It is given
  // the model's state count, so states beyond the 24 shown count too; the opener must set it.
  if (!dx.Saving()) return;
  if (const std::string refusal = InitialProbabilityRefusal(probabilities.data(), states); !refusal.empty())
    dx.Refuse(ValueId(0), refusal, false);
}

// ---------------------------------------------------------------- DiagShowVariable

DiagShowVariable::DiagShowVariable() : Dialog(kResourceId, "Variable to show") {
  AddEdit(kIndexId, "Index", 8);
  AddEdit(kVoltageId, "Voltage (in mV!)", 12);
}

void DiagShowVariable::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kIndexId, index);
  dx.Double(kVoltageId, voltage);
}
