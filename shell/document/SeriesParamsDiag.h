// Dialog 151 "Series Params": the acquisition parameters of one series.
#pragma once

#include <string>

#include "core/recording/Series.h"
#include "platform/Dialog.h"

class SeriesParamsDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 151;
  static constexpr int kSeriesId = 1045;
  static constexpr int kVHoldId = 1042;
  static constexpr int kSampleTimeId = 1043;
  static constexpr int kStimIntervalId = 1044;
  static constexpr int kGainId = 1000;
  static constexpr int kNumAveragedId = 1048;
  static constexpr int kFilterId = 1017;
  static constexpr int kP4HoldId = 1050;
  static constexpr int kCommentId = 1051;

  SeriesParamsDiag();

  std::string comment;
  int seriesNumber = 0;  // index + 1
  // The edited values; only the scalars shown are used.
  double VHold = 0.0;
  double SampleTime = 0.001;
  double StimInterval = 0.0;
  double Gain = 1.0;
  int NumAveraged = 1;
  double Filter = 0.0;
  double P4Hold = 0.0;

  void DoDataExchange(platform::DataExchange& dx) override;
};
