/*
 * Asks for a first and a last record and passes both numbers between the controls and the members,
 * applying the bounds when saving with the box unchecked.
 */
#include "shell/frame/DiagCCC.h"

DiagCCC::DiagCCC() : Dialog(kResourceId, "From .. to") {
  AddStatic(0, "Give first and last record ");
  AddEdit(kFirstId, "From entry");
  AddEdit(kLastId, "to entry");
  AddCheck(kUseAllId, "Use all entries of series");
}

bool DiagCCC::OnInitDialog() {
  SetWindowText(title);
  if (useAllDisabled) EnableControl(kUseAllId, false);
  return Dialog::OnInitDialog();
}

void DiagCCC::DoDataExchange(platform::DataExchange& dx) {
  // The box decides whether the numbers are checked, so it is read first.
  dx.Check(kUseAllId, useAll);
  if (dx.Saving() && !useAll) {
    dx.Int(kFirstId, first, minimum, maximum);
    dx.Int(kLastId, last, minimum, maximum);
  } else {
    // No bounds here, so numbers outside the range can still be shown.
    dx.Int(kFirstId, first);
    dx.Int(kLastId, last);
  }
}
