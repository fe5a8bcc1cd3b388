/*
 * Puts a frequency field and an order field in a dialog and ties each to settings.
 */
#include "shell/DiagBessel.h"

DiagBessel::DiagBessel() : Dialog(kResourceId, "Bessel filter") {
  AddEdit(kFrequencyId, "Frequency (Hz)");
  AddEdit(kOrderId, "Order");
}

void DiagBessel::DoDataExchange(platform::DataExchange& dx) {
  dx.Double(kFrequencyId, settings.FilterCutoff);
  dx.Int(kOrderId, settings.FilterOrder);
}
