// Dialog 166 "Item Text": the label record of one tree item (its own text,
// "use default", "count up").
#pragma once

#include "core/recording/ItemTextRecord.h"
#include "platform/Dialog.h"

class DiagItemText : public platform::Dialog {
 public:
  static constexpr int kResourceId = 166;
  static constexpr int kTextId = 1093;
  static constexpr int kUseDefaultId = 1094;
  static constexpr int kCountUpId = 1095;

  DiagItemText();

  ItemTextRecord record;

  // The focus goes to the text, with its caret shown and nothing selected.
  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
};
