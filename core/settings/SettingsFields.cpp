/*
 * Maps field names to typed places in the settings record through one static table, which serves
 * both access by text and the limiting of values. Setting and getting resolve a name to a table
 * row and an element index, then cast the row's untyped pointer according to its kind. Clamping
 * walks the same rows in order, holds each number against the row's limits and logs what changed
 * as text. The gating cell has no rows, so its values are clamped by explicit calls that share the
 * same helper and change list.
 */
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

// Decides which pointer type the untyped address is cast to. The cast is right only because KindOf
// derives the kind from the member's declared type.
enum class Kind { Int, Double, Text };

struct FieldRef {
  // A string literal that the macros make from the member itself, so it needs no owner and follows
  // a renamed member.
  const char* name;
  Kind kind;
  int count;  // 0 for a scalar, else the number of array elements
  // Gives the address of a scalar or of a whole std::array. Callers index it as a pointer to the
  // first element, which relies on the array's elements lying contiguously from its start.
  void* (*at)(VudSettings&);
  // The values every element may hold (SettingsRanges.h); ints by value.
  double min = -std::numeric_limits<double>::infinity();
  // The limits are doubles for int fields too; a double holds every 32-bit int exactly, so the
  // comparison loses nothing.
  double max = std::numeric_limits<double>::infinity();
};

// Splits a member type into element type and count. A plain type has count 0, not 1, so that a
// scalar stays distinct from an array of length one.
template <typename T>
struct Shape {
  using Element = T;
  static constexpr int kCount = 0;
};
// Unwraps one array level: std::array<int, 6> gives int and 6. A nested array would leave an array
// as Element and be stopped by the assertion in KindOf.
template <typename E, std::size_t N>
struct Shape<std::array<E, N>> {
  using Element = E;
  static constexpr int kCount = static_cast<int>(N);
};

template <typename T>
constexpr Kind KindOf() {
  using E = typename Shape<T>::Element;
  // A member of another type, such as bool or float, stops the build here instead of being
  // accessed through a wrong cast later.
  static_assert(std::is_same_v<E, int> || std::is_same_v<E, double> || std::is_same_v<E, std::string>);
  if constexpr (std::is_same_v<E, int>) return Kind::Int;
  else if constexpr (std::is_same_v<E, double>) return Kind::Double;
  else return Kind::Text;
}

