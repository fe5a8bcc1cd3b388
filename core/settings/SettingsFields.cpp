#include "core/settings/SettingsFields.h"

#include <array>
#include <cstddef>
#include <type_traits>

#include "core/util/NumberText.h"
#include "core/util/TextLines.h"

namespace {

enum class Kind { Int, Double, Text };

struct FieldRef {
  const char* name;
  Kind kind;
  int count;  // 0 for a scalar, else the number of array elements
  void* (*at)(VudSettings&);
};

template <typename T>
struct Shape {
  using Element = T;
  static constexpr int kCount = 0;
};
template <typename E, std::size_t N>
struct Shape<std::array<E, N>> {
  using Element = E;
  static constexpr int kCount = static_cast<int>(N);
};

template <typename T>
constexpr Kind KindOf() {
  using E = typename Shape<T>::Element;
  static_assert(std::is_same_v<E, int> || std::is_same_v<E, double> || std::is_same_v<E, std::string>);
  if constexpr (std::is_same_v<E, int>) return Kind::Int;
  else if constexpr (std::is_same_v<E, double>) return Kind::Double;
  else return Kind::Text;
}

#define FIELD(F)                                                                              \
  FieldRef {                                                                                  \
    #F, KindOf<decltype(VudSettings::F)>(), Shape<decltype(VudSettings::F)>::kCount,          \
        [](VudSettings& s) -> void* { return &s.F; }                                          \
  }

const std::vector<FieldRef>& Fields() {
  static const std::vector<FieldRef> fields = {
    FIELD(DisplayGain), FIELD(OffsetXLeft), FIELD(OffsetXRight), FIELD(OffsetY), FIELD(DecimalDot),
    FIELD(NumberOfExponentials), FIELD(WriteTimeColumn), FIELD(ImportColumnLayout), FIELD(RampExportUnit),
    FIELD(VarMeanCopyContent), FIELD(ExportSDOfVariance), FIELD(VarMeanSubtractBackground),
    FIELD(ZeroSubtract), FIELD(LeakSubtract), FIELD(ShowLeak), FIELD(RelevantSegment),
    FIELD(SegmentVoltageAxis), FIELD(NumberOfComponents), FIELD(ResultsOption), FIELD(ShowMean),
    FIELD(ShowInitialValue), FIELD(ShowIntegral), FIELD(ShowCursorMeasure), FIELD(ShowFastTau),
    FIELD(ShowSlowTau), FIELD(ShowVerySlowTau), FIELD(ShowCoefficients), FIELD(ShowIMaxPositive),
    FIELD(ShowIMin), FIELD(Cursor), FIELD(ActiveCursor), FIELD(Level), FIELD(ActiveLevel),
    FIELD(NoiseMargin), FIELD(FilterCutoff), FIELD(SeriesFitFunction), FIELD(FirstRecord),
    FIELD(LastRecord), FIELD(SeriesOfRange), FIELD(PolyComponents), FIELD(SeriesFitValues),
    FIELD(SeriesFitQuantity), FIELD(InvertYData), FIELD(ExportType), FIELD(ExportBetweenGreenCursors),
    FIELD(ExportFiltered), FIELD(SpectrumHalfLength), FIELD(ShowIMaxAbsolute), FIELD(ShowTMax),
    FIELD(ShowSpecialI), FIELD(ShowParamsArray), FIELD(ShowSteadyState), FIELD(ShowVariance),
    FIELD(ShowIMaxFromData), FIELD(ShowErev), FIELD(ShowFinalFitValue), FIELD(ShowCursors),
    FIELD(OnlyGreenCursors), FIELD(ShowZeroLine), FIELD(LeakFactor), FIELD(LeakShift), FIELD(LeakOption),
    FIELD(CorrelationCount), FIELD(CorrelationAverageCount), FIELD(Convert2CloseExps),
    FIELD(NumberEntriesPerSeries), FIELD(LastSelectedA), FIELD(LastSelectedB), FIELD(LeakSeries),
    FIELD(FirstSeries), FIELD(LastSeries), FIELD(SubtractLeakSeries), FIELD(ScaleFactor), FIELD(ScaleAdd),
    FIELD(LineFilterFrequency), FIELD(LineFilterBandwidth), FIELD(SpareValue1), FIELD(LineRemovalCount),
    FIELD(ExportScaling), FIELD(ExportTimeScaling), FIELD(SpareValue2), FIELD(SingleChannelCurrent),
    FIELD(NumberOfChannels), FIELD(NoiseLeak), FIELD(MaxIter), FIELD(StepSize), FIELD(FitLeak),
    FIELD(FitSingleChannelCurrent), FIELD(FitNumberOfChannels), FIELD(BackgroundFromRedCursors),
    FIELD(FitBackground), FIELD(BackgroundNoise), FIELD(DeltaForBinning), FIELD(NumberOfSegments),
    FIELD(UndersampleFactor), FIELD(EquidistantMeans), FIELD(DrawLines), FIELD(UserFunction), FIELD(A),
    FIELD(AFit), FIELD(AllowKeyboardInput), FIELD(RCFilterFrequency), FIELD(ScaleVarTrace),
    FIELD(SeriesMergeCount), FIELD(AddMultiplier), FIELD(UseAddMultiplier), FIELD(AddBetweenCursors),
    FIELD(UseSDForIdealize), FIELD(AmpHistoBinWidth), FIELD(MinDwellTime), FIELD(DwellHistoBinWidth),
    FIELD(MinLogValue), FIELD(DwellLogScale), FIELD(MinEventTime), FIELD(MinLevelTime),
    FIELD(SDGaussianNoise), FIELD(AmpHistoGreenOnly), FIELD(GaussParamsToArray), FIELD(SpareValue3),
    FIELD(SpareValue4), FIELD(AmpHistoAutoScale), FIELD(UseSecondTrace), FIELD(UpdateOnMovingInTree),
    FIELD(UpdateOnChangeSettings), FIELD(ShowStopButton), FIELD(Clampex55Gain), FIELD(ViewType),
    FIELD(LineFrequency), FIELD(SpectrumOptions), FIELD(LorentzAutoInit), FIELD(ShowTime),
    FIELD(GaussStartMode), FIELD(DimmedOverlay), FIELD(OverlayAll), FIELD(OpenChannelNoise),
    FIELD(FitOpenChannelNoise), FIELD(LineFitAmplitude), FIELD(LineFitPhase), FIELD(LineFitIterations),
    FIELD(LineFitRounds), FIELD(LineFitFrequency), FIELD(AmpHistoLogScale), FIELD(SpareValue5),
    FIELD(LineFitFrom), FIELD(LineFitApplyAlso), FIELD(KoChannel1), FIELD(KoChannel2), FIELD(KoFactor),
    FIELD(AbfChannel), FIELD(SupportPoints), FIELD(IdealizeGreenOnly), FIELD(PickWithRightButton),
    FIELD(LineFitWholeFile), FIELD(ShowOverviewWindow), FIELD(CutPiecesCount), FIELD(BinomialFitType),
    FIELD(BinomP1), FIELD(FitBinomP1), FIELD(BinomP2), FIELD(FitBinomP2), FIELD(BinomN), FIELD(FitBinomN),
    FIELD(BinomNP2), FIELD(FitBinomNP2), FIELD(MinJumpSize), FIELD(IdealizeJumps),
    FIELD(AbsoluteJumpValues), FIELD(NumberEntriesPerSeries2), FIELD(FilterKind), FIELD(FilterOrder),
    FIELD(MaxFilterCoefficients), FIELD(SeriesResistance), FIELD(ConcatenateEntries),
    FIELD(StretchExcludePoints), FIELD(FoldEventsToSimulate), FIELD(SimulationFilterFrequency),
    FIELD(SimulationChannels), FIELD(SimulationVoltage), FIELD(SeriesFitIndex), FIELD(LinearLeakEntries),
    FIELD(CurrentChannel), FIELD(TakeRsIntoAccount), FIELD(UseAbfLibrary), FIELD(FilteredFitFilterType),
    FIELD(FitTimeZero), FIELD(MoveBlueCursor), FIELD(SingleColumnSource), FIELD(FilteredFitFunction),
    FIELD(FilteredFitDeltaV), FIELD(FilteredFitRs), FIELD(FilteredFitCm), FIELD(FilteredFitRm),
    FIELD(FitRs), FIELD(FitCm), FIELD(FitRm), FIELD(FilteredFitELeak), FIELD(FitELeak),
    FIELD(FlankingEntries), FIELD(CyclesToSkip), FIELD(OffsetPhi), FIELD(RsCmCompensation),
    FIELD(CapacityRs), FIELD(CapacityCm), FIELD(ShowAbsoluteTime), FIELD(RsCmMethod), FIELD(ShowCm),
    FIELD(ShowRs), FIELD(ShowRm), FIELD(SlowComponentAutoInit), FIELD(SlowComponentExponent),
    FIELD(SpareValue6), FIELD(NoiseUseLeak), FIELD(NoiseShowLeakSubtracted), FIELD(NoiseSubtractBaseline),
    FIELD(UseVariables), FIELD(UseMarkov), FIELD(StartProbabilities), FIELD(MagicCapacitySegment),
    FIELD(RsCorrectionValue), FIELD(RsReversalPotential), FIELD(FlexibleSegments), FIELD(MarkerSize),
    FIELD(FillSymbols), FIELD(UseXTable), FIELD(UseFittedRs), FIELD(SegmentSelected),
    FIELD(SeriesSelected), FIELD(CorrectForRs), FIELD(MeanFromPercent), FIELD(MeanToPercent),
  };
  return fields;
}

#undef FIELD

struct Target {
  const FieldRef* field = nullptr;
  int index = 0;
};

// "Name" or "Name[i]"; an array needs its index, a scalar must not have one.
std::optional<Target> Find(const std::string& text) {
  std::string name = Trim(text);
  int index = -1;
  const std::size_t open = name.find('[');
  if (open != std::string::npos) {
    if (name.back() != ']') return std::nullopt;
    const std::string digits = name.substr(open + 1, name.size() - open - 2);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    index = std::stoi(digits);
    name.resize(open);
  }
  for (const FieldRef& f : Fields()) {
    if (name != f.name) continue;
    if (f.count == 0 && index < 0) return Target{&f, 0};
    if (f.count > 0 && index >= 0 && index < f.count) return Target{&f, index};
    return std::nullopt;
  }
  return std::nullopt;
}

bool WholeInt(const std::string& text, int& value) {
  const std::string t = Trim(text);
  long long v = 0;
  std::size_t end = 0;
  if (t.empty() || !ParseIntPrefix(t, v, end) || end != t.size()) return false;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

bool WholeDouble(const std::string& text, double& value) {
  const std::string t = Trim(text);
  std::size_t end = 0;
  return !t.empty() && ParseNumberPrefix(t, value, end) && end == t.size();
}

}  // namespace

SettingsFieldResult SetSettingsField(VudSettings& settings, const std::string& name, const std::string& value) {
  const std::optional<Target> target = Find(name);
  if (!target) return SettingsFieldResult::UnknownField;
  void* at = target->field->at(settings);
  switch (target->field->kind) {
    case Kind::Int: {
      int v = 0;
      if (!WholeInt(value, v)) return SettingsFieldResult::BadValue;
      static_cast<int*>(at)[target->index] = v;
      break;
    }
    case Kind::Double: {
      double v = 0;
      if (!WholeDouble(value, v)) return SettingsFieldResult::BadValue;
      static_cast<double*>(at)[target->index] = v;
      break;
    }
    case Kind::Text: static_cast<std::string*>(at)[target->index] = value; break;
  }
  return SettingsFieldResult::Set;
}

std::optional<std::string> GetSettingsField(const VudSettings& settings, const std::string& name) {
  const std::optional<Target> target = Find(name);
  if (!target) return std::nullopt;
  // The table's accessors take a mutable record; nothing is written through it here.
  void* at = target->field->at(const_cast<VudSettings&>(settings));
  switch (target->field->kind) {
    case Kind::Int: return std::to_string(static_cast<int*>(at)[target->index]);
    case Kind::Double: return ShortNumberText(static_cast<double*>(at)[target->index], 17, 2);
    case Kind::Text: return static_cast<std::string*>(at)[target->index];
  }
  return std::nullopt;
}

std::vector<std::string> SettingsFieldNames() {
  std::vector<std::string> names;
  for (const FieldRef& f : Fields()) names.push_back(std::string(f.name) + (f.count > 0 ? "[]" : ""));
  return names;
}
