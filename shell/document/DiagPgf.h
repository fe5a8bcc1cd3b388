// Dialog 167 "Stim wave": the stimulus protocol of a series as a grid of
// eleven segment rows (V, DV, FV, T, DT, FT in volts, seconds and factors as
// stored) and the number of segments.
#pragma once

#include <array>

#include "core/recording/StimSegment.h"
#include "platform/Dialog.h"

class DiagPgf : public platform::Dialog {
 public:
  static constexpr int kResourceId = 167;
  static constexpr int kRows = 11;
  static constexpr int kCountId = 1162;
  static constexpr int kFirstGridId = 1096;
  // Columns of a row, in control order.
  enum Column { kV, kDV, kFV, kT, kDT, kFT, kColumns };
  static constexpr int ControlId(int row, int column) { return kFirstGridId + kColumns * row + column; }

  DiagPgf();

  // Limited on OK to 1 .. rowLimit.
  int numberOfSegments = 0;
  // 11, or the series' segment count when that is larger; set by the caller.
  int rowLimit = kRows;
  std::array<StimSegment, kRows> rows;

  void DoDataExchange(platform::DataExchange& dx) override;
};
