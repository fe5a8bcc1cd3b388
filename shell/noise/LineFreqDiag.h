// Dialog "Line freq.": the parameters of the automatic line-frequency
// removals (start values, iterations, rounds, step size, the range, the
// additional application and the support points), on a copy of the
// settings record plus the range of this run.
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class LineFreqDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 213;
  static constexpr int kAmplitudeId = 1001;
  static constexpr int kIterationsId = 1002;
  static constexpr int kPhaseId = 1003;
  static constexpr int kFrequencyId = 1004;
  static constexpr int kFitFrequencyId = 1005;
  static constexpr int kRoundsId = 1006;
  static constexpr int kStepSizeId = 1007;
  static constexpr int kFromId = 1008;
  static constexpr int kToId = 1009;
  static constexpr int kUseAllId = 1010;
  static constexpr int kApplyFromId = 1011;
  static constexpr int kApplyAlsoId = 1012;
  static constexpr int kWholeFileId = 1013;
  static constexpr int kSupportPointsId = 1014;

  LineFreqDiag();
  VudSettings settings;
  // 1-based entry numbers.
  int from = 1;
  int to = 1;
  int useAllEntries = 0;

  void DoDataExchange(platform::DataExchange& dx) override;
};
