// Dialog 143 "Indexes": a first and a last index, each within the bounds
// the caller sets before running it.
#pragma once

#include "platform/Dialog.h"

class IndexDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 143;
  static constexpr int kFirstId = 1009;
  static constexpr int kLastId = 1010;

  IndexDiag();

  int first = 0;
  int last = 0;
  int minimum = 0;
  int maximum = 0;

  void DoDataExchange(platform::DataExchange& dx) override;
};
