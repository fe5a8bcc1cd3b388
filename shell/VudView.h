// The analysis pane: the result pages of the analyses (overviews, series fit, histograms, spectra, dwell times, ...).
#pragma once

#include "shell/Pane.h"

class CVudView : public Pane {
 public:
  explicit CVudView(Splitt& frame);
  ~CVudView() override;

  void OnUpdate(CVudDoc& doc, CVudDoc::View* sender) override;
  void OnPaint(platform::Canvas& canvas) override;
};
