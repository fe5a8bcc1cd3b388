// The parameter dialogs of the capacity analyses. Each holds a copy of the
// settings record: the caller copies the live record in before DoModal and
// back after OK.
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

// Runs a dialog of this file on the live settings: they are copied in, and
// back only on OK. True on OK.
template <class SettingsDialog>
bool EditSettings(SettingsDialog& window, VudSettings& live) {
  window.settings = live;
  if (window.DoModal() != platform::IDOK) return false;
  live = window.settings;
  return true;
}

// Dialog 221: the sine-wave capacitance analysis (cycles skipped, offset
// phase, the amplifier's Rs-Cm compensation).
class DiagCapacityAnalysis : public platform::Dialog {
 public:
  static constexpr int kResourceId = 221;
  static constexpr int kSkipCyclesId = 1402;
  static constexpr int kOffsetPhiId = 1403;
  static constexpr int kCompRsId = 1404;
  static constexpr int kCompCmId = 1405;
  static constexpr int kCompensationId = 1406;

  DiagCapacityAnalysis();
  VudSettings settings;
  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 222: how Rs, Cm and Rm come from the step response.
class DiagGetRsCm : public platform::Dialog {
 public:
  static constexpr int kResourceId = 222;
  static constexpr int kTauAndIntegralId = 1407;
  static constexpr int kInitialValueAndIntegralId = 1408;
  static constexpr int kUnusedId = 1409;

  DiagGetRsCm();
  VudSettings settings;
  bool OnInitDialog() override;
  void OnOK() override;
};

// Dialog 223: the slow-component model's parameters A[0..6] with their
// fit flags, the result Ar (A[7], shown only), iterations, step size,
// automatic start values and the activation exponent.
class DiagAreaSlowComponent : public platform::Dialog {
 public:
  static constexpr int kResourceId = 223;
  static constexpr int kArId = 1410;
  static constexpr int kTauFastId = 1411;
  static constexpr int kTauSlowId = 1412;
  static constexpr int kIMaxId = 1413;
  static constexpr int kTauActId = 1414;
  static constexpr int kAActId = 1415;
  static constexpr int kCsId = 1416;
  static constexpr int kMaxIterId = 1424;
  static constexpr int kStepSizeId = 1425;
  static constexpr int kAutoInitId = 1426;
  static constexpr int kCfId = 1427;
  static constexpr int kExponentId = 1428;
  // Edit and "Fit?" check box of A[0] .. A[6], in parameter order.
  static constexpr int kValueIds[7] = {kIMaxId, kTauFastId, kTauSlowId, kCfId, kCsId, kTauActId, kAActId};
  static constexpr int kFitIds[7] = {1417, 1418, 1419, 1429, 1421, 1422, 1423};

  DiagAreaSlowComponent();
  VudSettings settings;
  void DoDataExchange(platform::DataExchange& dx) override;
};
