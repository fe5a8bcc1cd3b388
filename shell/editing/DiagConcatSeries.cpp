/*
 * Ties the series check boxes to the flags in SeriesSelected, with CheckBoxId as the one place
 * that maps a series index to a control. The seriesCount must be set before the dialog opens,
 * because OnInitDialog enables boxes by it.
 */
#include "shell/editing/DiagConcatSeries.h"

#include <algorithm>
#include <string>

DiagConcatSeries::DiagConcatSeries() : Dialog(kResourceId, "Concatenate series'") {
  for (int i = 0; i < kBoxes; ++i) AddCheck(CheckBoxId(i), "Series " + std::to_string(i + 1));
  AddButton(kSelectAllId, "Select All");
  AddButton(kUnselectAllId, "Unselect All");
}

// The ids jump because 1464 and 1465 belong to the two buttons: index 12 gives 1474 + 12 - 10 =
// 1476.
int DiagConcatSeries::CheckBoxId(int series) {
  if (series >= 0 && series < 10) return 1454 + series;
  if (series >= 10 && series < kBoxes) return 1474 + series - 10;
  return 1454;
}

bool DiagConcatSeries::OnInitDialog() {
  // OnSelectAll loops up to this count, so it must not exceed the boxes: 60 becomes 50, -3 becomes
  // 0.
  seriesCount = std::clamp(seriesCount, 0, kBoxes);
  for (int i = 0; i < kBoxes; ++i) EnableControl(CheckBoxId(i), i < seriesCount);
  return Dialog::OnInitDialog();
}

void DiagConcatSeries::DoDataExchange(platform::DataExchange& dx) {
  for (int i = 0; i < kBoxes; ++i) dx.Check(CheckBoxId(i), settings.SeriesSelected[static_cast<std::size_t>(i)]);
}

void DiagConcatSeries::OnCommand(int id) {
  if (id == kSelectAllId) OnSelectAll();
  if (id == kUnselectAllId) OnUnselectAll();
}

void DiagConcatSeries::OnSelectAll() {
  for (int i = 0; i < seriesCount; ++i) CheckDlgButton(CheckBoxId(i), true);
}

void DiagConcatSeries::OnUnselectAll() {
  // Clears the disabled boxes too, whereas OnSelectAll stops at seriesCount.
  for (int i = 0; i < kBoxes; ++i) CheckDlgButton(CheckBoxId(i), false);
}
