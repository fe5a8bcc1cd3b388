// The settings-file layout as the tests know it: every stored field with its
// part and byte offset, written down independently of the reader and writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/util/BinaryFile.h"
#include "core/settings/GatingCellSettings.h"
#include "core/settings/SettingsFile.h"
#include "core/settings/VudSettings.h"
#include "support/TempDir.h"

namespace settings_test {

// Part A starts at byte 0. B follows the user function text and C follows the variable texts, so
// the starts of both move with the lengths of those texts. Offsets counted from the part's own
// start stay fixed.
enum class Part { A, B, C };

// One stored field, or a slice of one. The row joins the field's place in the file to its place in
// memory, so a test can loop over rows and compare both sides without naming fields. It holds no
// record: the address is looked up anew in whichever record is passed to Get or Set.
struct FieldRow {
  const char* name;
  Part part;
  std::uint64_t offset;  // of element `first`, from the start of its part
  // Selects both the width in the file and the type to which the untyped address is cast, so it
  // has to match the member's real element type. MakeRow derives it from that type.
  bool isDouble;
  int first;
  int count;
  int stride;  // bytes from one element to the next in the file
  void* (*at)(VudSettings&, GatingCellSettings&);  // address of element 0 of the field

  int Width() const { return isDouble ? 8 : 4; }
  // k is the element's index in the whole field and must lie in first to first + count - 1. For
  // the row of A that starts at element 32 and offset 1408 with stride 12, element 33 is at 1408 +
  // 1 x 12 = 1420.
  std::uint64_t ElementOffset(int k) const { return offset + static_cast<std::uint64_t>(k - first) * stride; }
  // Here k counts from element 0 of the member, not from `first`, because the address is that of
  // the whole field. An int comes back as a double without loss.
  double Get(VudSettings& s, GatingCellSettings& g, int k) const {
    void* p = at(s, g);
    return isDouble ? static_cast<double*>(p)[k] : static_cast<int*>(p)[k];
  }
  // The counterpart of Get, with the same k. For an int field the fraction is cut off: 3.7 is
  // stored as 3.
  void Set(VudSettings& s, GatingCellSettings& g, int k, double v) const {
    void* p = at(s, g);
    if (isDouble)
      static_cast<double*>(p)[k] = v;
    else
      static_cast<int*>(p)[k] = static_cast<int>(v);
  }
};

// Tells MakeRow the element type, the number of elements and the address of element 0. This
// general form treats a member as a single value; the specialization below handles std::array.
template <typename T>
struct FieldShape {
  using Element = T;
  static constexpr int kCount = 1;
  static void* Address(T& v) { return &v; }
};
template <typename E, std::size_t N>
struct FieldShape<std::array<E, N>> {
  using Element = E;
  static constexpr int kCount = static_cast<int>(N);
  // The address of the first element, not of the array object, so the cast to int* or double* in
  // Get and Set can be indexed.
  static void* Address(std::array<E, N>& v) { return v.data(); }
};

// Builds a row from the member's type T, so type and length cannot drift from the class; only the
// file offsets are written by hand. A negative count stands for the whole field, a stride of 0 for
// elements packed without gaps.
template <typename T>
FieldRow MakeRow(const char* name, Part part, std::uint64_t offset, int first, int count, int stride,
                 void* (*at)(VudSettings&, GatingCellSettings&)) {
  using E = typename FieldShape<T>::Element;
  // Get and Set can cast to these two types only. A member of another type, such as bool or float,
  // stops the build here instead of being read through the wrong pointer.
  static_assert(std::is_same_v<E, int> || std::is_same_v<E, double>);
  constexpr bool isDouble = std::is_same_v<E, double>;
  // A slice passes its own count: 20 doubles of SeriesFitValues from byte 180 of part A take 160
  // bytes and end at 340, where SeriesFitQuantity begins.
  if (count < 0) count = FieldShape<T>::kCount;
  if (stride == 0) stride = isDouble ? 8 : 4;
  return {name, part, offset, isDouble, first, count, stride, at};
}

// decltype on a plain member access yields the member's declared type without a reference, which
// FieldShape needs to recognise an array. The lambda captures nothing, so it converts to the
// function pointer kept in the row.
#define SETTINGS_ROW(P, OFFSET, FIELD, FIRST, COUNT, STRIDE)                                       \
  MakeRow<decltype(std::declval<VudSettings&>().FIELD)>(                                           \
      #FIELD, Part::P, OFFSET, FIRST, COUNT, STRIDE, [](VudSettings& s, GatingCellSettings&) -> void* {    \
        return FieldShape<decltype(std::declval<VudSettings&>().FIELD)>::Address(s.FIELD);         \
      })
