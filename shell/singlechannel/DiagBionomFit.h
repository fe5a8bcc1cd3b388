// Dialog 180 "Binomial Fit": the model, its parameters and fit flags (in a
// copy of the settings), the simplex limits, and the data box with one line
// "x   data   fit" per point, read into the series' binomial record on OK.
#pragma once

#include <string>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class AmpHistoRecord;
class BinomialRecord;

class DiagBionomFit : public platform::Dialog {
 public:
  static constexpr int kResourceId = 180;
  static constexpr int kModel0Id = 1301;  // .. 1303, models 0 to 2
  static constexpr int kIterationsId = 1310;
  static constexpr int kStepSizeId = 1311;
  static constexpr int kNId = 1312;
  static constexpr int kFitNId = 1313;
  static constexpr int kPId = 1314;
  static constexpr int kFitPId = 1315;
  static constexpr int kP2Id = 1316;
  static constexpr int kFitP2Id = 1317;
  static constexpr int kN2Id = 1318;
  static constexpr int kFitN2Id = 1319;
  static constexpr int kCopyFromHistogramId = 1320;
  static constexpr int kDataId = 9999;

  DiagBionomFit(AmpHistoRecord& histogram, BinomialRecord& binomial);

  VudSettings settings;
  // Said when the areas are copied from the histogram: why they may not be
  // the levels' shares (its fit did not converge, or it was not fitted);
  // empty when its fit converged.
  std::string histogramNote;

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(int id) override;

 private:
  void CopyFromHistogram();
  void FillDataBox();

  AmpHistoRecord& histogram_;
  BinomialRecord& binomial_;
};
