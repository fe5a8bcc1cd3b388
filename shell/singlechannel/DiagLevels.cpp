/*
 * Builds a fixed grid of level rows and lets three dialogs use it with different controls.
 * SetLevels has to run before the dialog opens, because OnInitDialog only displays the texts and
 * row count stored there. The derived classes read back the shown rows alone, so entries of their
 * result arrays beyond shown_ keep their defaults.
 */
#include "shell/singlechannel/DiagLevels.h"

#include <algorithm>

#include "core/recording/DwellTimeRecord.h"
#include "core/util/NumberText.h"

DiagLevelRows::DiagLevelRows(int resourceId, const std::string& caption) : Dialog(resourceId, caption) {}

void DiagLevelRows::AddRows(bool editable, const std::string& checkLabel, const std::string& radioLabel) {
  checks_ = !checkLabel.empty();
  radios_ = !radioLabel.empty();
  for (int row = 0; row < kRows; ++row) {
    AddEdit(LevelId(row), "Level");
    if (!editable) ReadOnlyInLayout(LevelId(row));
    if (checks_) AddCheck(CheckId(row), checkLabel);
    if (radios_) AddRadio(RadioId(row), radioLabel, row == 0);
  }
}

void DiagLevelRows::SetLevels(const DwellTimeRecord& record) {
  // Bounds the count to the rows and the text array: 20 levels show the first 14, a negative count
  // shows none.
  shown_ = std::clamp<int>(record.levelCount, 0, kRows);
  for (int row = 0; row < shown_; ++row)
    texts_[static_cast<std::size_t>(row)] = ShortNumberText(record.levels[static_cast<std::size_t>(row)] * record.scale, 5);
}

bool DiagLevelRows::OnInitDialog() {
  for (int row = 0; row < kRows; ++row) {
    const bool shown = row < shown_;
    SetDlgItemText(LevelId(row), shown ? texts_[static_cast<std::size_t>(row)] : "");
    EnableControl(LevelId(row), shown);
    if (checks_) EnableControl(CheckId(row), shown);
    if (radios_) EnableControl(RadioId(row), shown);
  }
  // Row 0 is the preselected choice whenever the dialog opens.
  if (radios_) CheckRadioButton(RadioId(0), RadioId(kRows - 1), RadioId(0));
  return true;
}

int DiagLevelRows::CheckedRadio() {
  for (int row = 0; row < shown_; ++row)
    if (IsDlgButtonChecked(RadioId(row))) return row;
  // The caller cannot tell this fallback from a checked row 0.
  return 0;
}

DiagChangeLevels::DiagChangeLevels() : DiagLevelRows(kResourceId, "Change Levels") { AddRows(true, "", ""); }

void DiagChangeLevels::DoDataExchange(platform::DataExchange& dx) {
  // Nothing is loaded here, since OnInitDialog writes the texts itself.
  if (!dx.Saving()) return;
  for (int row = 0; row < shown_; ++row) {
    const auto r = static_cast<std::size_t>(row);
    // Compares text, not numbers: retyping the same value in another form, such as 1.50 for 1.5,
    // counts as an edit.
    edited[r] = GetDlgItemText(LevelId(row)) != texts_[r];
    dx.Double(LevelId(row), values[r]);
  }
}

DiagUniteLevels::DiagUniteLevels() : DiagLevelRows(kResourceId, "Unite Levels") {
  AddRows(false, "Unite?", "Use this for the united level");
}

void DiagUniteLevels::OnOK() {
  for (int row = 0; row < shown_; ++row) unite[static_cast<std::size_t>(row)] = IsDlgButtonChecked(CheckId(row));
  target = CheckedRadio();
  EndDialog(platform::IDOK);
}

DiagRemoveEventsNotConnectedWithBaseline::DiagRemoveEventsNotConnectedWithBaseline()
    : DiagLevelRows(kResourceId, "Remove events not connected with baseline") {
  AddRows(false, "", "This is the baseline");
}

void DiagRemoveEventsNotConnectedWithBaseline::OnOK() {
  baseline = CheckedRadio();
  EndDialog(platform::IDOK);
}
