/*
 * Lays out two edit fields and ties them to the settings copy; the order is bounded by
 * kFilterOrder, the frequency has no limits here.
 */
#include "shell/editing/DiagBessel.h"

#include "core/settings/SettingsRanges.h"

DiagBessel::DiagBessel() : Dialog(kResourceId, "Bessel filter") {
  AddEdit(kFrequencyId, "Frequency (Hz)");
  AddEdit(kOrderId, "Order");
}

void DiagBessel::DoDataExchange(platform::DataExchange& dx) {
  dx.Double(kFrequencyId, settings.FilterCutoff);
  dx.Int(kOrderId, settings.FilterOrder, settings_range::kFilterOrder.min, settings_range::kFilterOrder.max);
}
