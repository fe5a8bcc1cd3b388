// Dialog 137 "From .. to": a first and a last record (1-based), checked
// against the series' bounds unless "Use all entries of series" is checked.
// The caption is the title member (the main frame's command title).
#pragma once

#include <string>

#include "platform/Dialog.h"

class DiagCCC : public platform::Dialog {
 public:
  static constexpr int kResourceId = 137;
  static constexpr int kFirstId = 1009;
  static constexpr int kLastId = 1010;
  static constexpr int kUseAllId = 1173;

  DiagCCC();

  int first = 0;
  int last = 0;
  int useAll = 0;
  int minimum = 0;
  int maximum = 0;
  std::string title = "From ... To ";
  int useAllDisabled = 0;

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
};
