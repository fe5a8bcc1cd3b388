// The dialogs of the model fits to amplitude histograms: 200 "Simulate
// Amplitude Histogram" (one series) and 204 "Simulate differently filtered
// amplitude histograms" (up to 21 series, each with its "Take" box and the
// frequency its data were filtered at). Both edit a copy of the settings.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

namespace histogram_fit_controls {
inline constexpr int kFilterFrequency = 2001, kChannels = 2002, kFold = 2003, kIterations = 2004, kStepSize = 2005,
                     kVoltage = 2006, kLogFit = 2007;
}  // namespace histogram_fit_controls

class DiagSimulateAmpHist : public platform::Dialog {
 public:
  static constexpr int kResourceId = 200;
  DiagSimulateAmpHist(const VudSettings& settings, bool logFit);
  void DoDataExchange(platform::DataExchange& dx) override;
  VudSettings settings;
  bool logFit;
};

class DiagSimulateSeveralFilteredAmpHistos : public platform::Dialog {
 public:
  static constexpr int kResourceId = 204;
  static constexpr int kRows = 21;
  static constexpr int TakeId(int row) { return 2040 + row; }
  static constexpr int FrequencyId(int row) { return 2070 + row; }
  static constexpr int NameId(int row) { return 2100 + row; }

  // One series: its name and, when it has a histogram, the histogram's take
  // flag, filter frequency and log-fit flag (null: the row is disabled).
  struct Row {
    std::string name;
    int* take = nullptr;
    double* frequency = nullptr;
    int* logFit = nullptr;
  };

  DiagSimulateSeveralFilteredAmpHistos(const VudSettings& settings, std::vector<Row> rows);
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;

  VudSettings settings;
  bool logFit = false;

 private:
  std::vector<Row> rows_;
  // What rows without a histogram are bound to.
  std::array<int, kRows> scratchTake_{};
  std::array<double, kRows> scratchFrequency_{};
};
