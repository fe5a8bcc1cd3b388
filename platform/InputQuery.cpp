#include "platform/InputQuery.h"

#include "core/util/NumberText.h"

IODiag::IODiag() : Dialog(kResourceId, "General Input") {
  AddEdit(kValueId, "");
  AddEdit(kPromptId, "", 40);
  DisableInLayout(kPromptId);
}

void IODiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Text(kValueId, value);
  dx.Text(kPromptId, prompt);
}

bool IODiag::OnInitDialog() {
  Dialog::OnInitDialog();
  GotoDlgCtrl(kValueId);
  return false;
}

int InputQuery::Run() {
  IODiag dialog;
  dialog.prompt = prompt;
  dialog.value = value;
  const int result = dialog.DoModal();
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

int InputQuery::AskInt(int& number, const std::string& promptText) {
  value = std::to_string(number);
  prompt = promptText;
  const int result = Run();
  number = ParseInt(value);
  return result;
}

int InputQuery::AskLong(long& number, const std::string& promptText) {
  value = std::to_string(number);
  prompt = promptText;
  const int result = Run();
  number = ParseInt(value);
  return result;
}

int InputQuery::AskDouble(double& number, const std::string& promptText) {
  value = ShortNumberText(number, 10);
  prompt = promptText;
  const int result = Run();
  number = ParseNumber(value);
  return result;
}
