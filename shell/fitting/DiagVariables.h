// The "Variables" dialog: the user variables as editable text, one
// "w[i]=expression" per line, with a Test button that marks the first bad
// line. The opener points `variables` at the table to edit (the one of its
// settings copy) and runs the dialog modally.
#pragma once

#include <string>
#include <vector>

#include "platform/Dialog.h"

class UserVariables;

class DiagVariables : public platform::Dialog {
 public:
  static constexpr int kResourceId = 220;
  static constexpr int kEditor = 1399;
  static constexpr int kTestButton = 1400;
  // Put in front of the line a failed Test stopped at.
  static constexpr const char* kBadLineMark = ">>>>> ";

  explicit DiagVariables(UserVariables* variables = nullptr);

  UserVariables* variables = nullptr;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(int id) override;

 private:
  void Test();
};
