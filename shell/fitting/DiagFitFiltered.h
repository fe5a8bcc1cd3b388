// Dialog 209 "Fit Filtered with user defined function": what the filtered
// user-function fit needs of a settings copy: the function (typed, or
// picked from the history of earlier user functions), the simplex's
// iterations and step, the filter (Gauss, Bessel or RC with its order and
// frequency), whether the start of the response is fitted and the blue
// cursor moved to it, and the choice between the user function and the
// built-in Rs, Cm, Rm response with its parameters. The opener copies the
// live record into `settings` and the history into `history`, and takes
// the record back on OK.
#pragma once

#include <string>
#include <vector>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class DiagFitFiltered : public platform::Dialog {
 public:
  static constexpr int kResourceId = 209;
  static constexpr int kFunction = 1221;
  static constexpr int kMaxIter = 1004;
  static constexpr int kStepSize = 1006;
  // Radios "Gauss", "Bessel", "RC" and two disabled "not implemented".
  static constexpr int kFirstFilter = 1348;
  static constexpr int kFilterCount = 5;
  static constexpr int kOrder = 1353;
  static constexpr int kFrequency = 1354;
  static constexpr int kFitStart = 1355;
  static constexpr int kMoveBlueCursor = 1356;
  // Radios "User Function", "Rs, Cm, Rm" and two disabled ones.
  static constexpr int kFirstFunction = 1375;
  static constexpr int kFunctionCount = 4;
  static constexpr int kRs = 1379, kFitRs = 1380;
  static constexpr int kCm = 1381, kFitCm = 1382;
  static constexpr int kRm = 1383, kFitRm = 1384;
  static constexpr int kDeltaV = 1385;
  static constexpr int kELeak = 1386, kFitELeak = 1387;

  DiagFitFiltered();

  VudSettings settings;
  // Earlier user functions, oldest first: the function box's list.
  std::vector<std::string> history;

  bool OnInitDialog() override;
  void OnOK() override;
  void DoDataExchange(platform::DataExchange& dx) override;
};
