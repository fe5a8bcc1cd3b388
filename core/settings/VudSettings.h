// The settings record: every analysis and display setting of the program.
// The main frame keeps the live record, its undo ring and quick slots; every
// settings dialog works on a copy and copies it back on OK. Copies are deep:
// the user function and the user variables (with their parsed trees) belong
// to the record that holds them.
//
// Integers are 32-bit, flags are 0 off and nonzero on. Field names are the
// ones every subsystem uses; the settings file fixes their order on disk.
#pragma once

#include <array>
#include <string>

#include "core/expression/UserVariables.h"

class BinaryFile;
struct GatingCellSettings;

static_assert(sizeof(int) == 4, "settings integers are 32-bit");

class VudSettings {
 public:
  // Every field at its default. The first record of a process also parses
  // the default function of the filtered fit (DefaultFilteredFitFunction).
  VudSettings();
  // Defined in VudSettings.cpp: the copies of a record of some 200 fields
  // are compiled there once, not in every file that copies one.
  VudSettings(const VudSettings&);
  VudSettings(VudSettings&&) noexcept;
  VudSettings& operator=(const VudSettings&);
  VudSettings& operator=(VudSettings&&) noexcept;
  ~VudSettings();

  // --- cursor keys ---
  // Limits the active vertical cursor to 0..1, then orders the red and the
  // green pair.
  void ClampCursors();
  // Space: the next vertical cursor (4 wraps to 0) and the other horizontal one.
  void CycleActiveCursor();
  // Moves the active vertical cursor by delta (a fraction of the window).
  void NudgeCursor(double delta);
  // Moves the selected horizontal cursor by delta sample units.
  void NudgeLevel(int delta);

  int GetChannel() const { return CurrentChannel; }
  // False, and nothing changed, for a negative channel.
  bool SetChannel(int channel);

  // --- settings files (SettingsFile.cpp) ---
  // Writes the record and the gating-cell values at the file's start.
  // Write failures throw FileException. Returns 1.
  int WriteToFile(BinaryFile& file, const GatingCellSettings& cell) const;
  // The same for the record and the cell brought into their ranges
  // (SettingsRanges.h), so that Load Settings takes the file back.
  int WriteWithinRanges(BinaryFile& file, const GatingCellSettings& cell) const;
  // Reads a settings file into this record and the gating cell; the result
  // is one of the SettingsFileResult values (SettingsFile.h). Nothing
  // changes unless the result is complete or older-file.
  int ReadFromFile(BinaryFile& file, GatingCellSettings& cell);
  // The Save Settings and Load Settings commands: file dialog, profile
  // entry, messages. Results in SettingsFile.h.
  int SaveWithDialog(const GatingCellSettings& cell) const;
  int LoadWithDialog(GatingCellSettings& cell);
  // Reads the settings file at `path`, telling the user why one cannot be
  // read: kSettingsCommandDone, or kSettingsCommandFailed with nothing changed.
  // A file with values outside their ranges (SettingsRanges.h) is refused
  // whole, naming the first of them: with no header, the ranges are what
  // tells a settings file from another file.
  int LoadFromPath(const std::string& path, GatingCellSettings& cell);
  // Start-up: reads the settings file named in the profile and brings it
  // into the ranges, silently. The ReadFromFile result, or 0 when there is
  // no such file.
  int ReadProfileSettingsFile(GatingCellSettings& cell);

  // Display scaling and zoom: OffsetXLeft and OffsetXRight are the fractions
  // hidden at either side, 0 <= left + right <= 1.
  double DisplayGain = 1.0;
  double OffsetXLeft = 0.0;
  double OffsetXRight = 0.0;
  double OffsetY = 0.0;

