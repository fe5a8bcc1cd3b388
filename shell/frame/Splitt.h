// The child frame of one opened recording: a tree pane on the left, the
// analysis pane top right and the trace pane bottom right. It finds the panes
// for the command handlers, takes the record range most analyses begin with,
// and redraws the panes after display and settings changes. Almost every
// menu, toolbar and accelerator command reaches its handler here after the
// active pane has declined it: the frame's own handlers first (display and
// cursor commands, settings files, help), then the document's, then the
// commands a pane carries out (Pane::HandlesFrameCommand), whichever pane is
// active.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Window.h"

class CMainFrame;
class CVudDoc;
class Recording;
enum class LineRemovalMethod;
class Tree;
class CVudView;
class Traces;

namespace platform {
class MdiChild;
class Splitter;
}  // namespace platform

namespace child_command {
inline constexpr int kSaveSettings = 32794;  // "&Settings/&Save Settings\tCtrl+S"
inline constexpr int kLoadSettings = 32795;  // "&Settings/&Load Settings\tCtrl+L"
inline constexpr int kHelpKeys = 32895;      // "&Help/Basic &function keys"
inline constexpr int kHelpRcFit = 32916;     // "&Help/Cursor &RC fit filt + exps"
inline constexpr int kTestGamma = 32960;     // "Eve&n More Analysis/rarely used/TestGamma"
inline constexpr int kSplitPatchMaster = 34003;     // "&File/Split Patchmaster file"
inline constexpr int kTestPatchMasterTree = 34004;  // "&File/Test Patchmaster Tree"
inline constexpr int kLoadIgorBinaryWave = 34010;   // "&File/Binary/Load IgorBinaryWave (ibw)"
inline constexpr int kKeyA = 32878;                 // the A key (no menu item)
inline constexpr int kEditParams = 32900;           // "&Settings/Edit &Params\tE"
}  // namespace child_command

class Splitt : public platform::Window {
 public:
  // What the application provides. Unset hooks do nothing.
  struct Hooks {
    // Sets or clears the check mark of an item of the main frame's menu.
    std::function<void(int id, bool checked)> setMenuCheck;
    // The window has gone from the screen (its panes first); the frame and
    // its document may be deleted once the call that closed it returned.
    std::function<void()> destroyed;
  };

  Splitt(CVudDoc& document, CMainFrame& mainFrame);
  ~Splitt() override;

  Hooks hooks;

  // The three panes, in the document's view order: tree, analysis, trace.
  Tree* GetTreeView();
  CVudView* GetMainView();
  Traces* GetLowerView();
  CVudDoc* GetDoc() { return &document_; }
  CMainFrame& GetMainFrame() { return mainFrame_; }
  platform::MdiChild* GetChildWindow();

  // 1 when a record range was set (asked for when ask is nonzero), else 0.
  int GetRecordRange(int ask);
  // The common redraw after a display or settings change.
  void RedrawPanes();
  // The end of a command that changes samples: its refusal in a Sorry box,
  // or the document marked modified, the paste reminder off, the results of
  // the selection computed again from the new samples and the panes redrawn.
  void EndSampleEdit(const std::string& refusal);
  // The same for a command on the record range (GetRecordRange): the points
  // of the range's series fit are measured again from the new samples too.
  void EndRangeEdit(const std::string& refusal);

  // Sampling frequency (Hz) the ASCII imports propose.
  double samplingFrequency = 1000.0;
  int firstRecord = 0;
  int lastRecord = 0;
  int rangeSeries = 0;

