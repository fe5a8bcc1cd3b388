// The document of one recording window: it owns the recording, loads it
// from a file of any supported format (detected, then read by the format's
// reader into a fresh recording that replaces the old one only on success),
// saves it in the program's own analysis format (into a temporary file that
// replaces the old one only when every byte was written), asks before
// changes are lost, keeps the selection the tree pane reports, and offers
// the helpers most analyses use: positions <-> sample indices, means, peaks
// and integrals, the leak convention, fit-curve bookkeeping and export names.
//
// A position is a fraction 0..1 of the zoomed trace window. The document
// reads the live settings of TheMainFrame() (a record of its own when there
// is no main frame).
#pragma once

#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/expression/ExprNode.h"

class VudSettings;
struct FitLoopIo;
struct SharedRateFitPlan;

namespace document_command {
inline constexpr int kFileSave = 57603;        // "&File/&Save"
inline constexpr int kFileSaveAs = 57604;      // "&File/Save &As..."
inline constexpr int kStimWave = 33001;        // "&Edit/Stim Wave" (Shift+E)
inline constexpr int kSeriesParameters = 32905;  // "&Edit/SeriesParameters"
}  // namespace document_command

// The figures the results read off a fit's model over its curve, gathered
// a value at a time: the first value of largest magnitude and its index, the
// highest, the lowest and the last value. The values begin at curve value
// `first` (a model that leaves the doubles before it is read from there on).
struct ModelExtremes {
  std::size_t first = 0;
  std::size_t count = 0;
  std::size_t peakIndex = 0;
  std::size_t lowestIndex = 0;
  double peak = 0.0;
  double highest = 0.0;
  double lowest = 0.0;
  double last = 0.0;
  bool finite = true;

  void Add(double y) {
    if (!std::isfinite(y)) finite = false;
    if (count == 0 || std::fabs(y) > std::fabs(peak)) peak = y, peakIndex = count;
    if (count == 0 || y > highest) highest = y;
    if (count == 0 || y < lowest) lowest = y, lowestIndex = count;
    last = y;
    ++count;
  }
};

// The fitted points of a fit curve: `count` of its values from index
// `first`; a count of 0 where they are not known.
struct FittedPoints {
  int first = 0;
  int count = 0;
};

// The values of the fit curve of entries: y = coef[0] + sum over j < nExp of
// coef[j+1] exp(-rates[j] t[i]), for i = 0 .. last (mode 2: .. last - 1),
// truncated into out[i]; a value beyond +-2.14e9 is stored as +-2140000000
// (terms beyond the doubles of both signs: on the side of the largest).
// *first (when given) = y(0). Nothing when mode is 0, last < 0 or nExp <= 0.
void EvaluateExponentials(int last, int nExp, int mode, const double* t, std::int32_t* out, const double* rates,
                          const double* coef, double* first);
// The same for any model y(t): a fit's own where its rates have met and its
// amplitudes, huge and cancelling, would round the sum away from the model.
void EvaluateModel(int last, int mode, const double* t, std::int32_t* out, const std::function<double(double)>& model,
                   double* first);

class CVudDoc {
 public:
  // A pane that shows the document (tree, analysis and trace pane, in that
  // order).
  class View {
   public:
    virtual ~View() = default;
    virtual void OnUpdate(CVudDoc& doc, View* sender) = 0;
    // The trace pane recomputes its picture on the next drawing.
    virtual void SetRecompute() {}
  };

  CVudDoc();
  ~CVudDoc();
  CVudDoc(const CVudDoc&) = delete;
  CVudDoc& operator=(const CVudDoc&) = delete;

  Recording recording;
  // Residual of the most recent fit on this document.
  double lastFitError = 0.0;
  // The trace window's sample range, set by the trace pane when it draws.
  int firstVisibleSample = 0;
  int lastVisibleSample = 0;
  // The user function of the latest user-function fit on this document.
  std::unique_ptr<ExprNode> userFunction;
  // Which kind of tree item was marked last, and its index.
  int rootMarked = 0;
  int seriesMarked = 0;
  int entryMarked = 0;
  int markedIndex = 0;
  // 0 makes the tree pane rebuild its items on its next drawing.
  int treeBuilt = 0;
  // The selection, written by the tree pane.
  int rootSelected = 0;
  int seriesSelected = 0;
  int currentSeries = -1;
  int entrySelected = 0;
  int selectedIndex = 0;

