/*
 * Lays out a form for a pH-gradient model and the recording's series, moves its values to and from
 * private copies, and commits them on OK. The constructor fills the copies, and the length of
 * take_ then tells the later methods how many rows have a series. DoDataExchange binds the fields
 * and check boxes to the copies, while the buffer relation buttons are handled apart, set in
 * OnInitDialog and read in OnOK. OnOK writes to the model and the series only after its checks
 * pass.
 */
#include "shell/models/DiagConstructpHGradients.h"

#include <algorithm>
#include <string>

#include "core/recording/Recording.h"
#include "models/ph/PhGradients.h"
#include "platform/MessageBoxes.h"

namespace {

// Three groups of seven rows keep the dialog within a screen's height.
constexpr int kRowsPerGroup = 7;

// Pointers to members let one loop bind a value and its fit flag in whichever model object it is
// given, here edited_.
struct ParameterRow {
  const char* label;
  double PhGradientModel::*value;
  std::int32_t PhGradientModel::*flag;
};

// A row's position sets its control ids: row 3, pK, gets 1616 for the value and 1617 for the box.
// At most ten rows fit, since an eleventh would get 1630, the id of the first relation button.
constexpr ParameterRow kParameters[] = {
    {"r0 (oocyte radius) (in m)", &PhGradientModel::r0, &PhGradientModel::fitR0},
    {"Offset distance (in m)", &PhGradientModel::offset, &PhGradientModel::fitOffset},
    {"D (buffer) (in m^2/s)", &PhGradientModel::diffusion, &PhGradientModel::fitDiffusion},
    {"pK (buffer)", &PhGradientModel::pK, &PhGradientModel::fitPK},
    {"Total conc. buffer (in M)", &PhGradientModel::totalBuffer, &PhGradientModel::fitTotalBuffer},
    {"beta", &PhGradientModel::beta, &PhGradientModel::fitBeta},
    {"I (in A)", &PhGradientModel::current, &PhGradientModel::fitCurrent},
};
constexpr int kParameterCount = static_cast<int>(std::size(kParameters));

// A series without text is named by its one-based number, so index 0 gives "Series 1".
std::string SeriesName(const Recording& recording, int s) {
  const std::string& text = recording.GetSeries(s).itemText.text;
  return text.empty() ? "Series " + std::to_string(s + 1) : text;
}

}  // namespace

DiagConstructpHGradients::DiagConstructpHGradients(PhGradientModel& model, Recording& recording, bool fitMode)
    : Dialog(kResourceId, "Construct pH Gradients"),
      target_(model),
      recording_(recording),
      fitMode_(fitMode),
      edited_(model) {
  // A recording with 25 series fills the 21 rows; its last four are neither shown nor changed.
  const int series = std::min(recording.GetSeriesCount(), kRows);
  for (int s = 0; s < series; ++s) {
    take_.push_back(recording.GetSeries(s).phTake);
    distance_.push_back(recording.GetSeries(s).phDistance);
  }
  // Each row: the series' name on its "Take" box, then its distance.
  for (int first = 0; first < kRows; first += kRowsPerGroup) {
    BeginGroup(first == 0 ? "Series to use" : "Series to use (continued)");
    for (int i = first; i < first + kRowsPerGroup; ++i) {
      AddCheck(TakeId(i), i < series ? "Take: " + SeriesName(recording, i) : "Take");
      AddEdit(DistanceId(i), "Distance from surface in \xC2\xB5m", 10);
    }
    EndGroup();
  }
  BeginGroup("Parameters to fit");
  for (int k = 0; k < kParameterCount; ++k) {
    AddEdit(ParameterId(k), kParameters[k].label, 12);
    AddCheck(FitId(k), "Fit");
  }
  EndGroup();
  BeginGroup("Fitting parameters");
  AddEdit(kMaxIter, "MaxIter", 8);
  AddEdit(kStepSize, "StepSize", 8);
  EndGroup();
  BeginGroup("Experimental parameters");
  AddEdit(kInitialPh, "Initial pH", 8);
  AddEdit(kCalibration, "Electrode Calibration (mV / pH)", 8);
  AddEdit(kSegmentFrom, "Analyze segment from %", 8);
  AddEdit(kSegmentTo, "to %", 8);
  EndGroup();
  BeginGroup("Simulation parameters");
  AddEdit(kRmax, "rmax (in m)", 10);
  AddEdit(kDr, "dr (in m)", 10);
  AddEdit(kDt, "dt (in s)", 10);
  EndGroup();
  BeginGroup("Buffer capacity");
  AddRadio(RelationId(0), "Calc T from pK, beta", true);
  AddRadio(RelationId(1), "Calc pK from beta, T", false);
  AddRadio(RelationId(2), "Calc beta from T, pK", false);
  AddRadio(RelationId(3), "", false);
  DisableInLayout(RelationId(3));
  EndGroup();
}

