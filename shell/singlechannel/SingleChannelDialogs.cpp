/*
 * Holds the dialogs for building and fitting the amplitude histogram, idealising traces and
 * setting burst times, plus a help text. Each editing dialog works on its own members:
 * DoDataExchange ties fields and check boxes to them, while radio buttons are set in OnInitDialog
 * and read in OnOK. The callers therefore fill the members before opening a dialog and take the
 * results from them afterwards.
 */
#include "shell/singlechannel/SingleChannelDialogs.h"

#include <algorithm>
#include <string>

#include "core/settings/SettingsRanges.h"

AmpHistoConstructDiag::AmpHistoConstructDiag() : Dialog(kResourceId, "Construction of amplitude histogram") {
  AddEdit(kFromId, "from entry", 8);
  AddEdit(kToId, "to entry", 8);
  AddCheck(kAllEntriesId, "All entries of series");
  AddCheck(kGreenOnlyId, "only data between green cursors");
  AddCheck(kAutoScaleId, "Auto scale");
  AddEdit(kMinCurrentId, "min current", 12);
  AddEdit(kMaxCurrentId, "max current", 12);
  AddEdit(kBinWidthId, "Bin width in pA", 12);
  AddCheck(kLogScaleId, "Plot on log scale");
  BeginGroup("Jump histogram from idealized trace");
  AddCheck(kJumpsId, "Idealize jumps of idealized trace (else: regular ampl. histogram)");
  AddCheck(kAbsoluteJumpsId, "absolute jump values (else plain values)");
  EndGroup();
}

void AmpHistoConstructDiag::DoDataExchange(platform::DataExchange& dx) {
  // Both entry numbers share the bounds entryMin and entryMax, which are members and must be set
  // before the exchange runs.
  dx.Int(kFromId, settings.FirstRecord, entryMin, entryMax);
  dx.Int(kToId, settings.LastRecord, entryMin, entryMax);
  dx.Check(kAllEntriesId, allEntries);
  dx.Check(kGreenOnlyId, settings.AmpHistoGreenOnly);
  dx.Check(kAutoScaleId, settings.AmpHistoAutoScale);
  // The current limits are members of the dialog, unlike the bin width next to them, which belongs
  // to the settings.
  dx.Double(kMinCurrentId, minCurrent);
  dx.Double(kMaxCurrentId, maxCurrent);
  dx.Double(kBinWidthId, settings.AmpHistoBinWidth);
  dx.Check(kLogScaleId, settings.AmpHistoLogScale);
  dx.Check(kJumpsId, settings.IdealizeJumps);
  dx.Check(kAbsoluteJumpsId, settings.AbsoluteJumpValues);
}

AmpHistoDiag::AmpHistoDiag() : Dialog(kResourceId, "Amplitude Histogram") {
  AddEdit(kComponentsId, "N Gauss", 6);
  AddCheck(kEquidistantId, "Equidistant means");
  AddEdit(kMaxIterId, "MaxIter", 8);
  AddCheck(kKeyboardId, "Allow Keyboard Input in fit");
  AddEdit(kStepSizeId, "StepSize", 10);
  AddCheck(kToArrayId, "put Gauss params in array after fit");
  BeginGroup("Start params:");
  AddRadio(kAutomaticId, "Automatic re-calculation", true);
  AddRadio(kAutomaticId + 1, "Use Last values", false);
  AddRadio(kAutomaticId + 2, "Use array", false);
  EndGroup();
  AddCheck(kLogFitId, "Log fit");
}

void AmpHistoDiag::DoDataExchange(platform::DataExchange& dx) {
  // The component count is the one field here with limits, taken from the shared settings ranges
  // so that dialog and settings agree on them.
  dx.Int(kComponentsId, settings.NumberOfComponents, settings_range::kNumberOfComponents.min,
         settings_range::kNumberOfComponents.max);
  dx.Check(kEquidistantId, settings.EquidistantMeans);
  dx.Int(kMaxIterId, settings.MaxIter);
  dx.Check(kKeyboardId, settings.AllowKeyboardInput);
  dx.Double(kStepSizeId, settings.StepSize);
  dx.Check(kToArrayId, settings.GaussParamsToArray);
  dx.Check(kLogFitId, logFit);
}

bool AmpHistoDiag::OnInitDialog() {
  Dialog::OnInitDialog();
  // A stored mode outside 0 to 2 selects the first button: 2 checks "Use array", 3 or -1 checks
  // "Automatic re-calculation".
  const int mode = settings.GaussStartMode >= 0 && settings.GaussStartMode <= 2 ? settings.GaussStartMode : 0;
  CheckRadioButton(kAutomaticId, kAutomaticId + 2, kAutomaticId + mode);
  return true;
}

// If no button is checked, the start mode keeps its former value.
void AmpHistoDiag::OnOK() {
  // Read in order, so that the last checked button wins.
  for (int mode = 0; mode < 3; ++mode)
    if (IsDlgButtonChecked(kAutomaticId + mode)) settings.GaussStartMode = mode;
  Dialog::OnOK();
}

