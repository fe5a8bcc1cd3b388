/*
 * Asks for a current unit: OnInitDialog checks the button that matches unit, and OnOK writes the
 * checked button's number back, so the caller sets unit before the dialog opens and reads it after
 * OK.
 */
#include "shell/formats/DiagExportRamp.h"

DiagExportRamp::DiagExportRamp() : Dialog(kResourceId, "Export ramp") {
  BeginGroup("Current unit");
  AddRadio(kAmpereId, "A", true);
  AddRadio(kMicroAmpereId, "\xC2\xB5" "A", false);
  AddRadio(kPicoAmpereId, "pA", false);
  EndGroup();
}

bool DiagExportRamp::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  const int id = unit == 1 ? kMicroAmpereId : unit == 2 ? kPicoAmpereId : kAmpereId;
  CheckRadioButton(kAmpereId, kPicoAmpereId, id);
  return result;
}

void DiagExportRamp::OnOK() {
  if (IsDlgButtonChecked(kAmpereId)) unit = 0;
  if (IsDlgButtonChecked(kMicroAmpereId)) unit = 1;
  if (IsDlgButtonChecked(kPicoAmpereId)) unit = 2;
  Dialog::OnOK();
}
