#include "shell/tree/DiagItemText.h"

DiagItemText::DiagItemText() : Dialog(kResourceId, "Item Text") {
  AddEdit(kTextId, "Text", 30);
  AddCheck(kUseDefaultId, "use default");
  AddCheck(kCountUpId, "count up");
}

bool DiagItemText::OnInitDialog() {
  Dialog::OnInitDialog();
  GotoDlgCtrl(kTextId);
  // The focus was placed here, not by the dialog's default.
  return false;
}

void DiagItemText::DoDataExchange(platform::DataExchange& dx) {
  dx.Text(kTextId, record.text);
  dx.Check(kUseDefaultId, record.useDefault);
  dx.Check(kCountUpId, record.countUp);
}