#define F(P, OFFSET, FIELD) SETTINGS_ROW(P, OFFSET, FIELD, 0, -1, 0)
// For a field of which one part of the file holds only some elements.
#define SLICE(P, OFFSET, FIELD, FIRST, COUNT) SETTINGS_ROW(P, OFFSET, FIELD, FIRST, COUNT, 0)
// A value and its fit flag alternate in the file: 8 bytes for A[k], then 4 for AFit[k], hence the
// stride of 12 and the flag's shift of 8. The first 32 pairs take 32 x 12 = 384 bytes, just up to
// StepSize. The other 96 start at 1408 and end at 1408 + 1152 = 2560, at SpareValue4.
#define PAIRS(OFFSET, FIRST, COUNT) \
  SETTINGS_ROW(B, OFFSET, A, FIRST, COUNT, 12), SETTINGS_ROW(B, (OFFSET) + 8, AFit, FIRST, COUNT, 12)
// Like F, but for a member of the gating cell, whose fields all lie in part B. It takes the plain
// address of the member and so suits single values. FIELD may be a nested name such as dataSet.rs.
#define CELL(OFFSET, FIELD)                                                                        \
  MakeRow<decltype(std::declval<GatingCellSettings&>().FIELD)>(                                            \
      "GatingCell." #FIELD, Part::B, OFFSET, 0, -1, 0,                                             \
      [](VudSettings&, GatingCellSettings& g) -> void* { return &g.FIELD; })

