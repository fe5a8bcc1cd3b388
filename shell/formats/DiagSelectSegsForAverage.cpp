/*
 * Collects the segments to average, the part of each to use in percent, and the values for a
 * series-resistance correction. The caller sets segmentCount and settings before the dialog opens;
 * DoDataExchange moves the values between settings and the controls.
 */
#include "shell/formats/DiagSelectSegsForAverage.h"

#include <algorithm>
#include <string>

DiagSelectSegsForAverage::DiagSelectSegsForAverage() : Dialog(kResourceId, "Select Segments") {
  BeginGroup("Segments");
  for (int i = 0; i < kSegmentBoxes; ++i) AddCheck(SegmentId(i), "S" + std::to_string(i));
  EndGroup();
  AddEdit(kFromId, "Calculate mean from (in %)");
  AddEdit(kToId, "to (in %)");
  AddCheck(kCorrectForRsId, "Correct for series resistance");
  AddCheck(kUseFittedRsId, "Use fitted RS if present (i.e. >0)");
  AddEdit(kSeriesResistanceId, "Series resistance in OHM");
  AddEdit(kReversalPotentialId, "Reversal potential (mV)");
}

void DiagSelectSegsForAverage::DoDataExchange(platform::DataExchange& dx) {
  // Covers every box, including those OnInitDialog disables, so settings must hold kSegmentBoxes
  // flags.
  for (int i = 0; i < kSegmentBoxes; ++i) dx.Check(SegmentId(i), settings.SegmentSelected[static_cast<std::size_t>(i)]);
  dx.Double(kFromId, settings.MeanFromPercent);
  dx.Double(kToId, settings.MeanToPercent);
  dx.Check(kCorrectForRsId, settings.CorrectForRs);
  dx.Check(kUseFittedRsId, settings.UseFittedRs);
  dx.Double(kSeriesResistanceId, settings.SeriesResistance);
  dx.Double(kReversalPotentialId, settings.RsReversalPotential);
}

bool DiagSelectSegsForAverage::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  // Keeps the count within the boxes there are: -1 becomes 0 and disables them all.
  segmentCount = std::clamp(segmentCount, 0, kSegmentBoxes);
  for (int i = 0; i < kSegmentBoxes; ++i) EnableControl(SegmentId(i), i < segmentCount);
  return result;
}
