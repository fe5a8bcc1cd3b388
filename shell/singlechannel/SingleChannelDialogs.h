// The dialogs of the amplitude histogram, its fits and the idealisation.
// Each works on its own copy of the settings record (and plain members)
// that the command fills before and takes back after OK.
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

// Dialog 171 "Construction of amplitude histogram". The entry edits are
// 1-based and checked against entryMin..entryMax.
class AmpHistoConstructDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 171;
  static constexpr int kFromId = 1001;
  static constexpr int kToId = 1002;
  static constexpr int kAllEntriesId = 1003;
  static constexpr int kGreenOnlyId = 1004;
  static constexpr int kAutoScaleId = 1005;
  static constexpr int kMinCurrentId = 1006;
  static constexpr int kMaxCurrentId = 1007;
  static constexpr int kBinWidthId = 1008;
  static constexpr int kLogScaleId = 1009;
  static constexpr int kJumpsId = 1010;
  static constexpr int kAbsoluteJumpsId = 1011;
  AmpHistoConstructDiag();
  VudSettings settings;
  double minCurrent = 0.0;
  double maxCurrent = 0.0;
  int allEntries = 0;
  int entryMin = 1;
  int entryMax = 1;
  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 161 "Amplitude Histogram": the Gaussian fit.
class AmpHistoDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 161;
  static constexpr int kComponentsId = 1001;
  static constexpr int kEquidistantId = 1002;
  static constexpr int kMaxIterId = 1003;
  static constexpr int kKeyboardId = 1004;
  static constexpr int kStepSizeId = 1005;
  static constexpr int kToArrayId = 1006;
  static constexpr int kAutomaticId = 1007;  // then "Use Last values", "Use array"
  static constexpr int kLogFitId = 1010;
  AmpHistoDiag();
  VudSettings settings;
  int logFit = 0;
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
};

// Dialog 162 "Help: Params for beta-function fit".
class DiagHellpBeta : public platform::Dialog {
 public:
  static constexpr int kResourceId = 162;
  DiagHellpBeta();
};

// Dialog 175 "Idealize" (threshold and burst idealisation).
class DiagIdealize : public platform::Dialog {
 public:
  static constexpr int kResourceId = 175;
  static constexpr int kMinPointsId = 1001;
  static constexpr int kFromId = 1002;
  static constexpr int kToId = 1003;
  static constexpr int kWholeTraceId = 1004;
  static constexpr int kGreenOnlyId = 1005;
  static constexpr int kHalfwayId = 1006;
  static constexpr int kUseSDId = 1007;
  static constexpr int kAllEntriesId = 1008;
  DiagIdealize();
  VudSettings settings;
  int from = 1;
  int to = 1;
  int allEntries = 0;
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
};

// Dialog 182 "Rough Idealization".
class DiagRoughIdealize : public platform::Dialog {
 public:
  static constexpr int kResourceId = 182;
  static constexpr int kFromId = 1001;
  static constexpr int kToId = 1002;
  static constexpr int kWholeTraceId = 1003;
  static constexpr int kGreenOnlyId = 1004;
  static constexpr int kAllEntriesId = 1005;
  static constexpr int kJumpId = 1006;
  DiagRoughIdealize();
  VudSettings settings;
  int from = 1;
  int to = 1;
  int allEntries = 0;
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
};

// Dialog 160 "Burst analysis": minimum dwell times in samples.
class DiagBurstTimes : public platform::Dialog {
 public:
  static constexpr int kResourceId = 160;
  static constexpr int kAllEventsId = 1001;
  static constexpr int kFirstLevelId = 1002;  // levels 0..4
  static constexpr int kShownLevels = 5;
  DiagBurstTimes();
  VudSettings settings;
  void DoDataExchange(platform::DataExchange& dx) override;
  void OnOK() override;
};