// Built once, at the first call, and shared by all callers. The position of a row also determines
// the values FillDistinct gives, so a row inserted in the middle changes those of all rows after
// it.
inline const std::vector<FieldRow>& Layout() {
  // SeriesFitValues appears twice: its first 20 elements in part A and the whole field in part B.
  // Both rows point to the same memory, so setting one through either row changes what is expected
  // at both places.
  static const std::vector<FieldRow> rows = {
      F(A, 0, DisplayGain), F(A, 8, OffsetXLeft), F(A, 16, OffsetXRight), F(A, 24, OffsetY),
      F(A, 32, ZeroSubtract), F(A, 36, LeakSubtract), F(A, 40, ShowLeak), F(A, 44, RelevantSegment),
      F(A, 48, SegmentVoltageAxis), F(A, 52, NumberOfComponents), F(A, 56, ResultsOption),
      F(A, 60, ShowMean), F(A, 64, ShowInitialValue), F(A, 68, ShowIntegral), F(A, 72, ShowCursorMeasure),
      F(A, 76, ShowFastTau), F(A, 80, ShowSlowTau), F(A, 84, ShowVerySlowTau), F(A, 88, ShowCoefficients),
      F(A, 92, Cursor), F(A, 132, ActiveCursor), F(A, 136, Level), F(A, 144, ActiveLevel),
      F(A, 148, NoiseMargin), F(A, 156, FilterCutoff), F(A, 164, SeriesFitFunction), F(A, 168, FirstRecord),
      F(A, 172, LastRecord), F(A, 176, PolyComponents), SLICE(A, 180, SeriesFitValues, 0, 20),
      F(A, 340, SeriesFitQuantity), F(A, 344, InvertYData), F(A, 348, ExportType),
      F(A, 352, ExportBetweenGreenCursors), F(A, 356, ExportFiltered), F(A, 360, SpectrumHalfLength),
      F(A, 364, ShowIMaxAbsolute), F(A, 368, ShowTMax), F(A, 372, ShowSpecialI), F(A, 376, ShowCursors),
      F(A, 380, ShowZeroLine), F(A, 384, LeakFactor), F(A, 392, LeakShift), F(A, 400, LeakOption),
      F(A, 404, CorrelationCount), F(A, 408, CorrelationAverageCount), F(A, 412, Convert2CloseExps),
      F(A, 416, NumberEntriesPerSeries), F(A, 420, LastSelectedA), F(A, 424, LastSelectedB),
      F(A, 428, LeakSeries), F(A, 432, FirstSeries), F(A, 436, ScaleFactor), F(A, 444, ScaleAdd),
      F(A, 452, LineFilterFrequency), F(A, 460, LineFilterBandwidth), F(A, 468, SpareValue1),
      F(A, 472, LineRemovalCount), F(A, 476, ExportScaling), F(A, 484, ExportTimeScaling),
      F(A, 492, SpareValue2), F(A, 496, SingleChannelCurrent), F(A, 504, NumberOfChannels),
      F(A, 512, NoiseLeak), F(A, 520, MaxIter), F(A, 524, FitLeak), F(A, 528, DeltaForBinning),
      F(A, 536, NumberOfSegments), F(A, 540, UndersampleFactor),

      PAIRS(0, 0, 32), F(B, 384, StepSize), F(B, 392, EquidistantMeans), F(B, 396, SeriesFitValues),
      F(B, 1196, AllowKeyboardInput), F(B, 1200, ShowParamsArray), F(B, 1204, RCFilterFrequency),
      F(B, 1212, BackgroundFromRedCursors), F(B, 1216, FitBackground), F(B, 1220, BackgroundNoise),
      F(B, 1228, ScaleVarTrace), F(B, 1236, SeriesMergeCount), F(B, 1240, DrawLines),
      F(B, 1244, AddMultiplier), F(B, 1252, UseAddMultiplier), F(B, 1256, AddBetweenCursors),
      F(B, 1260, UseSDForIdealize), F(B, 1264, ShowSteadyState), F(B, 1268, AmpHistoBinWidth),
      F(B, 1276, MinDwellTime), F(B, 1284, DwellHistoBinWidth), F(B, 1292, MinLogValue),
      F(B, 1300, DwellLogScale), F(B, 1304, MinEventTime), F(B, 1308, MinLevelTime),
      F(B, 1388, SDGaussianNoise), F(B, 1396, AmpHistoGreenOnly), F(B, 1400, GaussParamsToArray),
      F(B, 1404, SpareValue3), PAIRS(1408, 32, 96), F(B, 2560, SpareValue4), F(B, 2564, AmpHistoAutoScale),
      F(B, 2568, SeriesOfRange), F(B, 2572, FitSingleChannelCurrent), F(B, 2576, FitNumberOfChannels),
      F(B, 2580, UseSecondTrace), F(B, 2584, UpdateOnMovingInTree), F(B, 2588, UpdateOnChangeSettings),
      F(B, 2592, ShowVariance), F(B, 2596, OnlyGreenCursors), F(B, 2600, ShowStopButton),
      F(B, 2604, ShowIMaxPositive), F(B, 2608, ShowIMin), F(B, 2612, ShowIMaxFromData),
      F(B, 2616, Clampex55Gain), F(B, 2624, ViewType), F(B, 2628, LineFrequency),
      F(B, 2636, SpectrumOptions), F(B, 2660, LorentzAutoInit), F(B, 2664, ShowTime),
      F(B, 2668, GaussStartMode), F(B, 2672, DimmedOverlay), F(B, 2676, OverlayAll),
      F(B, 2680, OpenChannelNoise), F(B, 2688, FitOpenChannelNoise), F(B, 2692, LineFitAmplitude),
      F(B, 2700, LineFitPhase), F(B, 2708, LineFitIterations), F(B, 2712, LineFitRounds),
      F(B, 2716, LineFitFrequency), F(B, 2720, AmpHistoLogScale), F(B, 2724, SpareValue5),
      F(B, 2728, LineFitFrom), F(B, 2732, LineFitApplyAlso), F(B, 2736, KoChannel1), F(B, 2740, KoChannel2),
      F(B, 2744, KoFactor), F(B, 2752, AbfChannel), F(B, 2756, SupportPoints), F(B, 2760, IdealizeGreenOnly),
      F(B, 2764, PickWithRightButton), F(B, 2768, LastSeries), F(B, 2772, SubtractLeakSeries),
      F(B, 2776, ShowOverviewWindow), F(B, 2780, CutPiecesCount), F(B, 2784, BinomialFitType),
      F(B, 2788, BinomP1), F(B, 2796, FitBinomP1), F(B, 2800, BinomP2), F(B, 2808, FitBinomP2),
      F(B, 2812, BinomN), F(B, 2820, FitBinomN), F(B, 2824, BinomNP2), F(B, 2832, FitBinomNP2),
      F(B, 2836, MinJumpSize), F(B, 2844, IdealizeJumps), F(B, 2848, AbsoluteJumpValues),
      F(B, 2852, NumberEntriesPerSeries2), F(B, 2856, FilterKind), F(B, 2860, FilterOrder),
      F(B, 2864, MaxFilterCoefficients), F(B, 2868, SeriesResistance), F(B, 2876, ConcatenateEntries),
      F(B, 2880, StretchExcludePoints), F(B, 2884, FoldEventsToSimulate),
      F(B, 2888, SimulationFilterFrequency), F(B, 2896, SimulationChannels), F(B, 2900, SimulationVoltage),
      F(B, 2908, LinearLeakEntries), F(B, 2912, CurrentChannel), F(B, 2916, TakeRsIntoAccount),
      F(B, 2920, UseAbfLibrary), F(B, 2924, FilteredFitFilterType), F(B, 2928, FitTimeZero),
      F(B, 2932, MoveBlueCursor),
      CELL(2936, dataSet.rs), CELL(2944, dataSet.cm), CELL(2952, dataSet.rm), CELL(2960, dataSet.fitRs),
      CELL(2964, dataSet.fitCm), CELL(2968, dataSet.fitRm), CELL(2972, qMax), CELL(2980, fitQMax),
      CELL(2984, alpha0), CELL(2992, beta0), CELL(3000, zAlpha), CELL(3008, zTotal), CELL(3016, fitAlpha0),
      CELL(3020, fitZAlpha), CELL(3024, fitBeta0), CELL(3028, fitZTotal), CELL(3032, dataSet.kind),
      CELL(3036, dataSet.leakSubtraction), CELL(3040, dataSet.vHoldLeak), CELL(3048, dataSet.vTestLeak),
      CELL(3056, maxIterations), CELL(3060, stepSize),
      F(B, 3068, SingleColumnSource), F(B, 3072, FilteredFitFunction), F(B, 3076, FilteredFitDeltaV),
      F(B, 3084, FilteredFitRs), F(B, 3092, FilteredFitCm), F(B, 3100, FilteredFitRm), F(B, 3108, FitRs),
      F(B, 3112, FitCm), F(B, 3116, FitRm), F(B, 3120, FilteredFitELeak), F(B, 3128, FitELeak),

      F(C, 0, FlankingEntries), F(C, 4, SeriesFitIndex), F(C, 8, CyclesToSkip), F(C, 12, OffsetPhi),
      F(C, 20, RsCmCompensation), F(C, 24, CapacityRs), F(C, 32, CapacityCm), F(C, 40, ShowErev),
      F(C, 44, ShowAbsoluteTime), F(C, 48, RsCmMethod), F(C, 52, ShowCm), F(C, 56, ShowRs), F(C, 60, ShowRm),
      F(C, 64, SlowComponentAutoInit), F(C, 68, SlowComponentExponent), F(C, 76, NumberOfExponentials),
      F(C, 80, ImportColumnLayout), F(C, 84, SpareValue6), F(C, 88, NoiseUseLeak),
      F(C, 92, NoiseShowLeakSubtracted), F(C, 96, NoiseSubtractBaseline), F(C, 100, RsCorrectionValue),
      F(C, 108, RsReversalPotential), F(C, 116, UseVariables), F(C, 120, UseMarkov),
      F(C, 124, StartProbabilities), F(C, 128, MagicCapacitySegment), F(C, 132, FlexibleSegments),
      F(C, 136, MarkerSize), F(C, 140, FillSymbols), F(C, 144, UseXTable), F(C, 148, UseFittedRs),
      F(C, 152, SegmentSelected), F(C, 4152, CorrectForRs), F(C, 4156, MeanFromPercent),
      F(C, 4164, MeanToPercent), F(C, 4172, ShowFinalFitValue), F(C, 4176, SeriesSelected),
      F(C, 4376, VarMeanCopyContent), F(C, 4380, ExportSDOfVariance), F(C, 4384, VarMeanSubtractBackground),
      F(C, 4388, WriteTimeColumn), F(C, 4392, RampExportUnit), F(C, 4396, DecimalDot),
  };
  return rows;
}

