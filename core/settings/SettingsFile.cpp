// Reading and writing settings files, and the Save/Load Settings commands.
//
// The reader and the writer walk the same field sequence (WalkPartA/B/C), so
// the layout is written down once. Every field is read or written at an
// explicit running position; the reader stops at the first short read.

#include <cstdio>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/util/BinaryFile.h"
#include "core/util/FileReplacement.h"
#include "core/util/ByteOrder.h"
#include "platform/MessageBoxes.h"
#include "core/settings/GatingCellSettings.h"
#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "core/settings/SettingsFields.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/VudSettings.h"

using namespace settings_file;

namespace {

// Elements First .. First+Count-1 of a std::array, checked at compile time.
template <std::size_t First, std::size_t Count, typename Array>
auto Slice(Array& a) {
  static_assert(First + Count <= std::tuple_size_v<std::remove_const_t<Array>>);
  return std::span(a.data() + First, Count);
}

class SettingsWriter {
 public:
  explicit SettingsWriter(BinaryFile& file) : file_(file) {}

  template <typename T>
  void operator()(const T& value) {
    unsigned char bytes[sizeof(T)];
    StoreLE<T>(bytes, value);
    WriteAtPosition(file_, position_, sizeof(T), bytes);
  }
  template <typename T>
  void Elements(std::span<T> values) {
    for (const auto& v : values) (*this)(v);
  }
  void Text(const std::string& text) {
    file_.Seek(position_);
    WriteCountedStringAndAdvance(position_, text, file_);
  }
  void AdjustClampexGain(const double&) {}

 private:
  BinaryFile& file_;
  std::uint64_t position_ = 0;
};

class SettingsReader {
 public:
  explicit SettingsReader(BinaryFile& file) : file_(file) {}

  // Reads one field unless an earlier read came short.
  template <typename T>
  void operator()(T& value) {
    if (short_) return;
    unsigned char bytes[sizeof(T)];
    if (!ReadAtPosition(file_, position_, sizeof(T), bytes)) {
      short_ = true;
      return;
    }
    value = LoadLE<T>(bytes);
  }
  template <typename T>
  void Elements(std::span<T> values) {
    for (auto& v : values) (*this)(v);
  }
  // A counted text; false when the file ends before its last character.
  // Then the text keeps what it held: half an expression is no value. A
  // length beyond the end of the file counts as such an end, so nothing is
  // ever allocated for more than the file holds.
  bool Text(std::string& text) {
    std::int32_t length = 0;
    (*this)(length);
    if (short_) return false;
    if (length <= 0) {
      text.clear();
      return true;
    }
    if (static_cast<std::uint64_t>(length) > BytesLeft()) {
      short_ = true;
      return false;
    }
    std::string value(static_cast<std::size_t>(length), '\0');
    if (!ReadAtPosition(file_, position_, value.size(), value.data())) {
      short_ = true;
      return false;
    }
    text = std::move(value);
    return true;
  }
  // Early settings files hold exactly 204.8 here; it loads as a gain of 1.
  void AdjustClampexGain(double& gain) {
    if (!short_ && gain == 204.8) gain = 1.0;
  }

  bool Short() const { return short_; }
  std::uint64_t Position() const { return position_; }
  std::uint64_t BytesLeft() const {
    const std::uint64_t length = file_.GetLength();
    return position_ < length ? length - position_ : 0;
  }

