// The dialogs of level editing: 14 rows, of which the first levelCount show
// one level of the dwell-time record each (in A); the other rows' controls
// are disabled. "Change Levels" edits the values, "Unite Levels" chooses the
// levels to unite and the one they become, "Remove events not connected
// with baseline" chooses the baseline.
#pragma once

#include <array>
#include <string>

#include "platform/Dialog.h"

class DwellTimeRecord;

class DiagLevelRows : public platform::Dialog {
 public:
  static constexpr int kRows = 14;
  static constexpr int LevelId(int row) { return 1200 + row; }
  static constexpr int CheckId(int row) { return 1220 + row; }
  static constexpr int RadioId(int row) { return 1240 + row; }

  // The record's levels as the rows show them, level x scale with 5 significant digits.
  void SetLevels(const DwellTimeRecord& record);
  int ShownRows() const { return shown_; }
  // The first checked radio button of the shown rows, 0 when none.
  int CheckedRadio();

 protected:
  DiagLevelRows(int resourceId, const std::string& caption);
  // One row per level: its value field (editable or not), then the row's other controls.
  void AddRows(bool editable, const std::string& checkLabel, const std::string& radioLabel);
  bool OnInitDialog() override;

  std::array<std::string, kRows> texts_;
  int shown_ = 0;
  bool checks_ = false;
  bool radios_ = false;
};

// Dialog 214 "Change Levels": the new values, in A.
class DiagChangeLevels : public DiagLevelRows {
 public:
  static constexpr int kResourceId = 214;
  DiagChangeLevels();
  std::array<double, kRows> values{};
  // The rows whose text the user changed; the others keep their exact level,
  // which the 5 digits shown would round.
  std::array<bool, kRows> edited{};
  // Reads the shown rows back (a text that is no number keeps the dialog open).
  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 213 "Unite Levels".
class DiagUniteLevels : public DiagLevelRows {
 public:
  static constexpr int kResourceId = 213;
  DiagUniteLevels();
  std::array<bool, kRows> unite{};
  int target = 0;
  void OnOK() override;
};

// Dialog 218 "Remove events not connected with baseline".
class DiagRemoveEventsNotConnectedWithBaseline : public DiagLevelRows {
 public:
  static constexpr int kResourceId = 218;
  DiagRemoveEventsNotConnectedWithBaseline();
  int baseline = 0;
  void OnOK() override;
};
