/*
 * Offers the trace's levels as sorted text lines and turns the line left in the field back into a
 * level index on OK. The number is parsed from the text and matched to the nearest level, so the
 * rounding in LevelLine does no harm.
 */
#include "shell/singlechannel/DiagCreateEvent.h"

#include <algorithm>

#include "core/util/NumberText.h"
#include "singlechannel/PickEditing.h"

DiagCreateEvent::DiagCreateEvent(std::vector<double> levels)
    : Dialog(kResourceId, "Create Event"), levels_(std::move(levels)) {
  AddEdit(kDurationId, "Duration (ms)");
  AddComboBox(kLevelsId, "Level");
}

std::string DiagCreateEvent::LevelLine(double pA) { return ShortNumberText(pA, 7) + " pA"; }

void DiagCreateEvent::DoDataExchange(platform::DataExchange& dx) { dx.Double(kDurationId, duration); }

bool DiagCreateEvent::OnInitDialog() {
  std::vector<double> sorted = levels_;
  std::sort(sorted.begin(), sorted.end());
  State(kLevelsId).items.clear();
  for (double v : sorted) AddComboString(kLevelsId, LevelLine(v));
  // The index counts in trace order, not list order: with levels 0, -2, -1 and proposed 1, the -2
  // line is offered, though it is listed first.
  State(kLevelsId).text = proposed >= 0 && proposed < static_cast<int>(levels_.size())
                  ? LevelLine(levels_[static_cast<std::size_t>(proposed)])
                  : "";
  return Dialog::OnInitDialog();
}

void DiagCreateEvent::OnOK() {
  if (!UpdateData(true)) return;
  double value = 0.0;
  std::size_t end = 0;
  // No line chosen (no number in the field): no level.
  chosen = ParseNumberPrefix(GetDlgItemText(kLevelsId), value, end) ? NearestLevelIndex(levels_, value) : -1;
  EndDialog(platform::IDOK);
}
