// Dialog 232 "Concatenate series'": one check box per series 1..50 (those
// the recording has are enabled) bound to SeriesSelected of its settings
// copy, with "Select All" and "Unselect All".
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class DiagConcatSeries : public platform::Dialog {
 public:
  static constexpr int kResourceId = 232;
  static constexpr int kBoxes = 50;
  static constexpr int kSelectAllId = 1464;
  static constexpr int kUnselectAllId = 1465;

  DiagConcatSeries();

  VudSettings settings;
  int seriesCount = 0;

  // The check box of series index 0..49 (1454..1463, then 1474..1513); 1454
  // for any other index.
  static int CheckBoxId(int series);

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
  void OnCommand(int id) override;
  void OnSelectAll();
  void OnUnselectAll();
};
