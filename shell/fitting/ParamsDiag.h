// Dialog 150 "Params Array": the user functions' parameters A[0] .. A[31]
// of a settings copy, each with its "Fit?" box (whether a fit varies it).
// A[32] .. A[127] and their flags are not shown and keep their values. The
// opener copies the live record into `settings` and takes it back on OK.
#pragma once

#include <array>
#include <string>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class ParamsDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 150;
  static constexpr int kShown = 32;
  // The edit control of A[i], as the dialog layout numbers them.
  static constexpr std::array<int, kShown> kValueIds{
      1002, 1014, 1022, 1030, 1001, 1013, 1021, 1029, 1004, 1016, 1024, 1032, 1003, 1015, 1023, 1031,
      1010, 1018, 1026, 1034, 1009, 1017, 1025, 1033, 1012, 1020, 1028, 1036, 1011, 1019, 1027, 1035,
  };
  // The "Fit?" box of A[i].
  static constexpr int FitId(int i) { return i < 4 ? 1046 + i : 1047 + i; }

  ParamsDiag();

  VudSettings settings;

  void DoDataExchange(platform::DataExchange& dx) override;

 private:
  // The texts the fields showed: a field left as it was keeps its value
  // exactly instead of the 15 digits it shows.
  std::array<std::string, kShown> shown_;
};
