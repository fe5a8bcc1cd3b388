// Dialog 206 "Construct pH Gradients": the series to take with their
// electrode distances, and every parameter of a pH-gradient model. In fit
// mode the series rows are disabled. The dialog edits copies; OK (with
// every field valid) writes them into the model and the series, Cancel
// changes nothing.
#pragma once

#include <vector>

#include "core/recording/PhGradientModel.h"
#include "platform/Dialog.h"

class Recording;

class DiagConstructpHGradients : public platform::Dialog {
 public:
  static constexpr int kResourceId = 206;
  static constexpr int kRows = 21;
  // Row i: the "Take" box (captioned with the series' name) and the
  // distance field.
  static constexpr int TakeId(int row) { return 1530 + row; }
  static constexpr int DistanceId(int row) { return 1560 + row; }
  static constexpr int kMaxIter = 1600;
  static constexpr int kStepSize = 1601;
  static constexpr int kInitialPh = 1602;
  static constexpr int kCalibration = 1603;
  static constexpr int kSegmentFrom = 1604;
  static constexpr int kSegmentTo = 1605;
  static constexpr int kRmax = 1606;
  static constexpr int kDr = 1607;
  static constexpr int kDt = 1608;
  // The seven fitted parameters: value field ParameterId(k), box FitId(k),
  // in the order r0, offset, D, pK, total buffer, beta, I.
  static constexpr int ParameterId(int k) { return 1610 + 2 * k; }
  static constexpr int FitId(int k) { return 1611 + 2 * k; }
  // "Calc T from pK, beta", "Calc pK from beta, T", "Calc beta from T, pK"
  // and a fourth, disabled choice.
  static constexpr int RelationId(int k) { return 1630 + k; }

  DiagConstructpHGradients(PhGradientModel& model, Recording& recording, bool fitMode);

  bool OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(platform::DataExchange& dx) override;

 private:
  PhGradientModel& target_;
  Recording& recording_;
  bool fitMode_;
  PhGradientModel edited_;
  std::vector<int> take_;
  std::vector<double> distance_;
};
