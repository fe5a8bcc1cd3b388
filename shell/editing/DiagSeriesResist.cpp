/*
 * Edits the inputs of a series resistance correction, held in plain members of the dialog rather
 * than in a settings record. The flags enableVoltage and enableReversal must be set before the
 * dialog opens, because OnInitDialog reads them to disable fields.
 */
#include "shell/editing/DiagSeriesResist.h"

void DisableDialogItem(platform::Dialog& dialog, int id) { dialog.EnableControl(id, false); }

DiagSeriesResist::DiagSeriesResist() : Dialog(kResourceId, "Series resistance correction") {
  AddEdit(kResistanceId, "Series resistance in OHM");
  AddEdit(kVoltageId, "Voltage (mV)");
  AddEdit(kReversalId, "Reversal potential (mV)");
  AddCheck(kUseFittedRsId, "Use fitted RS if present (i.e. >0)");
}

void DiagSeriesResist::DoDataExchange(platform::DataExchange& dx) {
  dx.Double(kResistanceId, resistance);
  dx.Double(kVoltageId, voltage);
  dx.Double(kReversalId, reversal);
  dx.Check(kUseFittedRsId, useFittedRs);
}

bool DiagSeriesResist::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  // A disabled field still takes part in DoDataExchange, so its member remains tied to it.
  if (!enableVoltage) DisableDialogItem(*this, kVoltageId);
  if (!enableReversal) DisableDialogItem(*this, kReversalId);
  return result;
}
