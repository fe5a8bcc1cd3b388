// Dialog 231 "Select Segments": which stimulus segments the segment-mean
// export averages, the part of each segment it takes and the
// series-resistance correction, on a copy of the settings record.
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class DiagSelectSegsForAverage : public platform::Dialog {
 public:
  static constexpr int kResourceId = 231;
  // Check boxes of segments 0..11 and 12..23.
  static constexpr int kFirstSegmentId = 1440;
  static constexpr int kSecondSegmentId = 1464;
  static constexpr int kSegmentBoxes = 24;
  static constexpr int kFromId = 1432;
  static constexpr int kToId = 1433;
  static constexpr int kCorrectForRsId = 1452;
  static constexpr int kUseFittedRsId = 1453;
  static constexpr int kSeriesResistanceId = 1230;
  static constexpr int kReversalPotentialId = 1232;

  DiagSelectSegsForAverage();

  VudSettings settings;
  // Segments of the series; only their check boxes are enabled.
  int segmentCount = 0;

  // The check box of segment i (0..23).
  static int SegmentId(int i) { return i < 12 ? kFirstSegmentId + i : kSecondSegmentId + i - 12; }

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
};