bool DiagConstructpHGradients::OnInitDialog() {
  const int series = static_cast<int>(take_.size());
  for (int i = 0; i < kRows; ++i) {
    const bool usable = i < series && !fitMode_;
    EnableControl(TakeId(i), usable);
    EnableControl(DistanceId(i), usable);
  }
  // A stored relation other than 1 or 2 selects the first button, so a stored 3 becomes 0 once OK
  // succeeds, unless the user picks another.
  const int relation = edited_.bufferRelation == 1 || edited_.bufferRelation == 2 ? edited_.bufferRelation : 0;
  CheckRadioButton(RelationId(0), RelationId(3), RelationId(relation));
  return Dialog::OnInitDialog();
}

void DiagConstructpHGradients::DoDataExchange(platform::DataExchange& dx) {
  // Rows without a series are bound to spare values.
  int spareTake = 0;
  double spareDistance = 0.0;
  // Covers all 21 rows, because rows without a series still have controls to exchange.
  for (int i = 0; i < kRows; ++i) {
    const bool row = i < static_cast<int>(take_.size());
    dx.Check(TakeId(i), row ? take_[static_cast<std::size_t>(i)] : spareTake);
    dx.Double(DistanceId(i), row ? distance_[static_cast<std::size_t>(i)] : spareDistance);
  }
  dx.Int(kMaxIter, edited_.maxIter);
  dx.Double(kStepSize, edited_.stepSize);
  dx.Double(kInitialPh, edited_.initialPh);
  dx.Double(kCalibration, edited_.calibration);
  dx.Double(kSegmentFrom, edited_.segmentFrom);
  dx.Double(kSegmentTo, edited_.segmentTo);
  dx.Double(kRmax, edited_.rmax);
  dx.Double(kDr, edited_.dr);
  dx.Double(kDt, edited_.dt);
  for (int k = 0; k < kParameterCount; ++k) {
    dx.Double(ParameterId(k), edited_.*kParameters[k].value);
    dx.Check(FitId(k), edited_.*kParameters[k].flag);
  }
}

void DiagConstructpHGradients::OnOK() {
  if (!UpdateData(true)) return;
  // Must come before the check below, which gets the chosen relation inside edited_. With none of
  // the three buttons checked, the earlier value stays.
  for (int k = 0; k < 3; ++k)
    if (IsDlgButtonChecked(RelationId(k))) edited_.bufferRelation = k;
  // The dialog stays open, and the model and the series as they were.
  if (const std::string problem = PhParameterProblem(edited_, true); !problem.empty()) {
    MessageBoxText(problem, "Sorry");
    return;
  }
  target_ = edited_;
  // Index s is both the row and the series number, because the constructor filled the copies from
  // series 0 without gaps.
  for (std::size_t s = 0; s < take_.size(); ++s) {
    Series& series = recording_.GetSeries(static_cast<int>(s));
    series.phTake = take_[s];
    series.phDistance = distance_[s];
  }
  EndDialog(platform::IDOK);
}
