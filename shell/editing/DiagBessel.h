// Dialog 208 "Bessel filter": the corner frequency and the order of the
// recursive Bessel filter, edited in a copy of the settings.
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class DiagBessel : public platform::Dialog {
 public:
  static constexpr int kResourceId = 208;
  static constexpr int kFrequencyId = 1347;
  static constexpr int kOrderId = 1348;

  DiagBessel();

  VudSettings settings;

  void DoDataExchange(platform::DataExchange& dx) override;
};