  // --- document life ---
  bool OnNewDocument();
  // Loads the file (as pCLAMP 5.5 while the main frame's open mode says so).
  // On failure the reader's message and "Unexpected file format." have been
  // shown, and the document keeps what it had: false.
  bool OnOpenDocument(const std::string& path);
  // Asks to save a modified document: Cancel refuses the close (false); Yes
  // saves and allows it only when the save succeeded; No allows it.
  bool SaveModified();
  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  const std::string& GetPathName() const { return path_; }
  // With addToRecent the path goes into the profile's recent-file list.
  void SetPathName(const std::string& path, bool addToRecent = true);
  // Called whenever the path changes (Save As, a converted file saved under
  // its derived name), so that the window can show the new name.
  std::function<void(const std::string& path)> pathChanged;
  bool OnCommand(int commandId);

  // --- views ---
  void AddView(View* view);
  void RemoveView(View* view);
  // Marks the trace pane for recomputation and updates every view but the sender.
  void UpdateViews(View* sender);

  // --- saving in the own analysis format ---
  // A converted recording goes to its derived name (asked first, and asked
  // again before an existing file is replaced). True when the file was written.
  bool OnFileSave();
  // The save dialog, proposing the derived name of a converted recording.
  bool OnFileSaveAs();

  // --- positions and samples ---
  int PositionToIndex(int entry, int series, double pos) const;
  double IndexToPosition(int entry, int series, int index) const;
  // The current-channel samples an analysis uses, from `offset` on: the
  // stored ones, or samples + leak (in a buffer of the document) when
  // LeakSubtract is off and the channel has a leak trace. Null for an entry
  // or offset outside the recording.
  const std::int32_t* GetAnalysisSamples(int entry, int offset);
  // Mean (and variance) in physical units of samples i1..i2 (either order).
  double MeanBetween(int entry, int i1, int i2, double* variance);
  double MeanBetweenPositions(int entry, double pos1, double pos2, double* variance);
  // The sample of largest magnitude (the first of equals), in physical units.
  double PeakBetweenPositions(int entry, double pos1, double pos2);
  // Sum of the samples indices[2]..indices[3] times SampleTime and scale,
  // into results slot 4.
  void IntegrateRange(int entry, const int* indices);
  // Stored samples minus or plus the leak trace; the point count, 0 when
  // nothing was done.
  int SubtractLeak(int entry);
  int AddLeak(int entry);
  // target += factor x source over the common points (or the green
  // cursors). A result beyond 32 bits refuses the whole sum: the message,
  // nothing changed; `backup` runs once the sum is known to fit.
  std::string AddScaledTrace(int target, int source, const std::function<void()>& backup = {});
  bool FindMinMaxInWindow(int first, int last, int* min, int* max) const;
  // The current-channel samples of an entry inside the trace pane's x-zoom
  // window (set by the longest trace of its series); empty for no entry.
  std::span<const std::int32_t> WindowSamples(int entry) const;

  // The record-range dialog for the selected series: 1 on OK with a range
  // inside the series (FirstRecord, LastRecord of the live settings), else 0.
  int AskRecordRange();

  // --- stimulus segments ---
  // Samples by which the relevant segment grows from entry to entry, and
  // that as a fraction of the visible window.
  int GetSegmentIncrement(double* fraction, int* samples) const;
  void ShiftZoomBySegments(int steps);
  bool GetEntrySegmentShift(int entry, double* fraction) const;

  // --- fit curves ---
  // IMax, the positive IMax, IMin, their time and the final value of the
  // entry's fit curve into slots 5, 6, 7, 9 and 108 (and Special I). From
  // `model` (physical units, one value per curve point) where the fit gives
  // its curve so, as its parameters have it; otherwise from the curve's
  // integer values. The curve keeps where the fitted points lie among its
  // values (`fitted`; none given: not known) and where IMax and IMin were
  // read, so that the page can say which figures the model extrapolated.
  void StoreFitResults(int entry, std::span<const double> model = {}, FittedPoints fitted = {});
  // The same from a model's figures gathered a value at a time, so that a
  // model as long as the span need not be stored; a model that does not
  // cover the curve from its `first` value on, or is no number somewhere,
  // leaves the curve's values.
  void StoreFitResults(int entry, const ModelExtremes& model, FittedPoints fitted = {});
  // From the five cursor indices: the fitted points c2..c3 and the span of
  // the fit curve (mode 1: one part, mode 2: two parts); c4 may be moved.
  void GetFitCurveSpan(int cursorIndex[5], int* mode, int* fittedPoints, int* spanLength, int* spanStart) const;
  void ClearFitCurves(int first, int last);
  void ClearSelectedFitCurves();
  void SubtractFitCurve(int entry);
  void SubtractFitMinusFirst(int entry);