  // --- commands ---
  // Whether the frame has a handler of its own for the id.
  static bool HandlesOwnCommand(int id);
  // Whether the frame, its document or one of its panes takes the id.
  bool HandlesCommand(int id) const;
  // Tab: the next pane (tree, analysis, trace, tree) becomes the active one.
  void OnTab();
  // Cursor c1 on the start and cursor c2 on the end of a stimulus segment
  // (either may be none: any value outside 0..4). With ask, the entry is
  // the selection's first record and the segment is asked for; otherwise
  // the relevant segment of the given entry and series is taken.
  void PutCursorsOnSegment(int c1, int c2, bool ask, int entry = 0, int series = 0);
  // Asks for a cursor and a sample index of the selected entry.
  void PutCursorAtIndex();
  // Gain and offset so that the selection's samples in the zoom window fill
  // the trace pane.
  void AutoScale();
  // A recording opening at a stored scale that does not hold the bulk of
  // its first entry (ScaleShowsSamples) in the trace pane, or squeezes it
  // into less than a tenth of the pane, opens at the Auto scale view of that
  // entry instead: the window, "vud --print" and reopened analysis files.
  void ScaleToShowFirstEntry();
  // A recording window made active again finds the display scale another
  // window left (the scale is one for all windows): when it does not hold
  // the bulk of the trace pane's traces (ScaleShowsSamples of their first
  // entry), the pane shows them at the Auto scale view instead.
  void ScaleToShowSelection();
  // The A key: Auto scale while the trace pane's interactive line-frequency
  // mode is off; while it is on, that mode's sine amplitude divided by 1.1.
  void OnKeyA();
  void OnSaveSettings();
  void OnLoadSettings();
  void OnLoadIgorBinaryWave();
  // Shows the beta function for values the user types, until Cancel.
  void OnTestGamma();
  // A[0..31] and their fit flags in "Params Array"; OK makes the edited
  // settings live, pushes them onto the undo ring and redraws.
  void OnEditParams();
  // The noise and spectral analyses (shell/noise/NoiseCommands.cpp): each sets the
  // command title, takes the record range and runs the pane's command.
  void OnNoiseAnalysis();
  void OnVarMean();
  void OnSpectrum();
  void OnFitLorentzians();
  void OnAutocovarianceNonStationary();
  void OnAutocovarianceDifferences();
  void OnAutocorrelation();
  // Line-frequency removal (shell/noise/LineFrequencyCommands.cpp): the sine fit
  // and the recursive filter over the record range, the interactive sine
  // mode, and the automatic removals from the tree's selection.
  void OnRemoveFreq();
  void OnRecursiveLineFilter();
  void OnRemoveLineFreqInteractively();
  void OnRemoveFreqAuto();
  void OnBoundedVariation1();
  void OnBoundedVariationN();
  void StartLineRemoval(LineRemovalMethod method);

  // --- dwell times and level editing (DwellTimeCommands.cpp) ---
  // The record range, the bin width, the dwell times of the range and their
  // distributions.
  void ConstructDwellTimes();
  void OnExtractOneLevel();

  // --- trace exports (ExportCommands.cpp) ---
  // File/Export: the tree pane becomes active and runs Tree::ExportTraces.
  void OnExport();
  void OnExportFetchex();
  // The binary trace files of the model-fitting program Trenmod.
  void OnExportBinary();
  void OnLoadBinary();
  void OnExportNewBinary();
  // "Export Binary float IEEE (in pA)".
  void OnExportFloat();
  // --- ASCII imports into the trace clipboard (ImportCommands.cpp) ---
  void OnImportSingleAsciiColumn();
  void OnImportMultipleColumns();
  // --- structural editing (EditingCommands.cpp) ---
  // Copies the selected text of the analysis pane's text box when that pane
  // is active and shows a page with one; else Tree::OnCopy.
  void OnEditCopy();
  void OnEditCut();
  void OnPasteBefore();
  void OnPasteAfter();
  void OnDeleteKey();
  void OnMergeEntriesAfter();
  void OnExchange();
  void OnAverageOfSeries();
  void OnMergeForNoise();
  void OnMergeSeveralSeries();
  void OnExtractSameNameSeries();
  void OnPasteAsFit();
  void OnPasteAsFitBetweenCursors();
  void OnDeletePiece();
  void OnExtractPiece();
  void OnReplacePiece();
  void OnSwapDataFit();
  void OnConcatenate();
  void OnConcatenateSeries();
  void OnCutEntryInPieces();
  void OnExtractRecords();
  void OnChannelDelete();
  void OnChannelPasteAsNew();
  void OnCopyPulseProtocol();
  void OnPastePulseProtocol();
  void OnRemoveChangedSelected();
  void OnRemoveChangedAll();

  // --- result exports and the parameter array (ResultCommands.cpp) ---
  // File/Export Envelope Ramps (pA): the record range, then the tree pane's export.
  void OnExportEnvelopeRamps();
  // The document's last sum of squares (6 significant digits) to the clipboard.
  void CopyLastSumOfSquares();
  // A[0..127] := 0, without an undo step.
  void ClearArray();

