// A series: consecutive entries of a recording taken with one pulse
// protocol, with the protocol's segments, the noise and spectrum arrays of
// the noise analyses and one record per series analysis. A series owns all
// of these; copies are deep.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/recording/AmpHistoRecord.h"
#include "core/recording/BinomialRecord.h"
#include "core/recording/DwellTimeRecord.h"
#include "core/recording/ItemTextRecord.h"
#include "core/recording/RecordingHeader.h"
#include "core/recording/SeriesFitRecord.h"
#include "core/recording/SpectrumRecord.h"
#include "core/recording/StimSegment.h"
#include "core/recording/VarMeanRecord.h"

class Series {
 public:
  static constexpr std::size_t kCommentSize = 100;

  double VHold = 0.0;         // V
  double Filter = 0.0;        // Hz
  double StimInterval = 0.0;  // s
  double SampleTime = 0.001;  // s
  double Gain = 1.0;          // the series' own scale, physical units per sample unit
  std::array<char, kCommentSize> comment{};
  std::int32_t firstEntry = 0;
  std::int32_t entryCount = 1;
  std::int32_t channelCount = 1;
  std::int32_t spare = 0;
  std::int32_t NumAveraged = 1;
  std::int16_t seriesWord = 0;
  double P4Hold = 0.0;  // V, holding voltage of the P/n leak pulses
  std::vector<StimSegment> segments;
  std::int16_t seriesFlag = 0;

  // Noise analysis: arrays 1 and 2 hold noiseParams[2] (the first noise
  // count) values; arrays 3 to 5 are as long but hold secondNoiseCount
  // values, which never exceeds the first count.
  std::int16_t noisePresent = 0;
  std::array<std::int32_t, 4> noiseParams{};
  double noiseValue = 0.0;
  std::array<std::vector<double>, 5> noiseArrays;
  std::int32_t secondNoiseCount = 0;

  std::int16_t spectrumPresent = 0;
  std::array<std::int32_t, 2> spectrumParams{};
  std::int32_t spectrumCount = 0;
  double spectrumValue = 0.0;
  std::vector<double> spectrumArray1;  // spectrumCount values each
  std::int32_t spectrumValue2 = 0;
  std::vector<double> spectrumArray2;

  DwellTimeRecord dwellTimes;
  AmpHistoRecord ampHisto;
  VarMeanRecord varMean;
  SpectrumRecord spectrumFit;
  SeriesFitRecord seriesFit;
  BinomialRecord binomialFit;
  ItemTextRecord itemText;

  double amplifierValue1 = 0.0;
  // Four 32-bit values; the third holds the membrane capacitance as a float.
  std::array<std::uint32_t, 4> amplifierValues{};
  double amplifierValue6 = 0.0;
  std::int32_t expanded = 0;
  std::int32_t treeMark = 0;
  std::int32_t changed = 0;
  // What the pH-gradient dialog sets: whether the series is taken as a
  // profile, and the electrode's distance from the cell surface (um). They
  // live with the open recording and are not stored in files.
  std::int32_t phTake = 0;
  double phDistance = 0.0;

  // The unit of this series' values where it is not the recording's (then
  // empty): "1" for a ratio, such as an open probability. Kept in the
  // analysis file in words the series' block holds in reserve, which older
  // files leave 0.
  std::array<char, RecordingHeader::kUnitTextSize> unitText{};
  std::string GetUnitText() const { return RecordingHeader::FieldText(unitText); }
  void SetUnitText(const std::string& text) { unitText = RecordingHeader::TextField<RecordingHeader::kUnitTextSize>(text); }

  int GetSegmentCount() const { return static_cast<int>(segments.size()); }
  int FirstNoiseCount() const { return noiseParams[2] > 0 ? noiseParams[2] : 0; }
  float GetMembraneCapacitance() const;
  void SetMembraneCapacitance(float cm);
  std::string GetComment() const;
  // Cut to 99 characters, so that the comment stays NUL-terminated.
  void SetComment(const std::string& text);

  // The six analysis records set back to their defaults.
  void ResetAnalysisRecords(const VarMeanDefaults& varMeanDefaults = {});

  // Defined in Series.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  Series();
  Series(const Series&);
  Series(Series&&) noexcept;
  Series& operator=(const Series&);
  Series& operator=(Series&&) noexcept;
  ~Series();
  bool operator==(const Series&) const;
};
