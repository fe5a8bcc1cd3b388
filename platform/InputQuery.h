// Asking the user for one value: InputQuery runs the "General Input"
// dialog with the caller's prompt and the current value, and converts the
// answer back. Callers go on only when the result is IDOK (1).
#pragma once

#include <string>

#include "platform/Dialog.h"

// Dialog 140 "General Input": the value (edit 1021) under the prompt (edit
// 1022, disabled).
class IODiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 140;
  static constexpr int kValueId = 1021;
  static constexpr int kPromptId = 1022;

  IODiag();

  std::string value;
  std::string prompt;

  void DoDataExchange(platform::DataExchange& dx) override;
  // The value field takes the focus.
  bool OnInitDialog() override;
};

class InputQuery {
 public:
  std::string value;
  std::string prompt;

  // Runs the dialog; on OK its text replaces `value`. IDOK or IDCANCEL.
  int Run();
  // On Cancel the caller's value stays as it was.
  int AskString(std::string& text, const std::string& promptText);
  // Text that is no number reads as 0 ("12abc" gives 12).
  int AskInt(int& number, const std::string& promptText);
  int AskLong(long& number, const std::string& promptText);
  // The value is shown with 10 significant digits and read back from that
  // text, so Cancel gives the value rounded to 10 digits.
  int AskDouble(double& number, const std::string& promptText);
};