#undef F
#undef SLICE
#undef PAIRS
#undef CELL
#undef SETTINGS_ROW

// Gives every stored element a value of its own, so that two fields swapped
// on disk cannot go unnoticed.
inline void FillDistinct(VudSettings& s, GatingCellSettings& g) {
  const auto& rows = Layout();
  // Row r, element k gets (r + 1) x 1000 + k, plus 0.5 in a double: DisplayGain becomes 1000.5 and
  // ZeroSubtract, the fifth row, 5000. Values of different rows stay apart while k is below 1000;
  // the longest field, SegmentSelected, spans 4000 bytes, so at most 1000 elements.
  // SeriesFitValues ends up with the values of its part B row, which comes later. The user
  // function and the variables have no row and keep their texts.
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (int k = rows[r].first; k < rows[r].first + rows[r].count; ++k)
      rows[r].Set(s, g, k, static_cast<double>((r + 1) * 1000 + static_cast<std::size_t>(k)) + (rows[r].isDouble ? 0.5 : 0));
}

// Where each part starts in the file of this record.
struct PartStarts {
  std::uint64_t b = 0;
  std::uint64_t c = 0;
};
// Depends on the texts the record holds now, so call it again after changing the user function or
// the variables.
inline PartStarts StartsOf(const VudSettings& s) {
  PartStarts p;
  // A text takes 4 bytes more than its characters: a user function "abc" moves part B by 7 bytes,
  // an empty one by 4.
  p.b = settings_file::kUserFunctionOffset + 4 + s.UserFunction.size();
  p.c = p.b + settings_file::kPartBLength;
  // The variable texts lie between parts B and C. Two of them, "x" and "yy", push part C back by 5
  // + 6 = 11 bytes.
  for (int i = 0; i < s.Variables.GetCount(); ++i) p.c += 4 + s.Variables.Text(i).size();
  return p;
}
// Added to a row's ElementOffset, this gives the position in the whole file, as ValueIn and
// PutValue expect it.
inline std::uint64_t PartStart(const PartStarts& p, Part part) {
  return part == Part::A ? 0 : part == Part::B ? p.b : p.c;
}