  // --- context sets, segment means, series-fit points (ContextSetCommands.cpp) ---
  // The document's path without its extension, "-s" or "-e" and the
  // number of the selected series or entry (entry 1 with nothing
  // selected), ".set"; empty for the root or a recording without entries.
  std::string ContextSetFileName();
  // The live settings into a context set; no undo step.
  void SaveContextSet();
  // A context set into the live settings, with an undo step.
  void LoadContextSet();
  // The mean current of the chosen part of every selected segment of each
  // entry, optionally corrected for the series resistance, to the clipboard.
  void ExportSegmentMeans();
  // The series fit of the analysis pane as mc3 and Export LinFit use it:
  // fit(refit) fits the record range (refit: the present points again,
  // keeping their exclusion flags); evaluate(x) is the fitted curve.
  struct SeriesFitCalls {
    std::function<void(bool refit)> fit;
    std::function<double(double x)> evaluate;
  };
  // The series fit refitted to the points with x <= 0.1, its points and
  // curve to the clipboard ("mc3": every other point taken in again;
  // Export LinFit: points left out before stay out).
  void ExportMaskedSeriesFit(const SeriesFitCalls& calls);
  void ExportLinFit(const SeriesFitCalls& calls);
  // The analysis pane's series fit as these two call it (SeriesFitCommands.cpp).
  SeriesFitCalls SeriesFitOfView();

  // --- series fit (SeriesFitCommands.cpp) ---
  // Ctrl+F: the record range (offering the present fit's range), then new
  // points and their fit. Ctrl+R: the present points fitted again.
  void OnSeriesFit();
  void OnRedoSeriesFit();
  // Ctrl+G: DiagSeri on a copy of the live settings.
  void OnSeriesFitSettings();
  void OnCopyUserFunctionFromSeriesFit();
  void OnCorrectSeriesFitForRs();
  // hC4: the record range, its baseline subtracted, the series fit, the
  // series-resistance correction and the y values to the clipboard; each
  // step runs whatever became of the one before.
  void RunHC4(const std::function<void(int first, int last)>& subtractBaseline);

  // --- trace transforms (TransformCommands.cpp) ---
  void OnScaleTrace();
  void OnScaleWholeFile();
  void OnScaleTails();
  void OnEqualizeGain();
  void OnAddWhiteNoise();
  void OnZeroPositiveCurrents();
  void OnSubtractFit();
  void OnSubtractFitMinusI0();
  void OnMultiplyI0OverMean();
  void OnAdd2Traces();
  void OnOverlayEnvelope();
  void OnAddTenMsStretches();
  // --- P/n and baseline points (LeakTraceCommands.cpp) ---
  void OnSubtractPnFlanking();
  void OnSubtractSelectedRecords();
  void OnCalculateBaselineFromPoints();
  void OnDeleteAllBaselinePoints();
  // --- capacity corrections and analyses (CapacityCommands.cpp) ---
  void OnCapacityCorrection();
  void OnSeparatedSegmentsCapacityCorrection();
  // Every intermediate segment of entries first..last corrected with the
  // last segment's transient (the range's mean trace); with copyFirst the
  // range goes into the trace clipboard first. False after a refusal
  // (its "Sorry" box shown).
  bool MagicCapacityCorrection(int first, int last, int series, bool copyFirst);
  void OnMagicCapacityCorrection();
  void OnMagicCapacityAllSeries();
  void OnMagicCapacitySingleTrace();
  void OnMagicCapacitySpecifiedSegment();
  void OnSingleStepCapacitySubtraction();
  void OnTrainCapacitySubtraction();
  void OnGetRsCmFromStep();
  void OnRelativeAreaSlowComponent();
  // MoreAnalysis / Erev (UserFitCommands.cpp): the reversal potential of
  // each entry of the record range into result slot 105.
  void OnErev();

  // --- leak subtraction from a recorded leak (LeakCommands.cpp) ---
  void OnSeriesMinusSeries();
  // F4: the trace clipboard's first entry times one factor from every
  // entry of the selection's series.
  void OnSubtractScaledBufferTrace();
  void OnSubtractBufferTraceByRelSegment();
  // The first entry of `buffer` subtracted from every entry of the series,
  // times the multiplier or (autoScale) times the entry's voltage step at
  // the relevant segment over the buffer's. Shows its messages; true when
  // the samples changed (the document is then marked modified).
  bool SubtractBufferTraceByRelSegment(const Recording& buffer, int series, double multiplier, bool autoScale);
  // The averages of a range of series, less the averaged leak series, into
  // the trace clipboard.
  void OnAverageAndSubtractLeak();
  // --- linear leak by stimulus segments (LinearLeakCommands.cpp) ---
  // Entries first..last of one series: g = (mean between the red cursors
  // in segment `segment`) / (its voltage - Erev); every segment's samples
  // (boundaries moved offsetSamples later) lose g (V - Erev).
  void SubtractOhmicLeak(int segment, double erevMilliVolt, int first, int last, int offsetSamples);
  void OnLeakSeg0Erev0();
  void OnLeakSeg0Erev0Offset();
  void OnLeakFromSegment();
  void OnLeakFromSegmentOffset();
  void OnLinearLeakFromCoefficients();
  void OnLinearLeakFromIV();