 private:
  BinaryFile& file_;
  std::uint64_t position_ = 0;
  bool short_ = false;
};

// Part A: from the start of the file to the user-function text.
template <typename Io, typename S>
void WalkPartA(Io& io, S& s) {
  io(s.DisplayGain);
  io(s.OffsetXLeft);
  io(s.OffsetXRight);
  io(s.OffsetY);
  io(s.ZeroSubtract);
  io(s.LeakSubtract);
  io(s.ShowLeak);
  io(s.RelevantSegment);
  io(s.SegmentVoltageAxis);
  io(s.NumberOfComponents);
  io(s.ResultsOption);
  io(s.ShowMean);
  io(s.ShowInitialValue);
  io(s.ShowIntegral);
  io(s.ShowCursorMeasure);
  io(s.ShowFastTau);
  io(s.ShowSlowTau);
  io(s.ShowVerySlowTau);
  io(s.ShowCoefficients);
  io.Elements(Slice<0, 5>(s.Cursor));  // 92
  io(s.ActiveCursor);
  io.Elements(Slice<0, 2>(s.Level));
  io(s.ActiveLevel);
  io(s.NoiseMargin);
  io(s.FilterCutoff);
  io(s.SeriesFitFunction);
  io(s.FirstRecord);
  io(s.LastRecord);
  io(s.PolyComponents);
  // Only the first 20 here; all 100 again in part B, which wins on reading.
  io.Elements(Slice<0, 20>(s.SeriesFitValues));  // 180
  io(s.SeriesFitQuantity);                       // 340
  io(s.InvertYData);
  io(s.ExportType);
  io(s.ExportBetweenGreenCursors);
  io(s.ExportFiltered);
  io(s.SpectrumHalfLength);
  io(s.ShowIMaxAbsolute);
  io(s.ShowTMax);
  io(s.ShowSpecialI);
  io(s.ShowCursors);
  io(s.ShowZeroLine);
  io(s.LeakFactor);  // 384
  io(s.LeakShift);
  io(s.LeakOption);
  io(s.CorrelationCount);
  io(s.CorrelationAverageCount);
  io(s.Convert2CloseExps);
  io(s.NumberEntriesPerSeries);
  io(s.LastSelectedA);  // 420: kMinimumLength
  io(s.LastSelectedB);
  io(s.LeakSeries);
  io(s.FirstSeries);
  io(s.ScaleFactor);  // 436
  io(s.ScaleAdd);
  io(s.LineFilterFrequency);
  io(s.LineFilterBandwidth);
  io(s.SpareValue1);  // 468
  io(s.LineRemovalCount);
  io(s.ExportScaling);
  io(s.ExportTimeScaling);
  io(s.SpareValue2);  // 492
  io(s.SingleChannelCurrent);
  io(s.NumberOfChannels);
  io(s.NoiseLeak);
  io(s.MaxIter);  // 520
  io(s.FitLeak);
  io(s.DeltaForBinning);
  io(s.NumberOfSegments);
  io(s.UndersampleFactor);  // 540
}

// A[first..first+count-1] with their fit flags, as (double, int32) pairs.
template <std::size_t First, std::size_t Count, typename Io, typename S>
void WalkParameterPairs(Io& io, S& s) {
  static_assert(First + Count <= std::tuple_size_v<decltype(VudSettings::A)>);
  for (std::size_t i = First; i < First + Count; ++i) {
    io(s.A[i]);
    io(s.AFit[i]);
  }
}

// Part B: after the user-function text, up to the variable count.
template <typename Io, typename S, typename G>
void WalkPartB(Io& io, S& s, G& cell) {
  WalkParameterPairs<0, 32>(io, s);
  io(s.StepSize);  // 384
  io(s.EquidistantMeans);
  io.Elements(Slice<0, 100>(s.SeriesFitValues));  // 396
  io(s.AllowKeyboardInput);                       // 1196
  io(s.ShowParamsArray);
  io(s.RCFilterFrequency);
  io(s.BackgroundFromRedCursors);
  io(s.FitBackground);
  io(s.BackgroundNoise);
  io(s.ScaleVarTrace);
  io(s.SeriesMergeCount);  // 1236
  io(s.DrawLines);
  io(s.AddMultiplier);
  io(s.UseAddMultiplier);
  io(s.AddBetweenCursors);
  io(s.UseSDForIdealize);
  io(s.ShowSteadyState);
  io(s.AmpHistoBinWidth);  // 1268
  io(s.MinDwellTime);
  io(s.DwellHistoBinWidth);
  io(s.MinLogValue);
  io(s.DwellLogScale);  // 1300
  io(s.MinEventTime);
  io.Elements(Slice<0, 20>(s.MinLevelTime));
  io(s.SDGaussianNoise);  // 1388
  io(s.AmpHistoGreenOnly);
  io(s.GaussParamsToArray);
  io(s.SpareValue3);
  WalkParameterPairs<32, 96>(io, s);  // 1408
  io(s.SpareValue4);                  // 2560
  io(s.AmpHistoAutoScale);
  io(s.SeriesOfRange);
  io(s.FitSingleChannelCurrent);
  io(s.FitNumberOfChannels);
  io(s.UseSecondTrace);
  io(s.UpdateOnMovingInTree);
  io(s.UpdateOnChangeSettings);
  io(s.ShowVariance);
  io(s.OnlyGreenCursors);
  io(s.ShowStopButton);
  io(s.ShowIMaxPositive);
  io(s.ShowIMin);
  io(s.ShowIMaxFromData);
  io(s.Clampex55Gain);  // 2616
  io.AdjustClampexGain(s.Clampex55Gain);
  io(s.ViewType);
  io(s.LineFrequency);
  io.Elements(Slice<0, 6>(s.SpectrumOptions));  // 2636
  io(s.LorentzAutoInit);
  io(s.ShowTime);
  io(s.GaussStartMode);
  io(s.DimmedOverlay);
  io(s.OverlayAll);
  io(s.OpenChannelNoise);  // 2680
  io(s.FitOpenChannelNoise);
  io(s.LineFitAmplitude);
  io(s.LineFitPhase);
  io(s.LineFitIterations);  // 2708
  io(s.LineFitRounds);
  io(s.LineFitFrequency);
  io(s.AmpHistoLogScale);
  io(s.SpareValue5);
  io(s.LineFitFrom);
  io(s.LineFitApplyAlso);
  io(s.KoChannel1);
  io(s.KoChannel2);
  io(s.KoFactor);    // 2744
  io(s.AbfChannel);  // 2752
  io(s.SupportPoints);
  io(s.IdealizeGreenOnly);
  io(s.PickWithRightButton);
  io(s.LastSeries);
  io(s.SubtractLeakSeries);
  io(s.ShowOverviewWindow);
  io(s.CutPiecesCount);
  io(s.BinomialFitType);
  io(s.BinomP1);  // 2788
  io(s.FitBinomP1);
  io(s.BinomP2);
  io(s.FitBinomP2);
  io(s.BinomN);
  io(s.FitBinomN);
  io(s.BinomNP2);
  io(s.FitBinomNP2);
  io(s.MinJumpSize);  // 2836
  io(s.IdealizeJumps);
  io(s.AbsoluteJumpValues);
  io(s.NumberEntriesPerSeries2);
  io(s.FilterKind);  // 2856
  io(s.FilterOrder);
  io(s.MaxFilterCoefficients);
  io(s.SeriesResistance);  // 2868
  io(s.ConcatenateEntries);
  io(s.StretchExcludePoints);
  io(s.FoldEventsToSimulate);
  io(s.SimulationFilterFrequency);  // 2888
  io(s.SimulationChannels);
  io(s.SimulationVoltage);
  io(s.LinearLeakEntries);  // 2908
  io(s.CurrentChannel);
  io(s.TakeRsIntoAccount);
  io(s.UseAbfLibrary);
  io(s.FilteredFitFilterType);
  io(s.FitTimeZero);
  io(s.MoveBlueCursor);
  // The values of the "Fit Gating Cell" dialog live in the gating cell.
  io(cell.dataSet.rs);  // 2936
  io(cell.dataSet.cm);
  io(cell.dataSet.rm);
  io(cell.dataSet.fitRs);
  io(cell.dataSet.fitCm);
  io(cell.dataSet.fitRm);
  io(cell.qMax);  // 2972
  io(cell.fitQMax);
  io(cell.alpha0);
  io(cell.beta0);
  io(cell.zAlpha);
  io(cell.zTotal);
  io(cell.fitAlpha0);  // 3016
  io(cell.fitZAlpha);
  io(cell.fitBeta0);
  io(cell.fitZTotal);
  io(cell.dataSet.kind);  // 3032
  io(cell.dataSet.leakSubtraction);
  io(cell.dataSet.vHoldLeak);
  io(cell.dataSet.vTestLeak);
  io(cell.maxIterations);  // 3056
  io(cell.stepSize);
  io(s.SingleColumnSource);  // 3068
  io(s.FilteredFitFunction);
  io(s.FilteredFitDeltaV);
  io(s.FilteredFitRs);
  io(s.FilteredFitCm);
  io(s.FilteredFitRm);
  io(s.FitRs);  // 3108
  io(s.FitCm);
  io(s.FitRm);
  io(s.FilteredFitELeak);
  io(s.FitELeak);  // 3128
}

// Part C: after the last user-variable text, to the end of the file.
template <typename Io, typename S>
void WalkPartC(Io& io, S& s) {
  io(s.FlankingEntries);
  io(s.SeriesFitIndex);
  io(s.CyclesToSkip);
  io(s.OffsetPhi);
  io(s.RsCmCompensation);  // 20
  io(s.CapacityRs);
  io(s.CapacityCm);
  io(s.ShowErev);  // 40
  io(s.ShowAbsoluteTime);
  io(s.RsCmMethod);
  io(s.ShowCm);
  io(s.ShowRs);
  io(s.ShowRm);
  io(s.SlowComponentAutoInit);
  io(s.SlowComponentExponent);  // 68
  io(s.NumberOfExponentials);
  io(s.ImportColumnLayout);
  io(s.SpareValue6);
  io(s.NoiseUseLeak);
  io(s.NoiseShowLeakSubtracted);
  io(s.NoiseSubtractBaseline);
  io(s.RsCorrectionValue);  // 100
  io(s.RsReversalPotential);
  io(s.UseVariables);  // 116
  io(s.UseMarkov);
  io(s.StartProbabilities);
  io(s.MagicCapacitySegment);
  io(s.FlexibleSegments);
  io(s.MarkerSize);
  io(s.FillSymbols);
  io(s.UseXTable);
  io(s.UseFittedRs);
  io.Elements(Slice<0, 1000>(s.SegmentSelected));  // 152
  io(s.CorrectForRs);                              // 4152
  io(s.MeanFromPercent);
  io(s.MeanToPercent);
  io(s.ShowFinalFitValue);
  io.Elements(Slice<0, 50>(s.SeriesSelected));  // 4176
  io(s.VarMeanCopyContent);                     // 4376
  io(s.ExportSDOfVariance);
  io(s.VarMeanSubtractBackground);
  io(s.WriteTimeColumn);
  io(s.RampExportUnit);
  io(s.DecimalDot);  // 4396
}

// Adds the variable texts of a file. Texts beyond the table's capacity are
// refused; the refusal is shown once per file, not once per text.
void AddVariable(UserVariables& variables, const std::string& text, bool& refusalShown) {
  if (variables.GetCount() >= UserVariables::kMaxVariables) {
    if (refusalShown) return;
    refusalShown = true;
  }
  variables.Add(text);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::vector<SettingsFieldChange> BringIntoRanges(VudSettings& settings, GatingCellSettings& cell) {
  std::vector<SettingsFieldChange> changes = ClampSettingsToRanges(settings);
  for (SettingsFieldChange& c : ClampGatingCellToRanges(cell)) changes.push_back(std::move(c));
  return changes;
}

// A file that is no settings file puts hundreds of fields out of range:
// the message names the first ones and counts the rest.
constexpr std::size_t kListedFields = 5;

std::string OutsideRangesText(const std::string& path, const std::vector<SettingsFieldChange>& outside) {
  std::string text = "The file " + Quoted(path) + " is no settings file this program can use: " +
                     std::to_string(outside.size()) + (outside.size() == 1 ? " value lies" : " values lie") +
                     " outside the allowed ranges:";
  for (std::size_t i = 0; i < outside.size() && i < kListedFields; ++i)
    text += "\r\n" + outside[i].name + " = " + outside[i].before;
  if (outside.size() > kListedFields) text += "\r\n...";
  return text + "\r\nThe settings were not changed.";
}

bool SaveToPath(const VudSettings& settings, const GatingCellSettings& cell, const std::string& path) {
  const int error = ReplaceFile(path, [&](BinaryFile& file) { settings.WriteWithinRanges(file, cell); });
  if (error == 0) return true;
  AlertBox("Could not save the settings as " + Quoted(path) + ": " + FileErrorText(error) + ".");
  return false;
}

}  // namespace

int VudSettings::WriteToFile(BinaryFile& file, const GatingCellSettings& cell) const {
  SettingsWriter out(file);
  WalkPartA(out, *this);
  out.Text(UserFunction);
  WalkPartB(out, *this, cell);
  out(static_cast<std::int32_t>(Variables.GetCount()));
  for (int i = 0; i < Variables.GetCount(); ++i) out.Text(Variables.Text(i));
  WalkPartC(out, *this);
  return 1;
}

int VudSettings::WriteWithinRanges(BinaryFile& file, const GatingCellSettings& cell) const {
  VudSettings record(*this);
  GatingCellSettings cellRecord(cell);
  BringIntoRanges(record, cellRecord);
  return record.WriteToFile(file, cellRecord);
}

int VudSettings::ReadFromFile(BinaryFile& file, GatingCellSettings& cell) {
  // Everything is read into copies, which replace the record and the cell
  // only when the file is usable.
  VudSettings read(*this);
  GatingCellSettings readCell(cell);
  SettingsReader in(file);

  WalkPartA(in, read);
  if (in.Short() && in.Position() < kMinimumLength) return kSettingsTooShort;

  in.Text(read.UserFunction);
  WalkPartB(in, read, readCell);

  std::int32_t count = 0;
  in(count);
  if (!in.Short()) {
    // No file is written with a negative count.
    if (count < 0) return kSettingsDamaged;
    read.Variables.Clear();
    bool refusalShown = false;
    // Every text takes at least its 4-byte length, so a count beyond what
    // the file holds ends at the file's end, after the texts it does hold.
    for (std::int32_t i = 0; i < count && !in.Short(); ++i) {
      std::string text;
      if (in.Text(text)) AddVariable(read.Variables, text, refusalShown);
    }
  }
  WalkPartC(in, read);

  const int result = in.Short() ? kSettingsOlderFile : kSettingsComplete;
  if (result == kSettingsComplete) {
    // Loading a whole file never moves the record range.
    read.FirstRecord = FirstRecord;
    read.LastRecord = LastRecord;
    read.SeriesOfRange = SeriesOfRange;
  }
  *this = std::move(read);
  cell = readCell;
  return result;
}

int VudSettings::SaveWithDialog(const GatingCellSettings& cell) const {
  platform::Profile& profile = platform::CurrentProfile();
  platform::FileDialogRequest request;
  request.open = false;
  request.defaultExtension = kExtension;
  request.fileName = profile.GetString(kProfileSection, kProfileItem);
  request.filter = kFilter;
  request.overwritePrompt = true;
  const std::optional<std::string> path = platform::Current().FileDialog(request);
  if (!path) return kSettingsCommandCancelled;
  if (!SaveToPath(*this, cell, *path)) return kSettingsCommandFailed;
  profile.WriteString(kProfileSection, kProfileItem, *path);
  return kSettingsCommandDone;
}

int VudSettings::LoadWithDialog(GatingCellSettings& cell) {
  platform::Profile& profile = platform::CurrentProfile();
  platform::FileDialogRequest request;
  request.open = true;
  request.defaultExtension = kExtension;
  request.fileName = profile.GetString(kProfileSection, kProfileItem);
  request.filter = kFilter;
  request.fileMustExist = true;
  const std::optional<std::string> path = platform::Current().FileDialog(request);
  if (!path) return kSettingsCommandCancelled;
  if (LoadFromPath(*path, cell) != kSettingsCommandDone) return kSettingsCommandFailed;
  profile.WriteString(kProfileSection, kProfileItem, *path);
  return kSettingsCommandDone;
}

int VudSettings::LoadFromPath(const std::string& path, GatingCellSettings& cell) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) {
    AlertBox("Could not open the settings file " + Quoted(path) + ": " + FileErrorText(file.LastError()) + ".");
    return kSettingsCommandFailed;
  }
  // Read into copies: a file that cannot be used changes nothing.
  VudSettings read(*this);
  GatingCellSettings readCell(cell);
  switch (read.ReadFromFile(file, readCell)) {
    case kSettingsTooShort:
      AlertBox("The file " + Quoted(path) + " is too short to be a settings file. The settings were not changed.");
      return kSettingsCommandFailed;
    case kSettingsDamaged:
      AlertBox("The settings file " + Quoted(path) +
               " is damaged: its number of user variables is negative. The settings were not changed.");
      return kSettingsCommandFailed;
    default: break;
  }
  if (const std::vector<SettingsFieldChange> outside = SettingsOutsideRanges(read, readCell); !outside.empty()) {
    AlertBox(OutsideRangesText(path, outside));
    return kSettingsCommandFailed;
  }
  BringIntoRanges(read, readCell);  // orders the cursor pairs
  *this = std::move(read);
  cell = readCell;
  return kSettingsCommandDone;
}

int VudSettings::ReadProfileSettingsFile(GatingCellSettings& cell) {
  const std::string path = platform::CurrentProfile().GetString(kProfileSection, kProfileItem);
  BinaryFile file;
  if (path.empty() || !file.Open(path, BinaryFile::Mode::Read)) return kSettingsCommandFailed;
  const int result = ReadFromFile(file, cell);
  // Start-up says nothing; the values were reported when the file was loaded.
  if (result == kSettingsComplete || result == kSettingsOlderFile) BringIntoRanges(*this, cell);
  return result;
}
