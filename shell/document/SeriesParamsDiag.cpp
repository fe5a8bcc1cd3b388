/*
 * Builds the edit fields for a series' parameters and ties each to a member through its control
 * id. A new parameter needs both parts, an AddEdit in the constructor and an exchange line with
 * the same id.
 */
#include "shell/document/SeriesParamsDiag.h"

SeriesParamsDiag::SeriesParamsDiag() : Dialog(kResourceId, "Series Params") {
  AddEdit(kSeriesId, "Series");
  // The number only tells which series is shown, so its field is disabled.
  DisableInLayout(kSeriesId);
  AddEdit(kVHoldId, "VHold");
  AddEdit(kSampleTimeId, "SampleTime");
  AddEdit(kStimIntervalId, "StimInterval");
  AddEdit(kGainId, "Gain");
  AddEdit(kNumAveragedId, "NumAveraged");
  AddEdit(kFilterId, "Filter");
  AddEdit(kP4HoldId, "P4Hold");
  AddEdit(kCommentId, "Comment", 40);
}

void SeriesParamsDiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kSeriesId, seriesNumber);
  dx.Double(kVHoldId, VHold);
  // Every time and point computation divides by the sample interval.
  dx.Double(kSampleTimeId, SampleTime, 1e-12, 1e6);
  dx.Double(kStimIntervalId, StimInterval);
  dx.Double(kGainId, Gain);
  dx.Int(kNumAveragedId, NumAveraged);
  dx.Double(kFilterId, Filter);
  dx.Double(kP4HoldId, P4Hold);
  dx.Text(kCommentId, comment);
}
