/*
 * Lays out the leak subtraction dialogs and carries values between their controls and their public
 * members. Each constructor adds the controls; the caller then fills the members, runs DoModal and
 * uses the members only after OK. Edit fields and check boxes pass through DoDataExchange. Radio
 * buttons do not: OnInitDialog sets them and OnOK reads them back. AskSeriesLeak wraps this
 * sequence for the live settings.
 */
#include "shell/editing/LeakDialogs.h"

#include "shell/frame/MainFrame.h"

SeriesLeak::SeriesLeak() : Dialog(kResourceId, "Leak subtraction: series..series") {
  AddEdit(kDataSeriesId, "Data Series");
  AddEdit(kLeakSeriesId, "Leak Series");
  AddEdit(kAddendId, "Addend (not yet used)");
  DisableInLayout(kAddendId);
  AddStatic(0, "result = data - m*leak ");
  AddEdit(kMultiplierId, "Multiplier");
  BeginGroup("Scaling");
  AddRadio(kAutoScaleId, "Auto scale", true);
  AddRadio(kUseMultiplierId, "Use multiplier", false);
  EndGroup();
}

bool SeriesLeak::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  // The call takes the first and last id of the group, so the two ids (1023 and 1024) must stay
  // consecutive.
  CheckRadioButton(kAutoScaleId, kUseMultiplierId, autoScale ? kAutoScaleId : kUseMultiplierId);
  if (lockSeries) {
    EnableControl(kDataSeriesId, false);
    EnableControl(kLeakSeriesId, false);
  }
  return result;
}

void SeriesLeak::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kDataSeriesId, dataSeries);
  dx.Int(kLeakSeriesId, leakSeries);
  dx.Double(kAddendId, addend);
  dx.Double(kMultiplierId, multiplier);
}

void SeriesLeak::OnOK() {
  // The radio choice reaches autoScale only here, so a cancelled dialog keeps the caller's value.
  autoScale = IsDlgButtonChecked(kAutoScaleId);
  Dialog::OnOK();
}

DiagAverageAndSubtractLeak::DiagAverageAndSubtractLeak()
    : Dialog(kResourceId, "Average several series and subtract leak") {
  AddEdit(kFirstSeriesId, "First series");
  AddEdit(kLastSeriesId, "Last series");
  AddEdit(kLeakSeriesId, "Leak series");
  AddCheck(kSubtractLeakId, "Subract leak");
}

void DiagAverageAndSubtractLeak::DoDataExchange(platform::DataExchange& dx) {
  // The numbers pass through unchanged and unchecked; OnAverageAndSubtractLeak orders and tests
  // them after OK.
  dx.Int(kFirstSeriesId, settings.FirstSeries);
  dx.Int(kLastSeriesId, settings.LastSeries);
  dx.Int(kLeakSeriesId, settings.LeakSeries);
  dx.Check(kSubtractLeakId, settings.SubtractLeakSeries);
}

DiagLinearLeak::DiagLinearLeak() : Dialog(kResourceId, "Subtract linear leak") {
  BeginGroup("Chose entries to use for leak");
  // Only the first button gets the flag that SeriesLeak also gives its first radio button.
  bool start = true;
  for (const Choice& choice : kChoices) {
    AddRadio(choice.id, choice.label, start);
    start = false;
  }
  EndGroup();
}

bool DiagLinearLeak::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  // Each button is set by its own value, because the ids do not run in screen order. A setting of
  // 6 checks button 1311, "First 2"; a value outside 0..7 checks none.
  for (const Choice& choice : kChoices) CheckDlgButton(choice.id, choice.value == settings.LinearLeakEntries);
  return result;
}

void DiagLinearLeak::OnOK() {
  Dialog::OnOK();
  // If no button is checked, the previous setting stays.
  for (const Choice& choice : kChoices)
    if (IsDlgButtonChecked(choice.id)) settings.LinearLeakEntries = choice.value;
}

DiagUseSingleLeakTrace::DiagUseSingleLeakTrace()
    : Dialog(kResourceId, "Use a single leak trace - fitted - for leak subtraction") {
  AddEdit(kEntryId, "Entry to use ");
  AddEdit(kExponentialsId, "Number of exponentials to fit");
}

void DiagUseSingleLeakTrace::DoDataExchange(platform::DataExchange& dx) {
  // The entry is a member of the dialog, not of the settings, so the caller has to read it
  // separately.
  dx.Int(kEntryId, entry);
  dx.Int(kExponentialsId, settings.NumberOfExponentials);
}

bool AskSeriesLeak(CMainFrame& mainFrame) {
  VudSettings& live = mainFrame.live;
  SeriesLeak dialog;
  // Stored series 0 is shown as 1, and a typed 3 is stored as 2 below. The range is not tested
  // here, so a typed 0 is stored as -1 and the subtraction has to deal with it.
  dialog.dataSeries = live.FirstSeries + 1;
  dialog.leakSeries = live.LeakSeries + 1;
  dialog.multiplier = live.LeakFactor;
  dialog.addend = live.LeakShift;
  dialog.autoScale = live.LeakOption != 0;
  if (dialog.DoModal() != platform::IDOK) return false;
  live.FirstSeries = dialog.dataSeries - 1;
  live.LeakSeries = dialog.leakSeries - 1;
  live.LeakFactor = dialog.multiplier;
  live.LeakShift = dialog.addend;
  live.LeakOption = dialog.autoScale ? 1 : 0;
  mainFrame.PushSettingsUndo();
  return true;
}