  int DecimalDot = 1;
  int NumberOfExponentials = 6;
  int WriteTimeColumn = 1;
  int ImportColumnLayout = 0;
  int RampExportUnit = 0;
  int VarMeanCopyContent = 0;
  int ExportSDOfVariance = 1;
  int VarMeanSubtractBackground = 0;
  int ZeroSubtract = 0;
  int LeakSubtract = 1;
  int ShowLeak = 0;
  int RelevantSegment = 0;
  int SegmentVoltageAxis = 1;
  int NumberOfComponents = 1;
  int ResultsOption = 1;
  int ShowMean = 1;
  int ShowInitialValue = 0;
  int ShowIntegral = 0;
  int ShowCursorMeasure = 0;
  int ShowFastTau = 0;
  int ShowSlowTau = 0;
  int ShowVerySlowTau = 0;
  int ShowCoefficients = 0;
  int ShowIMaxPositive = 0;
  int ShowIMin = 0;
  // The five vertical cursors as fractions 0..1 of the visible time window:
  // 0 and 1 red, 2 and 3 green, 4 blue; each pair ordered, smaller first.
  std::array<double, 5> Cursor{0.1, 0.2, 0.3, 0.4, 0.25};
  int ActiveCursor = 1;
  // The two horizontal cursors, in sample units.
  std::array<int, 2> Level{0, 0};
  int ActiveLevel = 1;
  double NoiseMargin = 6.0;
  double FilterCutoff = 0.0;
  int SeriesFitFunction = 0;
  // The record range.
  int FirstRecord = 0;
  int LastRecord = 0;
  int SeriesOfRange = 0;
  int PolyComponents = 1;
  // Start values and results shared by the series fit, the Lorentzian fit and
  // the Gaussian fit of the amplitude histogram.
  std::array<double, 100> SeriesFitValues{};
  int SeriesFitQuantity = 0;
  int InvertYData = 0;
  int ExportType = 0;
  int ExportBetweenGreenCursors = 0;
  int ExportFiltered = 0;
  int SpectrumHalfLength = 512;
  int ShowIMaxAbsolute = 0;
  int ShowTMax = 0;
  int ShowSpecialI = 0;
  int ShowParamsArray = 0;
  int ShowSteadyState = 0;
  int ShowVariance = 0;
  int ShowIMaxFromData = 0;
  int ShowErev = 0;
  int ShowFinalFitValue = 0;
  int ShowCursors = 1;
  int OnlyGreenCursors = 0;
  int ShowZeroLine = 1;
  double LeakFactor = 1.0;
  double LeakShift = 0.0;
  int LeakOption = 1;
  int CorrelationCount = 1;
  int CorrelationAverageCount = 1;
  int Convert2CloseExps = 0;
  int NumberEntriesPerSeries = 0;
  int LastSelectedA = -1;
  int LastSelectedB = -1;
  int LeakSeries = 0;
  int FirstSeries = 0;
  int LastSeries = 0;
  int SubtractLeakSeries = 1;
  double ScaleFactor = 1.0;
  double ScaleAdd = 0.0;
  double LineFilterFrequency = 50.0;
  double LineFilterBandwidth = 50.0;
  // Spare values are kept, copied and stored with the record.
  int SpareValue1 = 1024;
  int LineRemovalCount = 200;
  double ExportScaling = 1.0;
  double ExportTimeScaling = 1.0;
  int SpareValue2 = 10;
  double SingleChannelCurrent = 1.0;
  double NumberOfChannels = 100.0;
  double NoiseLeak = 0.0;
  int MaxIter = 1000;
  double StepSize = 0.2;
  int FitLeak = 0;
  int FitSingleChannelCurrent = 1;
  int FitNumberOfChannels = 1;
  int BackgroundFromRedCursors = 1;
  int FitBackground = 0;
  double BackgroundNoise = 0.0;
  double DeltaForBinning = 0.02;
  int NumberOfSegments = 40;
  int UndersampleFactor = 2;
  int EquidistantMeans = 0;
  int DrawLines = 1;
  std::string UserFunction;
  std::array<double, 128> A{};
  std::array<int, 128> AFit{};
  int AllowKeyboardInput = 1;
  double RCFilterFrequency = 10000.0;
  double ScaleVarTrace = 1.0;
  int SeriesMergeCount = 2;
  double AddMultiplier = 1.0;
  int UseAddMultiplier = 0;
  int AddBetweenCursors = 0;
  int UseSDForIdealize = 0;
  double AmpHistoBinWidth = 0.005;
  double MinDwellTime = 0.1;
  double DwellHistoBinWidth = 0.1;
  double MinLogValue = 0.0001;
  int DwellLogScale = 1;
  int MinEventTime = 1;
  std::array<int, 20> MinLevelTime{};  // all 1, set by the constructor
  double SDGaussianNoise = 0.2;
  int AmpHistoGreenOnly = 0;
  int GaussParamsToArray = 1;
  int SpareValue3 = 0;
  int SpareValue4 = 1;
  int AmpHistoAutoScale = 0;
  int UseSecondTrace = 0;
  int UpdateOnMovingInTree = 1;
  int UpdateOnChangeSettings = 1;
  int ShowStopButton = 0;
  double Clampex55Gain = 1.0;
  // Page of the analysis pane, 0 to 13.
  int ViewType = 0;
  double LineFrequency = 50.0;
  std::array<int, 6> SpectrumOptions{1, 0, 1, 1, 0, 0};
  int LorentzAutoInit = 1;
  int ShowTime = 0;
  int GaussStartMode = 0;
  int DimmedOverlay = 0;
  int OverlayAll = 0;
  double OpenChannelNoise = 0.0;
  int FitOpenChannelNoise = 0;
  double LineFitAmplitude = 1e-10;
  double LineFitPhase = 3.14;
  int LineFitIterations = 50;
  int LineFitRounds = 10;
  int LineFitFrequency = 1;
  int AmpHistoLogScale = 0;
  int SpareValue5 = 0;
  int LineFitFrom = 1;
  int LineFitApplyAlso = 0;
  int KoChannel1 = 0;
  int KoChannel2 = 0;
  double KoFactor = 0.0;
  int AbfChannel = 1;
  int SupportPoints = 1;
  int IdealizeGreenOnly = 0;
  int PickWithRightButton = 0;
  // Not stored in settings files.
  int LineFitWholeFile = 0;
  int ShowOverviewWindow = 0;
  int CutPiecesCount = 2;
  int BinomialFitType = 0;
  double BinomP1 = 0.5;
  int FitBinomP1 = 1;
  double BinomP2 = 0.5;
  int FitBinomP2 = 0;
  double BinomN = 1.0;
  int FitBinomN = 1;
  double BinomNP2 = 1.0;
  int FitBinomNP2 = 0;
  double MinJumpSize = 0.5;
  int IdealizeJumps = 0;
  int AbsoluteJumpValues = 0;
  int NumberEntriesPerSeries2 = 0;
  int FilterKind = 0;
  int FilterOrder = 8;
  int MaxFilterCoefficients = 1000;
  double SeriesResistance = 1200.0;
  int ConcatenateEntries = 0;
  int StretchExcludePoints = 5;
  int FoldEventsToSimulate = 1;
  double SimulationFilterFrequency = 1000.0;
  int SimulationChannels = 1;
  double SimulationVoltage = 0.0;
  int SeriesFitIndex = 0;
  int LinearLeakEntries = 0;
  int CurrentChannel = 0;
  int TakeRsIntoAccount = 0;
  int UseAbfLibrary = 1;
  int FilteredFitFilterType = 0;
  int FitTimeZero = 1;
  int MoveBlueCursor = 1;
  int SingleColumnSource = 0;
  int FilteredFitFunction = 0;
  double FilteredFitDeltaV = 10.0;
  double FilteredFitRs = 5.0;
  double FilteredFitCm = 20.0;
  double FilteredFitRm = 1000.0;
  int FitRs = 1;
  int FitCm = 1;
  int FitRm = 1;
  double FilteredFitELeak = 0.0;
  int FitELeak = 0;
  int FlankingEntries = 2;
  UserVariables Variables;
  int CyclesToSkip = 2;
  double OffsetPhi = 0.0;
  int RsCmCompensation = 0;
  double CapacityRs = 5.0;
  double CapacityCm = 20.0;
  int ShowAbsoluteTime = 0;
  int RsCmMethod = 0;
  int ShowCm = 0;
  int ShowRs = 0;
  int ShowRm = 0;
  int SlowComponentAutoInit = 0;
  double SlowComponentExponent = 3.0;
  int SpareValue6 = 1;
  int NoiseUseLeak = 0;
  int NoiseShowLeakSubtracted = 1;
  int NoiseSubtractBaseline = 1;
  int UseVariables = 0;
  int UseMarkov = 0;
  int StartProbabilities = 0;
  int MagicCapacitySegment = 0;
  double RsCorrectionValue = 60.0;
  double RsReversalPotential = 0.0;
  int FlexibleSegments = 0;
  int MarkerSize = 4;
  int FillSymbols = 0;
  int UseXTable = 0;
  int UseFittedRs = 0;
  std::array<int, 1000> SegmentSelected{};  // 1 for 0..23, set by the constructor
  std::array<int, 50> SeriesSelected{};
  int CorrectForRs = 0;
  double MeanFromPercent = 10.0;
  double MeanToPercent = 90.0;
};