// The file of a record, as bytes.
inline std::string FileBytes(const VudSettings& s, const GatingCellSettings& g) {
  TempDir dir;
  BinaryFile file;
  // An empty string means that the file could not be created.
  if (!file.Open(dir.File("s.set"), BinaryFile::Mode::Create)) return {};
  s.WriteToFile(file, g);
  // Closed before the file is read back by name, so that the bytes no longer depend on the open
  // writer.
  file.Close();
  return TempDir::Read(dir.File("s.set"));
}

// Reads bytes as a settings file into the record and the cell.
inline int ReadBytes(const std::string& bytes, VudSettings& s, GatingCellSettings& g) {
  TempDir dir;
  // Declared after the directory and therefore destroyed before it, on the early return as well.
  BinaryFile file;
  // Gives 0 if the file does not open, otherwise whatever ReadFromFile returns.
  if (!file.Open(dir.Write("s.set", bytes), BinaryFile::Mode::Read)) return 0;
  return s.ReadFromFile(file, g);
}

// T must be named by the caller and sets how many bytes are read. Copying the bytes avoids a
// misaligned access, since fields can start at any offset once texts precede them.
template <typename T>
T ValueIn(const std::string& bytes, std::uint64_t offset) {
  T value{};
  // Beyond the end of the bytes the result is zero, which looks the same as a stored zero; check
  // the size where that matters.
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// T follows from the argument: 5 overwrites 4 bytes, 5.0 overwrites 8, so pass the exact type of
// the field. The string does not grow, and offset + sizeof(T) must lie within it.
template <typename T>
void PutValue(std::string& bytes, std::uint64_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

}  // namespace settings_test
