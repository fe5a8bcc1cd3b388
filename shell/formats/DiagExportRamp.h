// Dialog 236 "Export ramp": the current unit of the ramp-segment export.
#pragma once

#include "platform/Dialog.h"

class DiagExportRamp : public platform::Dialog {
 public:
  static constexpr int kResourceId = 236;
  static constexpr int kAmpereId = 1470;
  static constexpr int kMicroAmpereId = 1471;
  static constexpr int kPicoAmpereId = 1472;

  DiagExportRamp();

  // 0 A, 1 µA, 2 pA.
  int unit = 0;

  // Checks the button of the unit (A for any other value).
  bool OnInitDialog() override;
  // The unit of the checked button; unchanged when none is checked.
  void OnOK() override;
};
