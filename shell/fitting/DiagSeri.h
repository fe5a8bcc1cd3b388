// Dialog 138, the series-fit settings: the model, the per-entry value to
// fit, the x values, the polynomial size, the simplex iterations and step,
// the user function (with the history of user functions to pick from), the
// series resistance and the markers of the page, and a few settings of
// other analyses (histogram bin widths, minimum dwell time, starting
// probabilities of the kinetic model). It edits its own settings copy.
#pragma once

#include <array>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class CMainFrame;

class DiagSeri : public platform::Dialog {
 public:
  static constexpr int kResourceId = 138;
  static constexpr int kBoltzmannId = 1039;
  static constexpr int kPolynomialId = 1040;
  static constexpr int kUserDefinedId = 1041;
  static constexpr int kCoeffIndexId = 1401;
  static constexpr int kInvertYId = 1020;
  static constexpr int kVoltsId = 1434;
  static constexpr int kTimeId = 1435;
  static constexpr int kExternalId = 1436;
  static constexpr int kEditXTableId = 1387;
  static constexpr int kFromEntryId = 1003;
  static constexpr int kToEntryId = 1008;
  static constexpr int kPolyComponentsId = 1002;
  static constexpr int kMaxIterId = 1004;
  static constexpr int kStepSizeId = 1006;
  static constexpr int kUserFunctionId = 1221;
  static constexpr int kEditVariablesId = 1386;
  static constexpr int kUseVariablesId = 1021;
  static constexpr int kAllowKeysId = 1022;
  static constexpr int kAmpBinWidthId = 1005;
  static constexpr int kDwellBinWidthId = 1007;
  static constexpr int kMinDwellTimeId = 1009;
  static constexpr int kTakeRsId = 1023;
  static constexpr int kRsId = 1345;
  static constexpr int kUseMarkovId = 1025;
  static constexpr int kVoltageProtocolId = 1431;
  static constexpr int kParameterArrayId = 1432;
  static constexpr int kStateEquationsId = 1433;
  static constexpr int kSymbolSizeId = 1010;
  static constexpr int kFillSymbolsId = 1024;
  // The user-function box takes at most this many characters.
  static constexpr std::size_t kMaxFunctionLength = 1999;

  // The button of each y choice 0..16; 0 for choice 6, which has none.
  static constexpr std::array<int, 17> kYValueIds{1071, 1072, 1073, 1074, 1075, 1076, 0,    1078, 1079,
                                                  1080, 1081, 1082, 1083, 1084, 1085, 1086, 1163};

  explicit DiagSeri(CMainFrame& mainFrame);

  VudSettings settings;

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCommand(int id) override;

 private:
  void CheckRadios();
  void ReadRadios();

  CMainFrame& mainFrame_;
};

// Settings / Series Fit Settings: the dialog on a copy of the live
// settings; OK makes it live, pushes the undo ring and remembers the user
// function. True on OK.
bool RunSeriesFitSettings(CMainFrame& mainFrame);
