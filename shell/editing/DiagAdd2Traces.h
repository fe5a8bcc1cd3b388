// Dialog 156: two 1-based entry numbers (each 1 .. entryCount) and how the
// second is added to the first: times the multiplier or (auto scale) times
// 1, over the whole trace or only between the green cursors of trace 2. The
// switches live in a copy of the settings; the caption is the title member.
#pragma once

#include <string>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class DiagAdd2Traces : public platform::Dialog {
 public:
  static constexpr int kResourceId = 156;
  static constexpr int kTrace1Id = 1056;
  static constexpr int kTrace2Id = 1057;
  static constexpr int kMultiplierId = 1058;
  static constexpr int kAutoScaleId = 1059;
  static constexpr int kUseMultiplierId = 1060;
  static constexpr int kAddendId = 1061;
  static constexpr int kGreenPartOnlyId = 1062;

  DiagAdd2Traces();

  VudSettings settings;
  int trace1 = 1;
  int trace2 = 1;
  int entryCount = 1;
  std::string title = "Leak subtraction: series..series";

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
  void OnOK() override;
};