  // --- exponential fits (VudDocExpFits.cpp, VudDocProductFits.cpp) ---
  // The five cursor positions of the live settings as sample indices of the
  // entry.
  void CursorIndexes(int entry, int cursorIndex[5]) const;
  // One entry: n exponentials plus a constant between the green cursors,
  // the curve over the span of the cursors (GetFitCurveSpan); time
  // constants (s) from results slot 14, constant and amplitudes (physical
  // units) from slot 44, the value at the curve start in slot 3. The free
  // fit sorts its time constants ascending; with fixFirstTau the first one
  // is the main frame's time constant to fix. False when nothing was fitted
  // (the entry too short for the span, or a refused number of components).
  bool FitMultiExponential(bool fixFirstTau, int entry, int cursorIndex[5], int nExp);
  bool FitExponential(int entry, int cursorIndex[5], int nExp);
  // Entries first..last with shared time constants, each with its own
  // constant and amplitudes; all must be long enough for the span of the
  // first entry, else a message and nothing changes.
  bool FitCommonExponentials(int first, int last, int cursorIndex[5], int nExp);
  // The same with zero slope of the fitted sum at the curve start (n >= 2).
  bool FitExpsZeroInitialDerivative(int first, int last, int cursorIndex[5], int nExp);
  // The same with the first time constant fixed (main frame's value).
  bool FitCommonExpsOneFixed(int first, int last, int cursorIndex[5], int nExp);
  // Envelope walks: the cursors move by the growth of the relevant segment
  // from entry to entry and are back where they were afterwards.
  bool FitEnvelopeCommonTaus(int first, int last, int nExp);
  bool FitEnvelopeZeroInitialDerivative(int first, int last, int nExp);
  bool FitEnvelopeFreeTaus(int first, int last, int nExp);
  // Two exponentials with close time constants (slots 14, 15; 44..46; the
  // quadratic term of the intermediate model in slot 47).
  bool FitTwoCloseExps(int entry, int cursorIndex[5]);
  bool FitTwoCommonCloseExps(int first, int last, int cursorIndex[5]);
  bool FitCloseExpsEnvelopeCommonTau(int first, int last);
  bool FitCloseExpsEnvelopeFreeTau(int first, int last);
  // amp (1 + d exp(-t/tauA)) (1 + e exp(-t/tauB)): tauA, tauB in slots 14,
  // 15 (s), amp in 44, d and e in 45, 46.
  bool FitProductTwoExps(int entry, int cursorIndex[5], bool fixFirstTau);
  // A0 (1 - A1 exp(-t/A2))^2 (1 + A3 exp(-t/A4)) of the parameter array over
  // entries firstEntry..lastEntry (cursors 2, 3 fit window, 4 curve start).
  bool FitSpecialProduct(int firstEntry, int lastEntry, int* cursors);
  // The flagged elements of A[0..m] of the live settings, packed in order,
  // and back.
  void PackFreeParameters(double* out, int m) const;
  void UnpackFreeParameters(const double* in, int m);