template <typename T>
constexpr double LowestOf() {
  // The int limits convert to double exactly, so an int field without a range of its own passes
  // through the clamp unchanged.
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

// The row order is the order of the listed names and of the reported changes. A new member of the
// record needs a row here: without one it cannot be reached by name and clamping passes over it.
const std::vector<FieldRef>& Fields() {
  // Built on the first call and never changed afterwards, so the row pointers that Find hands out
  // stay valid.
  static const std::vector<FieldRef> fields = {
    RANGED(DisplayGain, kDisplayGain), RANGED(OffsetXLeft, kOffsetX), RANGED(OffsetXRight, kOffsetX),
    RANGED(OffsetY, kMagnitude), RANGED(DecimalDot, kFlag), RANGED(NumberOfExponentials, kNumberOfExponentials),
    RANGED(WriteTimeColumn, kFlag), RANGED(ImportColumnLayout, kImportColumnLayout),
    RANGED(RampExportUnit, kRampExportUnit), RANGED(VarMeanCopyContent, kVarMeanCopyContent),
    RANGED(ExportSDOfVariance, kFlag), RANGED(VarMeanSubtractBackground, kFlag), RANGED(ZeroSubtract, kFlag),
    RANGED(LeakSubtract, kFlag), RANGED(ShowLeak, kFlag), RANGED(RelevantSegment, kRelevantSegment),
    RANGED(SegmentVoltageAxis, kFlag), RANGED(NumberOfComponents, kNumberOfComponents), RANGED(ResultsOption, kKept),
    RANGED(ShowMean, kFlag), RANGED(ShowInitialValue, kFlag), RANGED(ShowIntegral, kFlag),
    RANGED(ShowCursorMeasure, kFlag), RANGED(ShowFastTau, kFlag), RANGED(ShowSlowTau, kFlag),
    RANGED(ShowVerySlowTau, kFlag), RANGED(ShowCoefficients, kFlag), RANGED(ShowIMaxPositive, kFlag),
    RANGED(ShowIMin, kFlag), RANGED(Cursor, kCursor), RANGED(ActiveCursor, kActiveCursor),
    RANGED(Level, kSampleLevel), RANGED(ActiveLevel, kActiveLevel), RANGED(NoiseMargin, kNonNegative),
    RANGED(FilterCutoff, kFrequency), RANGED(SeriesFitFunction, kSeriesFitFunction), RANGED(FirstRecord, kIndex),
    RANGED(LastRecord, kIndex), RANGED(SeriesOfRange, kIndex), RANGED(PolyComponents, kPolyComponents),
    RANGED(SeriesFitValues, kParameter), RANGED(SeriesFitQuantity, kSeriesFitQuantity), RANGED(InvertYData, kFlag),
    RANGED(ExportType, kExportType), RANGED(ExportBetweenGreenCursors, kFlag), RANGED(ExportFiltered, kFlag),
    RANGED(SpectrumHalfLength, kSpectrumHalfLength), RANGED(ShowIMaxAbsolute, kFlag), RANGED(ShowTMax, kFlag),
    RANGED(ShowSpecialI, kFlag), RANGED(ShowParamsArray, kFlag), RANGED(ShowSteadyState, kFlag),
    RANGED(ShowVariance, kFlag), RANGED(ShowIMaxFromData, kFlag), RANGED(ShowErev, kFlag),
    RANGED(ShowFinalFitValue, kFlag), RANGED(ShowCursors, kFlag), RANGED(OnlyGreenCursors, kFlag),
    RANGED(ShowZeroLine, kFlag), RANGED(LeakFactor, kMagnitude), RANGED(LeakShift, kMagnitude),
    RANGED(LeakOption, kLeakOption), RANGED(CorrelationCount, kCorrelationCount),
    RANGED(CorrelationAverageCount, kCorrelationCount), RANGED(Convert2CloseExps, kFlag),
    RANGED(NumberEntriesPerSeries, kFlag), RANGED(LastSelectedA, kIndex), RANGED(LastSelectedB, kIndex),
    RANGED(LeakSeries, kIndex), RANGED(FirstSeries, kIndex), RANGED(LastSeries, kIndex),
    RANGED(SubtractLeakSeries, kFlag), RANGED(ScaleFactor, kMagnitude), RANGED(ScaleAdd, kMagnitude),
    RANGED(LineFilterFrequency, kFrequency), RANGED(LineFilterBandwidth, kFrequency), RANGED(SpareValue1, kKept),
    RANGED(LineRemovalCount, kCount), RANGED(ExportScaling, kMagnitude), RANGED(ExportTimeScaling, kMagnitude),
    RANGED(SpareValue2, kKept), RANGED(SingleChannelCurrent, kMagnitude), RANGED(NumberOfChannels, kNonNegative),
    RANGED(NoiseLeak, kMagnitude), RANGED(MaxIter, kCount), RANGED(StepSize, kMagnitude), RANGED(FitLeak, kFlag),
    RANGED(FitSingleChannelCurrent, kFlag), RANGED(FitNumberOfChannels, kFlag),
    RANGED(BackgroundFromRedCursors, kFlag), RANGED(FitBackground, kFlag), RANGED(BackgroundNoise, kMagnitude),
    RANGED(DeltaForBinning, kNonNegative), RANGED(NumberOfSegments, kCount), RANGED(UndersampleFactor, kCount),
    RANGED(EquidistantMeans, kFlag), RANGED(DrawLines, kFlag), FIELD(UserFunction), RANGED(A, kParameter),
    RANGED(AFit, kFlag), RANGED(AllowKeyboardInput, kFlag), RANGED(RCFilterFrequency, kMagnitude),
    RANGED(ScaleVarTrace, kMagnitude), RANGED(SeriesMergeCount, kCount), RANGED(AddMultiplier, kMagnitude),
    RANGED(UseAddMultiplier, kFlag), RANGED(AddBetweenCursors, kFlag), RANGED(UseSDForIdealize, kUseSDForIdealize),
    RANGED(AmpHistoBinWidth, kNonNegative), RANGED(MinDwellTime, kMagnitude),
    RANGED(DwellHistoBinWidth, kNonNegative), RANGED(MinLogValue, kMagnitude), RANGED(DwellLogScale, kFlag),
    RANGED(MinEventTime, kMinEventTime), RANGED(MinLevelTime, kCount), RANGED(SDGaussianNoise, kNonNegative),
    RANGED(AmpHistoGreenOnly, kFlag), RANGED(GaussParamsToArray, kFlag), RANGED(SpareValue3, kKept),
    RANGED(SpareValue4, kKept), RANGED(AmpHistoAutoScale, kFlag), RANGED(UseSecondTrace, kFlag),
    RANGED(UpdateOnMovingInTree, kFlag), RANGED(UpdateOnChangeSettings, kFlag), RANGED(ShowStopButton, kFlag),
    RANGED(Clampex55Gain, kMagnitude), RANGED(ViewType, kViewType), RANGED(LineFrequency, kLineFrequency),
    RANGED(SpectrumOptions, kFlag), RANGED(LorentzAutoInit, kFlag), RANGED(ShowTime, kFlag),
    RANGED(GaussStartMode, kGaussStartMode), RANGED(DimmedOverlay, kFlag), RANGED(OverlayAll, kFlag),
    RANGED(OpenChannelNoise, kMagnitude), RANGED(FitOpenChannelNoise, kFlag), RANGED(LineFitAmplitude, kMagnitude),
    RANGED(LineFitPhase, kMagnitude), RANGED(LineFitIterations, kCount), RANGED(LineFitRounds, kCount),
    RANGED(LineFitFrequency, kFlag), RANGED(AmpHistoLogScale, kFlag), RANGED(SpareValue5, kKept),
    RANGED(LineFitFrom, kSegmentAnswer), RANGED(LineFitApplyAlso, kFlag), RANGED(KoChannel1, kCount),
    RANGED(KoChannel2, kCount), RANGED(KoFactor, kMagnitude), RANGED(AbfChannel, kAbfChannel),
    RANGED(SupportPoints, kCount), RANGED(IdealizeGreenOnly, kIdealizeGreenOnly), RANGED(PickWithRightButton, kFlag),
    RANGED(LineFitWholeFile, kFlag), RANGED(ShowOverviewWindow, kFlag), RANGED(CutPiecesCount, kCount),
    RANGED(BinomialFitType, kBinomialFitType), RANGED(BinomP1, kProbability), RANGED(FitBinomP1, kFlag),
    RANGED(BinomP2, kProbability), RANGED(FitBinomP2, kFlag), RANGED(BinomN, kMagnitude), RANGED(FitBinomN, kFlag),
    RANGED(BinomNP2, kMagnitude), RANGED(FitBinomNP2, kFlag), RANGED(MinJumpSize, kMagnitude),
    RANGED(IdealizeJumps, kFlag), RANGED(AbsoluteJumpValues, kFlag), RANGED(NumberEntriesPerSeries2, kFlag),
    RANGED(FilterKind, kFilterKind), RANGED(FilterOrder, kFilterOrder),
    RANGED(MaxFilterCoefficients, kMaxFilterCoefficients), RANGED(SeriesResistance, kMagnitude),
    RANGED(ConcatenateEntries, kFlag), RANGED(StretchExcludePoints, kStretchExcludePoints),
    RANGED(FoldEventsToSimulate, kCount), RANGED(SimulationFilterFrequency, kMagnitude),
    RANGED(SimulationChannels, kCount), RANGED(SimulationVoltage, kMagnitude), RANGED(SeriesFitIndex, kSegmentAnswer),
    RANGED(LinearLeakEntries, kLinearLeakEntries), RANGED(CurrentChannel, kCurrentChannel),
    RANGED(TakeRsIntoAccount, kFlag), RANGED(UseAbfLibrary, kFlag),
    RANGED(FilteredFitFilterType, kFilteredFitFilterType), RANGED(FitTimeZero, kFlag), RANGED(MoveBlueCursor, kFlag),
    RANGED(SingleColumnSource, kSingleColumnSource), RANGED(FilteredFitFunction, kFilteredFitFunction),
    RANGED(FilteredFitDeltaV, kMagnitude), RANGED(FilteredFitRs, kMagnitude), RANGED(FilteredFitCm, kMagnitude),
    RANGED(FilteredFitRm, kMagnitude), RANGED(FitRs, kFlag), RANGED(FitCm, kFlag), RANGED(FitRm, kFlag),
    RANGED(FilteredFitELeak, kMagnitude), RANGED(FitELeak, kFlag), RANGED(FlankingEntries, kCount),
    RANGED(CyclesToSkip, kCyclesToSkip), RANGED(OffsetPhi, kMagnitude), RANGED(RsCmCompensation, kFlag),
    RANGED(CapacityRs, kMagnitude), RANGED(CapacityCm, kMagnitude), RANGED(ShowAbsoluteTime, kFlag),
    RANGED(RsCmMethod, kRsCmMethod), RANGED(ShowCm, kFlag), RANGED(ShowRs, kFlag), RANGED(ShowRm, kFlag),
    RANGED(SlowComponentAutoInit, kFlag), RANGED(SlowComponentExponent, kMagnitude), RANGED(SpareValue6, kKept),
    RANGED(NoiseUseLeak, kFlag), RANGED(NoiseShowLeakSubtracted, kFlag), RANGED(NoiseSubtractBaseline, kFlag),
    RANGED(UseVariables, kFlag), RANGED(UseMarkov, kFlag), RANGED(StartProbabilities, kStartProbabilities),
    RANGED(MagicCapacitySegment, kSegmentAnswer), RANGED(RsCorrectionValue, kMagnitude),
    RANGED(RsReversalPotential, kMagnitude), RANGED(FlexibleSegments, kFlag), RANGED(MarkerSize, kMarkerSize),
    RANGED(FillSymbols, kFlag), RANGED(UseXTable, kFlag), RANGED(UseFittedRs, kFlag), RANGED(SegmentSelected, kFlag),
    RANGED(SeriesSelected, kFlag), RANGED(CorrectForRs, kFlag), RANGED(MeanFromPercent, kPercent),
    RANGED(MeanToPercent, kPercent),
  };
  return fields;
}

#undef FIELD
#undef RANGED

// A resolved name. The index is 0 for a scalar, so the same indexed access serves scalars and
// array elements.
struct Target {
  const FieldRef* field = nullptr;
  int index = 0;
};

// "Name" or "Name[i]"; an array needs its index, a scalar must not have one.
std::optional<Target> Find(const std::string& text) {
  std::string name = Trim(text);
  // Stays -1 when no bracket is given, which keeps "Cursor" apart from "Cursor[0]".
  int index = -1;
  const std::size_t open = name.find('[');
  if (open != std::string::npos) {
    // A bracket was found, so the name is not empty and back() is valid. "Cursor[2" and
    // "Cursor[2]x" both end here.
    if (name.back() != ']') return std::nullopt;
    // The closing bracket lies after the opening one, so the length cannot wrap below zero. For
    // "Cursor[2]" open is 6 and the size 9, so one character is taken from position 7: "2".
    const std::string digits = name.substr(open + 1, name.size() - open - 2);
    // Digits only rules out signs and blanks, and six of them give at most 999999, so stoi can
    // neither throw nor overflow. Leading zeros pass: "Cursor[02]" is element 2.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    index = std::stoi(digits);
    name.resize(open);
  }
  // The match is exact, including upper and lower case.
  for (const FieldRef& f : Fields()) {
    if (name != f.name) continue;
    if (f.count == 0 && index < 0) return Target{&f, 0};
    // The bounds check that callers depend on, since they index a raw pointer without a further
    // test. With a count of 5, indexes 0 to 4 pass.
    if (f.count > 0 && index >= 0 && index < f.count) return Target{&f, index};
    // The name matched but the index form did not, so the search ends as if the field were
    // unknown.
    return std::nullopt;
  }
  return std::nullopt;
}

// Parses into 64 bits first, so that 3000000000 fails the range test instead of wrapping when
// narrowed. On failure value keeps what it held.
bool WholeInt(const std::string& text, int& value) {
  long long v = 0;
  if (!ParseFieldInt(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace

// Does not consult the row's min and max: a number of the right type is stored even when it lies
// outside the field's range. A caller that needs the ranges kept has to run ClampSettingsToRanges
// afterwards.
SettingsFieldResult SetSettingsField(VudSettings& settings, const std::string& name, const std::string& value) {
  const std::optional<Target> target = Find(name);
  if (!target) return SettingsFieldResult::UnknownField;
  void* at = target->field->at(settings);
  switch (target->field->kind) {
    case Kind::Int: {
      int v = 0;
      // Parsing goes into a local and the record is written only after success, which is what
      // leaves it untouched on BadValue.
      if (!WholeInt(value, v)) return SettingsFieldResult::BadValue;
      static_cast<int*>(at)[target->index] = v;
      break;
    }
    case Kind::Double: {
      double v = 0;
      if (!ParseFieldNumber(value, v)) return SettingsFieldResult::BadValue;
      static_cast<double*>(at)[target->index] = v;
      break;
    }
    // Any text is accepted, the empty one included, so a text field never yields BadValue.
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
    // Seventeen significant digits are enough to tell any two different doubles apart; the change
    // reports use ten.
    case Kind::Double: return ShortNumberText(static_cast<double*>(at)[target->index], 17, 2);
    case Kind::Text: return static_cast<std::string*>(at)[target->index];
  }
  return std::nullopt;
}

std::vector<std::string> SettingsFieldNames() {
  std::vector<std::string> names;
  // The "[]" only marks an array. Find refuses "Cursor[]" because the index is empty, so a caller
  // must put a number between the brackets first.
  for (const FieldRef& f : Fields()) names.push_back(std::string(f.name) + (f.count > 0 ? "[]" : ""));
  return names;
}

namespace {

std::string ValueText(double value, Kind kind) {
  // Int fields arrive here widened to double; going back through an integer prints them without a
  // decimal point.
  if (kind == Kind::Int) return std::to_string(static_cast<long long>(value));
  // Non-finite values do get here, because ClampElement also reports the value from before the
  // clamp.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return ShortNumberText(value, 10);
}

// Builds the form that Find accepts, such as "Cursor[2]", so a reported table field can be looked
// up again under its reported name.
std::string ElementName(const char* name, int count, int index) {
  return count > 0 ? std::string(name) + "[" + std::to_string(index) + "]" : name;
}

// Brings one value into [min, max]; a real that is no finite number takes
// the field's default first. True when the value changed.
template <typename T>
bool Clamp(T& value, T fallback, double min, double max) {
  double v = static_cast<double>(value);
  // Has to come before the clamp: std::clamp would pass a NaN through and turn an infinity into a
  // limit instead of the default.
  if (!std::isfinite(v)) v = static_cast<double>(fallback);
  // The default is limited as well. std::clamp requires min <= max, so a caller that computes a
  // limit must keep that order.
  v = std::clamp(v, min, max);
  const T clamped = static_cast<T>(v);
  // A NaN equals nothing, so replacing one is always reported as a change.
  if (clamped == value) return false;
  value = clamped;
  return true;
}

// The name and kind serve only the report. Entries are appended to the caller's list, so they
// stand in the order of the calls.
template <typename T>
void ClampElement(T& value, T fallback, double min, double max, const std::string& name, Kind kind,
                  std::vector<SettingsFieldChange>& changes) {
  // Clamp overwrites the value in place, so the old one is saved for the report.
  const T before = value;
  if (Clamp(value, fallback, min, max))
    changes.push_back({name, ValueText(static_cast<double>(before), kind), ValueText(static_cast<double>(value), kind)});
}

}  // namespace

namespace {

// Every field into its range and the zoom offsets into the whole trace.
std::vector<SettingsFieldChange> ClampFields(VudSettings& settings) {
  // One default-constructed record supplies the fallbacks for every call.
  static const VudSettings defaults;
  std::vector<SettingsFieldChange> changes;
  for (const FieldRef& f : Fields()) {
    // Text has no range, and its address must not be cast to a number pointer below.
    if (f.kind == Kind::Text) continue;
    void* at = f.at(settings);
    // The table's accessors take a mutable record; the defaults are only read.
    void* fallback = f.at(const_cast<VudSettings&>(defaults));
    // A scalar has count 0 but still needs one pass.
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
  // Runs after the loop because room needs an OffsetXLeft that is already finite and in range. If
  // the limit were 100, a left offset of 70 would leave 30, and a right offset of 50 would become
  // 30. OffsetXRight can be listed twice: once from the loop and once from here.
  ClampElement(settings.OffsetXRight, defaults.OffsetXRight, settings_range::kOffsetX.min, room, "OffsetXRight",
               Kind::Double, changes);
  return changes;
}

}  // namespace

std::vector<SettingsFieldChange> ClampSettingsToRanges(VudSettings& settings) {
  // Ranges come first because a NaN cursor would fail the comparison below and be swapped. All
  // cursors share one range, so swapping cannot push one out of it again.
  std::vector<SettingsFieldChange> changes = ClampFields(settings);
  // The red and the green pair each start with their smaller value.
  for (std::size_t pair : {std::size_t{0}, std::size_t{2}}) {
    // The pairs are elements 0 and 1, and 2 and 3; Cursor[4] takes no part.
    double& low = settings.Cursor[pair];
    double& high = settings.Cursor[pair + 1];
    if (low <= high) continue;
    // Both entries are written before the swap, while low and high still hold the old values. A
    // pair of 30 and 10 is reported as Cursor[0] from 30 to 10 and Cursor[1] from 10 to 30.
    changes.push_back({ElementName("Cursor", 5, static_cast<int>(pair)), ValueText(low, Kind::Double),
                       ValueText(high, Kind::Double)});
    changes.push_back({ElementName("Cursor", 5, static_cast<int>(pair) + 1), ValueText(high, Kind::Double),
                       ValueText(low, Kind::Double)});
    std::swap(low, high);
  }
  return changes;
}

// Each value is listed by hand, so a further real of the cell is limited only once it gets its own
// line here.
std::vector<SettingsFieldChange> ClampGatingCellToRanges(GatingCellSettings& cell) {
  // Supplies the fallbacks: an Rm that is NaN, for instance, is first replaced by 200000 and then
  // limited.
  const GatingCellSettings d;
  std::vector<SettingsFieldChange> changes;
  constexpr double kLow = settings_range::kMagnitude.min;
  constexpr double kHigh = settings_range::kMagnitude.max;
  // Applies one common range to the reals. The prefixed names are for reports only; they have no
  // table row, so SetSettingsField does not know them.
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
  // An int with its own range, so it bypasses the lambda for reals.
  ClampElement(s.kind, d.dataSet.kind, settings_range::kGatingFitKind.min, settings_range::kGatingFitKind.max,
               "gating cell fit-data mode", Kind::Int, changes);
  return changes;
}

std::vector<SettingsFieldChange> SettingsOutsideRanges(const VudSettings& settings, const GatingCellSettings& cell) {
  // Clamping happens on copies: the caller's record and cell stay as they are, and the list shows
  // what clamping would do.
  VudSettings s(settings);
  GatingCellSettings c(cell);
  // Uses ClampFields rather than ClampSettingsToRanges so that swapped cursors are not counted.
  // LoadFromPath refuses a file when this list has entries, and orders the cursor pairs itself
  // only after that check.
  std::vector<SettingsFieldChange> outside = ClampFields(s);
  for (SettingsFieldChange& change : ClampGatingCellToRanges(c)) outside.push_back(std::move(change));
  return outside;
}
