// Dialog 229 "X Table": the main frame's external X table (the x values a
// series fit can take instead of those of the recording), one value per
// line. OK replaces the table at once, independently of any settings record;
// Cancel changes nothing.
#pragma once

#include "platform/Dialog.h"

class CMainFrame;

class DiagXTable : public platform::Dialog {
 public:
  static constexpr int kResourceId = 229;
  static constexpr int kEditor = 1438;

  explicit DiagXTable(CMainFrame& mainFrame);

  // The table with 10 significant digits, CR LF between the values.
  bool OnInitDialog() override;
  // One value per line, each the number the line begins with (0 for none,
  // so a blank line gives 0); an empty editor says "empty" and leaves the
  // table as it was.
  void OnOK() override;

 private:
  CMainFrame& mainFrame_;
};