  // --- conjugate-gradient, user-function, filtered and polynomial fits
  // (VudDocUserFits.cpp, VudDocFilteredFits.cpp). Each refuses with a
  // message, changing nothing, when its window does not lie inside the
  // entry or the parameters it starts from cannot start a fit; false then.
  // The exponential fit of one entry with the rates found by
  // conjugate-gradient descent: cursors 2, 3 the fit window, 4 the curve
  // start (moved to 2 when it lies after it); results as FitExponential.
  bool FitExpsCgDescent(int entry, int* cursors, int n);
  // The user function (tree, or the settings' UserFunction parsed here when
  // useGivenTree is 0) fitted to one entry with the flagged A[] (and the
  // kinetic model's free parameters when UseMarkov is on). Unfiltered: the
  // curve span of the cursors as FitExponential's, x the time (s) from the
  // curve start. Filtered: the curve from cursor 0 to 3, the fit points
  // 2..3, the response starting at cursor 4 (fitted with FitTimeZero, moving
  // at most |c4 - c1| samples), passed through the filter of
  // FilteredFitFilterType. A[0..] into slots 44.. with their count,
  // the curve's first value into slot 3; the residual over the whole curve
  // into lastFitError. `components` is not used.
  bool FitUserFunction(int entry, int* cursors, int components, int useGivenTree, int filtered,
                       const ExprNode* tree);
  // A step from the baseline (the red cursors' mean) to n exponentials
  // starting at a fitted sample, seen through the settings' digital filter
  // at `frequency` (Hz). Cursors: 0 curve start, 2 start of the response,
  // 3 end, 4 the limit of the start's shift. With startFromArray the start
  // values come from A[] as an earlier fit left them. Time constants (s) into
  // slots 14.., offset and amplitudes into 44..; A[0] the start relative to
  // the relevant segment's onset, A[1] the voltage step, A[2] the offset,
  // A[3 + 2i], A[4 + 2i] amplitude and time constant of component i.
  bool FitFilteredExponentials(int entry, int* cursors, int n, double frequency, int startFromArray);
  // The question of the commands that run it, with what the cursor
  // indexes of `entry` give: the samples the sum of squares covers (from
  // the left red cursor, or the left green one where it lies earlier, to
  // the right green one), the baseline, and where the start is sought.
  std::string FilteredStartQuestion(int entry, const int cursors[5]) const;
  // The settings' NumberOfComponents polynomial coefficients (1..30) on the
  // fit window, x in s from the middle of the curve span; coefficients into
  // slots 44.. (per s^k), the span length into slot 44 + m.
  bool FitPolynomial(int entry);
  // Entries first..last with common rates and the capacitive transient of
  // each one's voltage step through A[0] (Rs, MOhm) into A[1] (Cm, pF),
  // started at sample A[2], all seen through the Gaussian filter; asks
  // whether to subtract the fitted transient from the samples.
  bool FitRcFilteredCommonExps(int first, int last, int cursorIndex[5], int nExp, double frequency);

  // Path without extension + "-s<series>" or "-e<entry>" + "." + extension.
  std::string MakeExportFileName(bool perSeries, int index, const std::string& extension) const;

  // --- stimulus and series parameters (Edit menu) ---
  // Edits the segments of the selected series; marks the document modified on OK.
  void OnStimWave();
  // Edits the acquisition parameters of the selected series; marks the
  // document modified on OK.
  void OnSeriesParameters();

  // The series of the selection (the selected series or the selected
  // entry's); -1 without a selection.
  int SelectedSeries() const;

 private:
  // Why a save failed: the file could not be opened (or created) for
  // writing, or a write failed; `error` is the system's code.
  struct SaveFailure {
    bool opening = false;
    int error = 0;
  };
  // Writes the recording over `path` (FileReplacement): the old file stays
  // as it was unless everything was written.
  std::optional<SaveFailure> WriteRecording(const std::string& path);
  bool RefuseEmptySave() const;

  VudSettings& Settings() const;
  int Channel() const;
  // --- exponential fits ---
  // The exponential fits with shared rates, run by one routine.
  bool RunSharedRateFit(const SharedRateFitPlan& plan);
  bool FitEnvelopeShared(int first, int last, int nExp, int engine);
  bool FitEnvelopeEach(int first, int last, bool close, int nExp);
  // The fit loop's keys, STOP button, texts and prompts for this document.
  FitLoopIo MakeFitLoopIo() const;
  // The main frame's time constant to fix, ms (100 without a main frame).
  static double TimeConstantToFix();
  // Entries first .. first+count-1 of series s exist.
  bool SeriesRange(int s, int& first, int& count) const;
  bool SegmentIncrementOfSeries(int s, double* fraction, int* samples) const;
  void AfterLoad(const std::string& path);
  // The open dialog starts in the file's folder with its extension's filter,
  // so that the file opened or saved last is found there.
  static void RememberForOpenDialog(const std::string& path);

  std::string path_;
  bool modified_ = false;
  std::vector<View*> views_;
  std::vector<std::int32_t> analysisSamples_;
  mutable std::unique_ptr<VudSettings> ownSettings_;
};
