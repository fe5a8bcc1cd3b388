// Dialog 199 "Hidden Markov Idealization" (in fit mode "Hidden Markov
// Fit"): the entries, the range within each trace, the voltage of the
// model, concatenation, and the simplex's iterations per cycle and step.
#pragma once

#include "platform/Dialog.h"

class HMIdealizeDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 199;
  static constexpr int kFrom = 1990;
  static constexpr int kTo = 1991;
  static constexpr int kWholeTrace = 1992;
  static constexpr int kBetweenGreenCursors = 1993;
  static constexpr int kAllEntries = 1994;
  static constexpr int kVoltage = 1995;
  static constexpr int kConcatenate = 1996;
  static constexpr int kMaxIterations = 1997;
  static constexpr int kStepSize = 1998;

  HMIdealizeDiag();

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;

  int first = 0;  // 1-based
  int last = 0;
  bool allEntries = false;
  double voltage = 0.0;  // mV
  bool concatenate = false;
  int maxIterations = 0;
  double stepSize = 0.0;
  bool betweenCursors = false;
  bool idealizeMode = true;
};
