// Dialog 159 "Dwell time histograms": the exponentials of the dwell-time fit
// (start values, fit flags, the tie of tau2 to tau1) and the dwell-time
// settings, edited in copies of the pane's parameter set and of the settings.
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"
#include "singlechannel/DwellTimeFit.h"

class DiagDwellTimes : public platform::Dialog {
 public:
  static constexpr int kResourceId = 159;
  static constexpr int kExpCountId = 1101;
  // Per exponential i (0..3): tau, its Fit box, amplitude, its Fit box.
  static constexpr int TauId(int i) { return 1110 + 4 * i; }
  static constexpr int TauFitId(int i) { return 1111 + 4 * i; }
  static constexpr int AmplitudeId(int i) { return 1112 + 4 * i; }
  static constexpr int AmplitudeFitId(int i) { return 1113 + 4 * i; }
  // tau2's three radio buttons: "Fit", "=f*tau1", "fix".
  static constexpr int kTau2FitId = 1130;
  static constexpr int kTau2LinkId = 1131;
  static constexpr int kTau2FixId = 1132;
  static constexpr int kFactorId = 1133;
  static constexpr int kLogScaleId = 1140;
  static constexpr int kMinLogValueId = 1141;
  static constexpr int kBinWidthId = 1142;
  static constexpr int kMinDwellId = 1143;
  static constexpr int kIterationsId = 1144;
  static constexpr int kStepSizeId = 1145;

  DiagDwellTimes();

  DwellTimeFitParams params;
  VudSettings settings;

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
};
