// The dialogs of the noise and spectral analyses. Each works on its own
// copy of the settings record (or plain members) that the command fills
// before and takes back after OK; all of them only exchange data, apart
// from the radio groups that the class library cannot bind by itself.
#pragma once

#include <array>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

// Dialog 226 "Select traces for noise".
class DiagNoiseTraceSelection : public platform::Dialog {
 public:
  static constexpr int kResourceId = 226;
  static constexpr int kUseLeakId = 1001;
  static constexpr int kShowLeakSubtractedId = 1002;
  static constexpr int kSubtractBaselineId = 1003;
  DiagNoiseTraceSelection();
  VudSettings settings;
  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 228 "Number of segments".
class DiagNSegsNoise : public platform::Dialog {
 public:
  static constexpr int kResourceId = 228;
  static constexpr int kSegmentsId = 1001;
  static constexpr int kFlexibleId = 1002;
  DiagNSegsNoise();
  VudSettings settings;
  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 154 "Noise analysis": start values and fit flags of the
// variance-mean fit.
class NoiseDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 154;
  static constexpr int kLeakId = 1001;
  static constexpr int kCurrentId = 1002;
  static constexpr int kChannelsId = 1003;
  static constexpr int kBackgroundId = 1004;
  static constexpr int kOpenNoiseId = 1005;
  static constexpr int kIterationsId = 1006;
  static constexpr int kFitLeakId = 1010;
  static constexpr int kFitCurrentId = 1011;
  static constexpr int kFitChannelsId = 1012;
  static constexpr int kBackgroundFromCursorsId = 1013;
  static constexpr int kFitBackgroundId = 1014;
  static constexpr int kFitOpenNoiseId = 1015;
  NoiseDiag();
  VudSettings settings;
  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 235 "Copy Var-Mean data to clipboard": export mode 0..2 from three
// radio buttons in two groups that exclude each other.
class DiagCopyVarMeanToClipboard : public platform::Dialog {
 public:
  static constexpr int kResourceId = 235;
  static constexpr int kDataId = 1001;
  static constexpr int kFitLineId = 1002;
  static constexpr int kTracesId = 1003;
  static constexpr int kSubtractId = 1004;
  static constexpr int kExportSDId = 1005;
  DiagCopyVarMeanToClipboard();
  VudSettings settings;
  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
};

// Dialog 168 "Spectrum Dialog".
class DiagSpectrum : public platform::Dialog {
 public:
  static constexpr int kResourceId = 168;
  // The six option boxes, in the order of VudSettings::SpectrumOptions.
  static constexpr int kFirstOptionId = 1001;
  static constexpr int kPointsId = 1010;
  static constexpr int kFromId = 1011;
  static constexpr int kToId = 1012;
  static constexpr int kDataPointsId = 1013;
  static constexpr int kBackgroundPointsId = 1014;
  DiagSpectrum();
  std::array<int, 6> options{};
  int fftPoints = 0;
  int from = 0;
  int to = 0;
  // Shown only: the stretches between the cursors.
  int dataPoints = 0;
  int backgroundPoints = 0;
  // The entries "From entry" and "To entry" may name (1-based); 0 and 0:
  // any.
  int firstEntry = 0;
  int lastEntry = 0;
  // OK takes a power of two from 2 to 524288 and a range within the series.
  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 170 "Lorentzians".
class LorentzDiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 170;
  static constexpr int kShownPairs = 6;
  static constexpr int kValues = 30;
  static constexpr int kFirstFreqId = 1001;
  static constexpr int kLastFreqId = 1002;
  static constexpr int kFilterFreqId = 1003;
  static constexpr int kIncludeOneOverFId = 1004;
  static constexpr int kLogFitId = 1005;
  static constexpr int kWholeRangeId = 1006;
  static constexpr int kAutomaticId = 1007;
  static constexpr int kFitOneOverFId = 1008;
  static constexpr int kOrderId = 1009;
  static constexpr int kNoFilterId = 1010;  // then Bessel, Butterworth, "not implemented"
  static constexpr int kBinWidthId = 1020;
  static constexpr int kComponentsId = 1021;
  static constexpr int kIterationsId = 1022;
  static constexpr int kStepId = 1023;
  static constexpr int kCoefficientId = 1024;
  // S1, F1, ..., S6, F6 from here, each followed by its "Fit" box.
  static constexpr int kFirstValueId = 1030;
  static constexpr int ValueId(int k) { return kFirstValueId + 2 * k; }
  static constexpr int FitId(int k) { return kFirstValueId + 2 * k + 1; }

  LorentzDiag();
  VudSettings settings;
  double firstFrequency = 0.0;
  double lastFrequency = 0.0;
  double filterFrequency = 0.0;
  int includeOneOverF = 0;
  int logFit = 0;
  int wholeRange = 0;
  int automatic = 0;
  int fitOneOverF = 1;
  int order = 0;
  int filterKind = 0;
  double coefficient = 0.0;
  // S1, F1, S2, F2, ... as the spectrum record holds them.
  std::array<double, kValues> values{};
  std::array<int, kValues> fitFlags{};

  void DoDataExchange(platform::DataExchange& dx) override;
  bool OnInitDialog() override;
  void OnOK() override;
};

// Dialog 147 "Cursors in Autocov": how the autocovariances use the cursors.
class CursorCovDialog : public platform::Dialog {
 public:
  static constexpr int kResourceId = 147;
  CursorCovDialog();
};