DiagHellpBeta::DiagHellpBeta() : Dialog(kResourceId, "Help: Params for beta-function fit") {
  // These lines all take id 0, as nothing here addresses them later.
  AddStatic(0, "Parameters of the beta function fit:");
  AddStatic(0, "a[0]: a (dimensionless)");
  AddStatic(0, "a[1]: b (dimensionless)");
  AddStatic(0, "a[2]: Amplitude of distribution");
  AddStatic(0, "a[3]: sigma of baseline (in pA)");
  AddStatic(0, "a[4]: i open (pA)");
  AddStatic(0, "a[5]: i closed (baseline) (pA)");
}

namespace {

// The "Range" pair of the idealisation dialogs.
void AddRangeGroup(platform::Dialog& d, int wholeId, int greenId) {
  d.BeginGroup("Range");
  d.AddRadio(wholeId, "whole trace", true);
  d.AddRadio(greenId, "only between green cursors", false);
  d.EndGroup();
}

}  // namespace

DiagIdealize::DiagIdealize() : Dialog(kResourceId, "Idealize") {
  AddEdit(kMinPointsId, "min number of sample points for a dwell", 8);
  AddEdit(kFromId, "from", 8);
  AddEdit(kToId, "to", 8);
  AddRangeGroup(*this, kWholeTraceId, kGreenOnlyId);
  BeginGroup("Method");
  AddRadio(kHalfwayId, "simple 50% threshold criterion", true);
  AddRadio(kUseSDId, "use SD from gaussian to estimate state-probability", false);
  EndGroup();
  AddCheck(kAllEntriesId, "All entries of series");
}

void DiagIdealize::DoDataExchange(platform::DataExchange& dx) {
  // This is the same setting that DiagBurstTimes edits as the minimum time for all events, counted
  // in sample points.
  dx.Int(kMinPointsId, settings.MinEventTime);
  dx.Int(kFromId, from);
  dx.Int(kToId, to);
  dx.Check(kAllEntriesId, allEntries);
}

bool DiagIdealize::OnInitDialog() {
  Dialog::OnInitDialog();
  // The ids are passed as the first and last of the group, so the whole-trace id must stay the
  // lower one.
  CheckRadioButton(kWholeTraceId, kGreenOnlyId, settings.IdealizeGreenOnly ? kGreenOnlyId : kWholeTraceId);
  CheckRadioButton(kHalfwayId, kUseSDId, settings.UseSDForIdealize ? kUseSDId : kHalfwayId);
  return true;
}

void DiagIdealize::OnOK() {
  // Each pair is stored as one flag, so only its second button is asked; the first one is implied
  // by 0.
  settings.IdealizeGreenOnly = IsDlgButtonChecked(kGreenOnlyId) ? 1 : 0;
  settings.UseSDForIdealize = IsDlgButtonChecked(kUseSDId) ? 1 : 0;
  Dialog::OnOK();
}

DiagRoughIdealize::DiagRoughIdealize() : Dialog(kResourceId, "Rough Idealization") {
  AddEdit(kFromId, "from", 8);
  AddEdit(kToId, "to", 8);
  AddRangeGroup(*this, kWholeTraceId, kGreenOnlyId);
  AddCheck(kAllEntriesId, "All entries of series");
  AddEdit(kJumpId, "min jump size (pA)", 10);
}

void DiagRoughIdealize::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kFromId, from);
  dx.Int(kToId, to);
  dx.Check(kAllEntriesId, allEntries);
  // The jump threshold is stored in the settings, whereas the entry range and the all-entries flag
  // live only in the dialog.
  dx.Double(kJumpId, settings.MinJumpSize);
}

bool DiagRoughIdealize::OnInitDialog() {
  Dialog::OnInitDialog();
  CheckRadioButton(kWholeTraceId, kGreenOnlyId, settings.IdealizeGreenOnly ? kGreenOnlyId : kWholeTraceId);
  return true;
}

void DiagRoughIdealize::OnOK() {
  // Writes the same flag as DiagIdealize, so with shared settings a range chosen in one dialog is
  // preselected in the other.
  settings.IdealizeGreenOnly = IsDlgButtonChecked(kGreenOnlyId) ? 1 : 0;
  Dialog::OnOK();
}

DiagBurstTimes::DiagBurstTimes() : Dialog(kResourceId, "Burst analysis") {
  AddEdit(kAllEventsId, "Min time for all events (in sample times!)", 8);
  AddEdit(kFirstLevelId, "Min time for level 0 (most negative current)", 8);
  // Level k uses the id kFirstLevelId + k, so kShownLevels consecutive ids must stay free. Level 0
  // is added separately for its longer label.
  for (int k = 1; k < kShownLevels; ++k) AddEdit(kFirstLevelId + k, "Min time for level " + std::to_string(k), 8);
}

void DiagBurstTimes::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kAllEventsId, settings.MinEventTime);
  for (int k = 0; k < kShownLevels; ++k) dx.Int(kFirstLevelId + k, settings.MinLevelTime[static_cast<std::size_t>(k)]);
}

void DiagBurstTimes::OnOK() {
  // The fields must be read first, as the limits below work on the new values; a failed read
  // leaves the dialog open.
  if (!UpdateData(true)) return;
  settings.MinEventTime = std::max(settings.MinEventTime, 1);
  // No level may have a shorter minimum than the one for all events, which is itself at least 1.
  // With 5 for all events, level times 3, 0 and 8 become 5, 5 and 8. The loop covers the whole
  // array, not just the levels shown.
  for (int& t : settings.MinLevelTime) t = std::max(t, settings.MinEventTime);
  EndDialog(platform::IDOK);
}
