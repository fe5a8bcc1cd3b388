// The two help dialogs of the Help menu: fixed texts about keys, mouse and
// cursors, with an OK button.
#pragma once

#include "platform/Dialog.h"

// Dialog 149 "Help: Basic function keys".
class KeyDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 149;
  KeyDiag();
};

// Dialog 155 "Help: cursors in autocovariance": the cursors and parameters
// of the fit of an RC-filtered exponential.
class HelpCursorRCFiltExpFit : public platform::Dialog {
 public:
  static constexpr int kResourceId = 155;
  HelpCursorRCFiltExpFit();
};
