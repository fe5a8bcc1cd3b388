/*
 * Lays out the filtered-fit dialog and moves its values between the controls and the `settings`
 * copy. Text, number and check fields go both ways through DoDataExchange, while the two radio
 * groups are set in OnInitDialog and read in OnOK. The opener has to fill `settings` and `history`
 * before the dialog runs, because OnInitDialog takes the function box and the radios from them.
 */
#include "shell/fitting/DiagFitFiltered.h"

#include "core/settings/SettingsRanges.h"

// The radio ids of a group must stay consecutive, since a stored code is the distance from the
// first id: Bessel is 1348 + 1 = 1349 and is stored as 1. The disabled buttons keep their places
// in that numbering.
DiagFitFiltered::DiagFitFiltered() : Dialog(kResourceId, "Fit Filtered with user defined function") {
  AddComboBox(kFunction, "user function", 60);
  AddEdit(kMaxIter, "MaxIter");
  AddEdit(kStepSize, "StepSize");
  BeginGroup("Filter");
  AddRadio(kFirstFilter, "Gauss", true);
  AddRadio(kFirstFilter + 1, "Bessel", false);
  AddRadio(kFirstFilter + 2, "RC", false);
  AddRadio(kFirstFilter + 3, "not implemented", false);
  AddRadio(kFirstFilter + 4, "not implemented", false);
  DisableInLayout(kFirstFilter + 3);
  DisableInLayout(kFirstFilter + 4);
  AddEdit(kOrder, "Order");
  AddEdit(kFrequency, "Frequency (=1/(2 pi RC))");
  EndGroup();
  AddCheck(kFitStart, "Fit t=0 (else just use blue cursor)");
  AddCheck(kMoveBlueCursor, "Move blue cursor to fitted value");
  BeginGroup("Function");
  AddRadio(kFirstFunction, "User Function", true);
  AddRadio(kFirstFunction + 1, "Rs, Cm, Rm", false);
  AddRadio(kFirstFunction + 2, "not implemented", false);
  AddRadio(kFirstFunction + 3, "not implemented", false);
  DisableInLayout(kFirstFunction + 2);
  DisableInLayout(kFirstFunction + 3);
  AddEdit(kRs, "Rs (MOHM)");
  AddCheck(kFitRs, "Fit");
  AddEdit(kCm, "Cm (pF)");
  AddCheck(kFitCm, "Fit");
  AddEdit(kRm, "Rm (MOHM)");
  AddCheck(kFitRm, "Fit");
  AddEdit(kDeltaV, "Delta V (mV)");
  ReadOnlyInLayout(kDeltaV);
  AddEdit(kELeak, "ELeak (mV)");
  AddCheck(kFitELeak, "Fit");
  EndGroup();
}

bool DiagFitFiltered::OnInitDialog() {
  SetDlgItemText(kFunction, settings.UserFunction);
  State(kFunction).items = history;
  // A code outside 0 to 4 passes 0, which is the id of no button in the group.
  const int filter = settings.FilteredFitFilterType;
  CheckRadioButton(kFirstFilter, kFirstFilter + kFilterCount - 1,
                   filter >= 0 && filter < kFilterCount ? kFirstFilter + filter : 0);
  // Only codes 0 and 1 have a working button, so 2 and 3 are treated like any unknown code.
  const int function = settings.FilteredFitFunction;
  CheckRadioButton(kFirstFunction, kFirstFunction + kFunctionCount - 1,
                   function == 0 || function == 1 ? kFirstFunction + function : 0);
  return Dialog::OnInitDialog();
}

// A radio group with nothing checked leaves its stored code as it was, because each assignment
// depends on a checked button.
void DiagFitFiltered::OnOK() {
  settings.UserFunction = GetDlgItemText(kFunction);
  for (int i = 0; i < kFilterCount; ++i)
    if (IsDlgButtonChecked(kFirstFilter + i)) settings.FilteredFitFilterType = i;
  if (IsDlgButtonChecked(kFirstFunction)) settings.FilteredFitFunction = 0;
  if (IsDlgButtonChecked(kFirstFunction + 1)) settings.FilteredFitFunction = 1;
  Dialog::OnOK();
}

void DiagFitFiltered::DoDataExchange(platform::DataExchange& dx) {
  dx.Text(kFunction, settings.UserFunction);
  dx.Int(kMaxIter, settings.MaxIter);
  dx.Double(kStepSize, settings.StepSize);
  // The order is the one field here exchanged with a permitted range, which comes from the shared
  // settings limits.
  dx.Int(kOrder, settings.FilterOrder, settings_range::kFilterOrder.min, settings_range::kFilterOrder.max);
  dx.Double(kFrequency, settings.RCFilterFrequency);
  dx.Check(kFitStart, settings.FitTimeZero);
  dx.Check(kMoveBlueCursor, settings.MoveBlueCursor);
  dx.Double(kRs, settings.FilteredFitRs);
  dx.Check(kFitRs, settings.FitRs);
  dx.Double(kCm, settings.FilteredFitCm);
  dx.Check(kFitCm, settings.FitCm);
  dx.Double(kRm, settings.FilteredFitRm);
  dx.Check(kFitRm, settings.FitRm);
  // Computed by the command; the field only shows it.
  if (!dx.Saving()) dx.Double(kDeltaV, settings.FilteredFitDeltaV);
  dx.Double(kELeak, settings.FilteredFitELeak);
  dx.Check(kFitELeak, settings.FitELeak);
}
