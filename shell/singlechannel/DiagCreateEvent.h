// Dialog 203 "Create Event": the duration of the new event and its level,
// chosen among the levels of the idealised trace (shown in pA).
#pragma once

#include <string>
#include <vector>

#include "platform/Dialog.h"

class DiagCreateEvent : public platform::Dialog {
 public:
  static constexpr int kResourceId = 203;
  static constexpr int kDurationId = 1401;
  // The levels as a drop-down list, sorted; its text is the chosen line.
  static constexpr int kLevelsId = 1402;

  // The levels in pA, in the order of the trace.
  explicit DiagCreateEvent(std::vector<double> levels);

  double duration = 0.0;  // ms
  // The line offered first (a level index), -1 for none.
  int proposed = -1;
  // The level of the chosen line, nearest to its number; -1 when no line was chosen.
  int chosen = -1;

  // "-1.234568 pA": a level as its line shows it.
  static std::string LevelLine(double pA);

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<double> levels_;
};
