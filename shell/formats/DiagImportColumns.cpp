/*
 * Asks for the source of a single column and for the layout of a table of columns. Both dialogs
 * work alike: the caller fills settings, OnInitDialog clears the buttons and checks the one for
 * the stored number, and OnOK stores the number of the checked button for the caller to read.
 */
#include "shell/formats/DiagImportColumns.h"

DiagImportSingleASCIIColumn::DiagImportSingleASCIIColumn() : Dialog(kResourceId, "Import single ASCII column") {
  AddRadio(kClipboardId, "Clipboard", true);
  AddRadio(kFileId, "ACII file", false);
  // Both placeholders are disabled, and OnOK does not look at them.
  AddRadio(1376, "Not implemented", false);
  DisableInLayout(1376);
  AddRadio(1379, "Not implemented", false);
  DisableInLayout(1379);
}

bool DiagImportSingleASCIIColumn::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  CheckDlgButton(kClipboardId, false);
  CheckDlgButton(kFileId, false);
  // Any stored value other than 1 selects the clipboard.
  CheckDlgButton(settings.SingleColumnSource == 1 ? kFileId : kClipboardId, true);
  return result;
}

void DiagImportSingleASCIIColumn::OnOK() {
  // With neither button checked, the stored source stays as it was.
  if (IsDlgButtonChecked(kClipboardId)) settings.SingleColumnSource = 0;
  else if (IsDlgButtonChecked(kFileId)) settings.SingleColumnSource = 1;
  Dialog::OnOK();
}

DiagImportMultipleColumns::DiagImportMultipleColumns() : Dialog(kResourceId, "Import data from clipboard") {
  AddStatic(0, "Organization of columns:");
  AddRadio(kDataOnlyId, "Data1    Data2    ...    DataN", true);
  AddRadio(kTimeFirstId, "Time    Data1    Data2    ...    DataN", false);
  AddRadio(kTimePairsId, "Time    Data1    Time    Data2    ...    Time    DataN", false);
}

bool DiagImportMultipleColumns::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  for (int id : {kDataOnlyId, kTimeFirstId, kTimePairsId}) CheckDlgButton(id, false);
  const int layout = settings.ImportColumnLayout;
  // 1 and 2 have buttons of their own; 0 and any unknown number show the layout without times.
  CheckDlgButton(layout == 1 ? kTimeFirstId : layout == 2 ? kTimePairsId : kDataOnlyId, true);
  return result;
}

void DiagImportMultipleColumns::OnOK() {
  if (IsDlgButtonChecked(kDataOnlyId)) settings.ImportColumnLayout = 0;
  if (IsDlgButtonChecked(kTimeFirstId)) settings.ImportColumnLayout = 1;
  if (IsDlgButtonChecked(kTimePairsId)) settings.ImportColumnLayout = 2;
  Dialog::OnOK();
}
