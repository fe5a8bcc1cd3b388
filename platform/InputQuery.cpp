/*
 * Asks the user for one text or number in a small modal dialog. Each Ask function puts the
 * starting text and prompt into the query's shared value and prompt, and RunNumber copies them
 * with the limits into a fresh IODiag. Pressing OK runs DoDataExchange, which checks numbers
 * before the dialog may close. The accepted text then travels back through value to the caller.
 */
#include "platform/InputQuery.h"

#include <cmath>

#include "core/util/NumberText.h"
#include "core/util/TextLines.h"

IODiag::IODiag() : Dialog(kResourceId, "General Input") {
  AddEdit(kValueId, "");
  AddEdit(kPromptId, "", 40);
  DisableInLayout(kPromptId);
}

void IODiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Text(kValueId, value);
  dx.Text(kPromptId, prompt);
  // Must follow the Text calls, because CheckNumber reads the member they have just filled.
  if (dx.Saving() && kind != Kind::Text) CheckNumber(dx);
}

void IODiag::CheckNumber(platform::DataExchange& dx) const {
  if (kind == Kind::Integer) {
    long long v = 0;
    if (!ParseFieldInt(value, v) || v < static_cast<long long>(min) || v > static_cast<long long>(max))
      dx.Refuse(kValueId, platform::IntRangeMessage(static_cast<long long>(min), static_cast<long long>(max)));
    return;
  }
  double v = 0;
  // With aboveMin the lower bound itself is refused: for min 0, typing 0 passes v < min but fails
  // v <= min.
  if (!ParseFieldNumber(value, v) || v < min || v > max || (aboveMin && v <= min))
    dx.Refuse(kValueId, platform::RealRangeMessage(min, max, aboveMin));
  // Refuse throws, so only a number within the range gets this far.
  if (nonZero && v == 0) dx.Refuse(kValueId, platform::kNonZeroMessage);
}

bool IODiag::OnInitDialog() {
  // The base call fills the controls from value and prompt before the focus is set.
  Dialog::OnInitDialog();
  GotoDlgCtrl(kValueId);
  return false;
}

// The edit's own label is empty, so a refusal names the field by the question asked.
std::string IODiag::FieldName(int id) const { return id == kValueId ? prompt : Dialog::FieldName(id); }

// The zero limits are unused, since Kind::Text skips CheckNumber.
int InputQuery::Run() { return RunNumber(IODiag::Kind::Text, 0, 0, false); }

int InputQuery::RunNumber(IODiag::Kind kind, double min, double max, bool aboveMin, bool nonZero) {
  IODiag dialog;
  dialog.prompt = prompt;
  dialog.value = value;
  dialog.kind = kind;
  dialog.min = min;
  dialog.max = max;
  dialog.aboveMin = aboveMin;
  dialog.nonZero = nonZero;
  const int result = dialog.DoModal();
  // A refused OK has already stored the typed text in dialog.value, so copying only on IDOK keeps
  // it out after a cancel.
  if (result == platform::IDOK) value = dialog.value;
  return result;
}

int InputQuery::AskString(std::string& text, const std::string& promptText) {
  value = text;
  prompt = promptText;
  const int result = Run();
  text = value;
  return result;
}

int InputQuery::AskInt(int& number, const std::string& promptText, int min, int max) {
  value = std::to_string(number);
  prompt = promptText;
  const int result = RunNumber(IODiag::Kind::Integer, min, max, false);
  if (result == platform::IDOK) number = ParseInt(Trim(value));
  return result;
}

int InputQuery::AskLong(long& number, const std::string& promptText) {
  int n = static_cast<int>(number);
  const int result = AskInt(n, promptText);
  if (result == platform::IDOK) number = n;
  return result;
}

int InputQuery::AskReal(double& number, const std::string& promptText, double min, double max, bool aboveMin,
                        bool nonZero) {
  value = ShortNumberText(number, 10);
  prompt = promptText;
  const int result = RunNumber(IODiag::Kind::Real, min, max, aboveMin, nonZero);
  number = ParseNumber(value);
  return result;
}

int InputQuery::AskDouble(double& number, const std::string& promptText, double min, double max) {
  return AskReal(number, promptText, min, max, false);
}

int InputQuery::AskPositive(double& number, const std::string& promptText) {
  return AskReal(number, promptText, 0.0, std::numeric_limits<double>::max(), true);
}

int InputQuery::AskFactor(double& number, const std::string& promptText) {
  // With the widest finite limits, zero is the one finite number refused.
  return AskReal(number, promptText, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), false,
                 true);
}
