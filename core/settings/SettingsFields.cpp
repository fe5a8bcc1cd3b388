#include "core/settings/SettingsFields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "core/settings/GatingCellSettings.h"
#include "core/settings/SettingsRanges.h"
#include "core/util/NumberText.h"
#include "core/util/TextLines.h"

namespace {

enum class Kind { Int, Double, Text };

struct FieldRef {
  const char* name;
  Kind kind;
  int count;  // 0 for a scalar, else the number of array elements
  void* (*at)(VudSettings&);
  // The values every element may hold (SettingsRanges.h); ints by value.
  double min = -std::numeric_limits<double>::infinity();
  double max = std::numeric_limits<double>::infinity();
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

template <typename T>
constexpr double LowestOf() {
  if constexpr (KindOf<T>() == Kind::Int) return std::numeric_limits<int>::min();
  return -std::numeric_limits<double>::infinity();
}
template <typename T>
constexpr double HighestOf() {
  if constexpr (KindOf<T>() == Kind::Int) return std::numeric_limits<int>::max();
  return std::numeric_limits<double>::infinity();
}

// A field that takes any value of its type.
#define FIELD(F)                                                                              \
  FieldRef {                                                                                  \
    #F, KindOf<decltype(VudSettings::F)>(), Shape<decltype(VudSettings::F)>::kCount,          \
        [](VudSettings& s) -> void* { return &s.F; }, LowestOf<decltype(VudSettings::F)>(),   \
        HighestOf<decltype(VudSettings::F)>()                                                 \
  }
// A field limited to settings_range::R.
#define RANGED(F, R)                                                                          \
  FieldRef {                                                                                  \
    #F, KindOf<decltype(VudSettings::F)>(), Shape<decltype(VudSettings::F)>::kCount,          \
        [](VudSettings& s) -> void* { return &s.F; }, static_cast<double>(settings_range::R.min), \
        static_cast<double>(settings_range::R.max)                                            \
  }

const std::vector<FieldRef>& Fields() {
  static const std::vector<FieldRef> fields = {
    FIELD(DisplayGain), RANGED(OffsetXLeft, kOffsetX), RANGED(OffsetXRight, kOffsetX), FIELD(OffsetY), FIELD(DecimalDot),
    RANGED(NumberOfExponentials, kNumberOfExponentials), FIELD(WriteTimeColumn), RANGED(ImportColumnLayout, kImportColumnLayout), RANGED(RampExportUnit, kRampExportUnit),
    RANGED(VarMeanCopyContent, kVarMeanCopyContent), FIELD(ExportSDOfVariance), FIELD(VarMeanSubtractBackground),
    FIELD(ZeroSubtract), FIELD(LeakSubtract), FIELD(ShowLeak), RANGED(RelevantSegment, kRelevantSegment),
    FIELD(SegmentVoltageAxis), RANGED(NumberOfComponents, kNumberOfComponents), FIELD(ResultsOption), FIELD(ShowMean),
    FIELD(ShowInitialValue), FIELD(ShowIntegral), FIELD(ShowCursorMeasure), FIELD(ShowFastTau),
    FIELD(ShowSlowTau), FIELD(ShowVerySlowTau), FIELD(ShowCoefficients), FIELD(ShowIMaxPositive),
    FIELD(ShowIMin), RANGED(Cursor, kCursor), RANGED(ActiveCursor, kActiveCursor), FIELD(Level), RANGED(ActiveLevel, kActiveLevel),
    FIELD(NoiseMargin), FIELD(FilterCutoff), RANGED(SeriesFitFunction, kSeriesFitFunction), FIELD(FirstRecord),
    FIELD(LastRecord), FIELD(SeriesOfRange), RANGED(PolyComponents, kPolyComponents), FIELD(SeriesFitValues),
    RANGED(SeriesFitQuantity, kSeriesFitQuantity), FIELD(InvertYData), RANGED(ExportType, kExportType), FIELD(ExportBetweenGreenCursors),
    FIELD(ExportFiltered), RANGED(SpectrumHalfLength, kSpectrumHalfLength), FIELD(ShowIMaxAbsolute), FIELD(ShowTMax),
    FIELD(ShowSpecialI), FIELD(ShowParamsArray), FIELD(ShowSteadyState), FIELD(ShowVariance),
    FIELD(ShowIMaxFromData), FIELD(ShowErev), FIELD(ShowFinalFitValue), FIELD(ShowCursors),
    FIELD(OnlyGreenCursors), FIELD(ShowZeroLine), FIELD(LeakFactor), FIELD(LeakShift), RANGED(LeakOption, kLeakOption),
    RANGED(CorrelationCount, kCorrelationCount), RANGED(CorrelationAverageCount, kCorrelationCount), FIELD(Convert2CloseExps),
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
    RANGED(UseSDForIdealize, kUseSDForIdealize), FIELD(AmpHistoBinWidth), FIELD(MinDwellTime), FIELD(DwellHistoBinWidth),
    FIELD(MinLogValue), FIELD(DwellLogScale), RANGED(MinEventTime, kMinEventTime), FIELD(MinLevelTime),
    FIELD(SDGaussianNoise), FIELD(AmpHistoGreenOnly), FIELD(GaussParamsToArray), FIELD(SpareValue3),
    FIELD(SpareValue4), FIELD(AmpHistoAutoScale), FIELD(UseSecondTrace), FIELD(UpdateOnMovingInTree),
    FIELD(UpdateOnChangeSettings), FIELD(ShowStopButton), FIELD(Clampex55Gain), RANGED(ViewType, kViewType),
    FIELD(LineFrequency), FIELD(SpectrumOptions), FIELD(LorentzAutoInit), FIELD(ShowTime),
    RANGED(GaussStartMode, kGaussStartMode), FIELD(DimmedOverlay), FIELD(OverlayAll), FIELD(OpenChannelNoise),
    FIELD(FitOpenChannelNoise), FIELD(LineFitAmplitude), FIELD(LineFitPhase), FIELD(LineFitIterations),
    FIELD(LineFitRounds), FIELD(LineFitFrequency), FIELD(AmpHistoLogScale), FIELD(SpareValue5),
    FIELD(LineFitFrom), FIELD(LineFitApplyAlso), FIELD(KoChannel1), FIELD(KoChannel2), FIELD(KoFactor),
    RANGED(AbfChannel, kAbfChannel), FIELD(SupportPoints), RANGED(IdealizeGreenOnly, kIdealizeGreenOnly), FIELD(PickWithRightButton),
    FIELD(LineFitWholeFile), FIELD(ShowOverviewWindow), FIELD(CutPiecesCount), RANGED(BinomialFitType, kBinomialFitType),
    RANGED(BinomP1, kProbability), FIELD(FitBinomP1), RANGED(BinomP2, kProbability), FIELD(FitBinomP2), FIELD(BinomN), FIELD(FitBinomN),
    FIELD(BinomNP2), FIELD(FitBinomNP2), FIELD(MinJumpSize), FIELD(IdealizeJumps),
    FIELD(AbsoluteJumpValues), FIELD(NumberEntriesPerSeries2), RANGED(FilterKind, kFilterKind), RANGED(FilterOrder, kFilterOrder),
    RANGED(MaxFilterCoefficients, kMaxFilterCoefficients), FIELD(SeriesResistance), FIELD(ConcatenateEntries),
    RANGED(StretchExcludePoints, kStretchExcludePoints), FIELD(FoldEventsToSimulate), FIELD(SimulationFilterFrequency),
    FIELD(SimulationChannels), FIELD(SimulationVoltage), FIELD(SeriesFitIndex), RANGED(LinearLeakEntries, kLinearLeakEntries),
    RANGED(CurrentChannel, kCurrentChannel), FIELD(TakeRsIntoAccount), FIELD(UseAbfLibrary), RANGED(FilteredFitFilterType, kFilteredFitFilterType),
    FIELD(FitTimeZero), FIELD(MoveBlueCursor), RANGED(SingleColumnSource, kSingleColumnSource), RANGED(FilteredFitFunction, kFilteredFitFunction),
    FIELD(FilteredFitDeltaV), FIELD(FilteredFitRs), FIELD(FilteredFitCm), FIELD(FilteredFitRm),
    FIELD(FitRs), FIELD(FitCm), FIELD(FitRm), FIELD(FilteredFitELeak), FIELD(FitELeak),
    FIELD(FlankingEntries), RANGED(CyclesToSkip, kCyclesToSkip), FIELD(OffsetPhi), FIELD(RsCmCompensation),
    FIELD(CapacityRs), FIELD(CapacityCm), FIELD(ShowAbsoluteTime), RANGED(RsCmMethod, kRsCmMethod), FIELD(ShowCm),
    FIELD(ShowRs), FIELD(ShowRm), FIELD(SlowComponentAutoInit), FIELD(SlowComponentExponent),
    FIELD(SpareValue6), FIELD(NoiseUseLeak), FIELD(NoiseShowLeakSubtracted), FIELD(NoiseSubtractBaseline),
    FIELD(UseVariables), FIELD(UseMarkov), RANGED(StartProbabilities, kStartProbabilities), FIELD(MagicCapacitySegment),
    FIELD(RsCorrectionValue), FIELD(RsReversalPotential), FIELD(FlexibleSegments), FIELD(MarkerSize),
    FIELD(FillSymbols), FIELD(UseXTable), FIELD(UseFittedRs), FIELD(SegmentSelected),
    FIELD(SeriesSelected), FIELD(CorrectForRs), RANGED(MeanFromPercent, kPercent), RANGED(MeanToPercent, kPercent),
  };
  return fields;
}

#undef FIELD
#undef RANGED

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

namespace {

std::string ValueText(double value, Kind kind) {
  if (kind == Kind::Int) return std::to_string(static_cast<long long>(value));
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return ShortNumberText(value, 10);
}

std::string ElementName(const char* name, int count, int index) {
  return count > 0 ? std::string(name) + "[" + std::to_string(index) + "]" : name;
}

// Brings one value into [min, max]; a real that is no finite number takes
// the field's default first. True when the value changed.
template <typename T>
bool Clamp(T& value, T fallback, double min, double max) {
  double v = static_cast<double>(value);
  if (!std::isfinite(v)) v = static_cast<double>(fallback);
  v = std::clamp(v, min, max);
  const T clamped = static_cast<T>(v);
  if (clamped == value) return false;
  value = clamped;
  return true;
}

template <typename T>
void ClampElement(T& value, T fallback, double min, double max, const std::string& name, Kind kind,
                  std::vector<SettingsFieldChange>& changes) {
  const T before = value;
  if (Clamp(value, fallback, min, max))
    changes.push_back({name, ValueText(static_cast<double>(before), kind), ValueText(static_cast<double>(value), kind)});
}

}  // namespace

std::vector<SettingsFieldChange> ClampSettingsToRanges(VudSettings& settings) {
  static const VudSettings defaults;
  std::vector<SettingsFieldChange> changes;
  for (const FieldRef& f : Fields()) {
    if (f.kind == Kind::Text) continue;
    void* at = f.at(settings);
    // The table's accessors take a mutable record; the defaults are only read.
    void* fallback = f.at(const_cast<VudSettings&>(defaults));
    for (int i = 0; i < std::max(f.count, 1); ++i) {
      const std::string name = ElementName(f.name, f.count, i);
      if (f.kind == Kind::Int)
        ClampElement(static_cast<int*>(at)[i], static_cast<int*>(fallback)[i], f.min, f.max, name, f.kind, changes);
      else
        ClampElement(static_cast<double*>(at)[i], static_cast<double*>(fallback)[i], f.min, f.max, name, f.kind,
                     changes);
    }
  }
  // Together the two zoom offsets hide at most the whole trace.
  const double room = settings_range::kOffsetX.max - settings.OffsetXLeft;
  ClampElement(settings.OffsetXRight, defaults.OffsetXRight, settings_range::kOffsetX.min, room, "OffsetXRight",
               Kind::Double, changes);
  // The red and the green pair each start with their smaller value.
  for (std::size_t pair : {std::size_t{0}, std::size_t{2}}) {
    double& low = settings.Cursor[pair];
    double& high = settings.Cursor[pair + 1];
    if (low <= high) continue;
    changes.push_back({ElementName("Cursor", 5, static_cast<int>(pair)), ValueText(low, Kind::Double),
                       ValueText(high, Kind::Double)});
    changes.push_back({ElementName("Cursor", 5, static_cast<int>(pair) + 1), ValueText(high, Kind::Double),
                       ValueText(low, Kind::Double)});
    std::swap(low, high);
  }
  return changes;
}

std::vector<SettingsFieldChange> ClampGatingCellToRanges(GatingCellSettings& cell) {
  const GatingCellSettings d;
  std::vector<SettingsFieldChange> changes;
  constexpr double kLow = -std::numeric_limits<double>::infinity();
  constexpr double kHigh = std::numeric_limits<double>::infinity();
  auto real = [&](double& v, double fallback, const char* name) {
    ClampElement(v, fallback, kLow, kHigh, std::string("gating cell ") + name, Kind::Double, changes);
  };
  GatingDataSet& s = cell.dataSet;
  real(s.rs, d.dataSet.rs, "Rs");
  real(s.cm, d.dataSet.cm, "Cm");
  real(s.rm, d.dataSet.rm, "Rm");
  real(cell.qMax, d.qMax, "Q max");
  real(cell.alpha0, d.alpha0, "alpha0");
  real(cell.beta0, d.beta0, "beta0");
  real(cell.zAlpha, d.zAlpha, "z alpha");
  real(cell.zTotal, d.zTotal, "z Total");
  real(s.vHoldLeak, d.dataSet.vHoldLeak, "VHold leak subtr");
  real(s.vTestLeak, d.dataSet.vTestLeak, "VTest leak subtr");
  real(cell.stepSize, d.stepSize, "Step size");
  ClampElement(s.kind, d.dataSet.kind, settings_range::kGatingFitKind.min, settings_range::kGatingFitKind.max,
               "gating cell fit-data mode", Kind::Int, changes);
  return changes;
}
