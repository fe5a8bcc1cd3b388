// Dialog 196 "Series resistance correction": the resistance, holding
// voltage and reversal potential of the correction of series-fit points,
// and whether each entry's fitted resistance is taken where there is one.
#pragma once

#include "platform/Dialog.h"

// Disables the dialog's control with that id.
void DisableDialogItem(platform::Dialog& dialog, int id);

class DiagSeriesResist : public platform::Dialog {
 public:
  static constexpr int kResourceId = 196;
  static constexpr int kResistanceId = 1230;
  static constexpr int kVoltageId = 1231;
  static constexpr int kReversalId = 1232;
  static constexpr int kUseFittedRsId = 1439;

  DiagSeriesResist();

  bool enableVoltage = true;
  bool enableReversal = true;
  double resistance = 0.0;  // ohm
  double voltage = 0.0;     // mV
  double reversal = 0.0;    // mV
  int useFittedRs = 0;

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
};