  // --- filtered-exponential leak (FilteredExpCommands.cpp) ---
  // The parameter array's constant and exponentials, filtered at the
  // settings' RCFilterFrequency, subtracted from entries first..last at
  // every voltage step of the protocol, times the step over A[1]. The
  // entries are backed up first; false after a message.
  bool SubtractFilteredExp(int first, int last);
  void OnSubtractFilteredExp();
  // Fits A[] to one entry as CVudDoc::FitFilteredExponentials does: (entry,
  // the five cursor indices, number of components, frequency in Hz, start
  // from the present A[]); false after its message.
  using FilteredExpFit = std::function<bool(int, int*, int, double, int)>;
  // Filter Exp and subtract: for every entry of the range the fit, then the
  // subtraction of its model; stops at the first fit that fails.
  void OnFilterExpAndSubtract(const FilteredExpFit& fitFilteredExponentials);

  // --- baselines (BaselineCommands.cpp) ---
  // Every entry of first..last (entries of `series`) loses its baseline:
  // its mean between the red cursors (physical units, on samples + leak
  // while leak subtraction is off) over the series' scale, truncated. The
  // entries go into the trace clipboard first, marked changed; the document
  // is marked modified, the panes redrawn and the selection's results
  // recomputed. A result beyond 32 bits refuses the whole change with a
  // message. Subtract Baseline (Ctrl+B) and hC4 run it.
  void SubtractBaselineRange(int series, int first, int last);
  void OnSubtractBaseline();
  // The red cursors travel with the envelope's growing segment from entry
  // to entry while the baselines are measured, and return afterwards.
  void OnSubtractBaselineEnvelope();
  void OnSubtractOneOfEnvelope();
  // Entries with a leak trace get back the holding current their recorded
  // leak took away: the leak's mean between the red cursors.
  void OnAdjustIHold();
  // The range's entries into the clipboard, then the analysis pane's
  // Gaussian baseline (the amplitude-histogram fit) subtracted by
  // `subtractGaussianBaseline` (series, first, last).
  void OnFitGaussiansSubtractBaseline(const std::function<void(int, int, int)>& subtractGaussianBaseline);

  // --- protocol-specific leak subtractions (ScnCommands.cpp) ---
  // The range commands of the SCN menu: each corrects the range in place by
  // its protocol's segment numbers, after a copy into the trace clipboard.
  void OnScnSsi();
  void OnScnRfi();
  void OnScnSssi();
  void OnScnRfi2();
  void OnScnBis10();
  void OnScnBis10B();
  void OnScnOnsetCsi();
  void OnScnNewSssi();
  void OnScnNewOnsetSlowInact();
  void OnScnNewRecoverySlowInact();
  // Onset slow inact: the first entry of each series of a range of series.
  void OnScnOnsetSlowInact();
  void ScnOnsetSlowInactSeries(int series);
  // Integer mean trace of the series' entries (first entry's point count).
  void SeriesMeanTrace(int series, int* out);
  // Results built in the trace clipboard, ready to paste.
  void OnScnSubtractLeakSingles();
  void OnScnRsi();
  void OnScnOnsetSlowInactEqualSampleT();
  void OnScnAccumulatedRecovery();
  // Tesk Overlay Envelope: ten sweeps shifted so their pulse ends line up.
  void OnTenPulseOverlayEnvelope();

  // --- window ---
  void OnCreate() override;
  bool OnCommand(int id) override;
  void OnSetFocus() override;
  void OnActivate(bool active) override;
  bool OnClose() override;
  void OnDestroy() override;

 private:
  bool RunOwnCommand(int id);
  // Gain and offset so that entries first..last in the zoom window fill the
  // trace pane; nothing for a flat or empty range.
  void ScaleToFill(int first, int last);
  // The gain and offset ScaleToFill gives; false when it gives none.
  bool FillingScale(int first, int last, double& gain, double& offset) const;
  // The entries the trace pane shows: the selected entry, or the entries of
  // the selected series. False when it shows none.
  bool ShownEntries(int& first, int& last) const;
  bool ForwardToPane(int id);
  void SetLowerWindowChecks(int id);

  CVudDoc& document_;
  CMainFrame& mainFrame_;
  std::unique_ptr<Tree> tree_;
  std::unique_ptr<CVudView> view_;
  std::unique_ptr<Traces> traces_;
};
