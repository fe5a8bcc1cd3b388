/*
 * Builds the dialog for adding one trace to another and moves its values in two ways. The numbers
 * pass through DoDataExchange, while the scaling choice and the cursor switch are put on the
 * controls in OnInitDialog and read back in OnOK. The title and entryCount must be set before the
 * dialog opens, since the caption and the upper limit of both trace numbers come from them.
 */
#include "shell/editing/DiagAdd2Traces.h"

DiagAdd2Traces::DiagAdd2Traces() : Dialog(kResourceId, "Add 2 traces") {
  AddStatic(0, "trace1 -> trace1 + m*trace2");
  AddEdit(kTrace1Id, "trace 1");
  AddEdit(kTrace2Id, "trace 2");
  BeginGroup("Scaling");
  AddRadio(kAutoScaleId, "Auto scale", true);
  AddRadio(kUseMultiplierId, "Use multiplier", false);
  AddStatic(0, "Autoscale: m=1");
  AddEdit(kMultiplierId, "Multiplier");
  AddEdit(kAddendId, "Addend (not yet used)");
  EndGroup();
  AddCheck(kGreenPartOnlyId, "Add only part bewteen green cursors of trace 2");
}

bool DiagAdd2Traces::OnInitDialog() {
  SetWindowText(title);
  const bool result = Dialog::OnInitDialog();
  CheckRadioButton(kAutoScaleId, kUseMultiplierId, settings.UseAddMultiplier ? kUseMultiplierId : kAutoScaleId);
  CheckDlgButton(kGreenPartOnlyId, settings.AddBetweenCursors != 0);
  return result;
}

void DiagAdd2Traces::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kTrace1Id, trace1, 1, entryCount);
  dx.Int(kTrace2Id, trace2, 1, entryCount);
  dx.Double(kMultiplierId, settings.AddMultiplier);
  // The addend field is shown but not used.
  double addend = 0.0;
  dx.Double(kAddendId, addend);
}

void DiagAdd2Traces::OnOK() {
  // The auto scale button alone decides: checked stores 0, anything else stores 1.
  settings.UseAddMultiplier = IsDlgButtonChecked(kAutoScaleId) ? 0 : 1;
  settings.AddBetweenCursors = IsDlgButtonChecked(kGreenPartOnlyId) ? 1 : 0;
  Dialog::OnOK();
}
