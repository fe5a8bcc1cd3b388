// The tree pane: the recording as a tree of one root, its series and their
// entries, and the place where the user chooses what the commands work on.
// It decodes the caret item into the selection, writes the selection into
// the document and the live settings, recomputes the per-entry results of
// the selection, and carries a control panel below the tree (zoom scroll bar
// and slider, channel selector, Show leak, relevant-segment buttons, number
// of components, filter frequency, data-to-paste indicator).
//
// Every tree item carries a code: the root -99999, series i -i (so series 0
// is 0), entry k k + 1.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/Controls.h"
#include "shell/frame/Pane.h"

class CVudView;
class VudButton;
class ColorButton;
class RelSegButton;
class FreqEditBox;
class NumberOfComponentsEdit;
class Text;
class ItemTextRecord;
class VudSettings;
class ExportFile;
struct AbfExportPlan;
class SixteenBitGrid;
enum class ExportEnd;

namespace tree_command {
inline constexpr int kEditItemLabel = 32813;     // key R
inline constexpr int kShiftZoomForward = 32855;  // key Shift+L
inline constexpr int kShiftZoomBack = 32856;     // key Shift+R
// The right-click menu ("Menu Rightclick", menu 207).
inline constexpr int kMenu = 207;
inline constexpr int kShowTraces = 33147;
inline constexpr int kPasteBefore = 33148;
inline constexpr int kPasteAfter = 33149;
inline constexpr int kCopy = 33150;
inline constexpr int kDelete = 33151;
inline constexpr int kCut = 33152;
inline constexpr int kMergeEntriesAfter = 33156;
inline constexpr int kExportToFile = 33155;  // a frame command (ExportCommands.cpp)
// Controls of the pane and of its panel.
inline constexpr int kTreeControl = 110;
inline constexpr int kZoomSlider = 101;
inline constexpr int kZoomScrollBar = 333;
inline constexpr int kDataToPaste = 500;
inline constexpr int kFirstRelevantSegment = 1777;  // .. 1785, segments -2 .. 6
inline constexpr int kChannelUp = 10004;
inline constexpr int kChannelDown = 10005;
inline constexpr int kChannelField = 10006;
inline constexpr int kChannelLabel = 10007;
inline constexpr int kShowLeak = 10008;
inline constexpr int kComponentField = 14272;
inline constexpr int kComponentSpin = 14273;
inline constexpr int kFrequencyField = 14274;
}  // namespace tree_command

class Tree : public Pane {
 public:
  static constexpr int kRootCode = -99999;
  static constexpr int kRelevantSegmentButtons = 9;
  static constexpr int kFirstRelevantSegment = -2;
  // Tree images, by index: root, series with all entries changed, entry,
  // series with an unchanged entry, changed entry.
  enum Image { kRootImage = 0, kSeriesAllChangedImage = 1, kEntryImage = 2, kSeriesImage = 3, kChangedEntryImage = 4 };

  explicit Tree(Splitt& frame);
  ~Tree() override;

  // The last decoding that StoreSelection made.
  int cachedIndex = 0;
  int cachedIsEntry = 0;
  int cachedIsSeries = 0;
  int cachedIsRoot = 0;
  // Remembered answers of the running average of the open probability:
  // baseline and single-channel current in pA, number of channels,
  // averaging time in ms.
  double runningAverageBaseline = 0.0;
  double runningAverageCurrent = 1.0;
  int runningAverageChannels = 2;
  double runningAverageTime = 200.0;
  // The open probability of the selected entry or series, smoothed, into
  // copies in the trace clipboard (TreeRunningOpen.cpp).
  void RunningAveragePopen();

  // --- selection ---
  // Decodes the caret item: 1 with exactly one flag set and its index (0
  // for the root); 0 with all outputs 0 when the tree or the recording is
  // empty, nothing has the caret, or the code is invalid.
  int GetSelection(int& index, int& isEntry, int& isSeries, int& isRoot);
  // Takes the caret item into the document's selection (entriesOnly: only
  // an entry; a series then changes nothing and still counts as success) and
  // recomputes its results when it changed or when forced. False without a
  // caret item (or for the root with entriesOnly).
  bool OnSelectionChanged(bool entriesOnly, bool force);
  void StoreSelection();
  void MarkSelection(int index, int isEntry, int isSeries, int isRoot);
  // MarkSelection, then the expanded state of the root and every series
  // item into the recording (for resetTree after a rebuild).
  void SaveExpandState(int index, int isEntry, int isSeries, int isRoot);
  // Rebuilds the items, restores the expanded state and selects the given
  // series or entry (-1: none; the root when selectRoot and it was marked).
  void resetTree(bool selectRoot, int seriesToSelect, int entryToSelect, bool setModified);
  void BuildTree();
  // The series and entry images from the recording's "changed" flags.
  void RefreshIcons();

  // --- results of the selection ---
  // A recording just opened shows its first entry, selected as a click and
  // Return would select it; nothing when something is selected already.
  void ShowFirstEntry();
  void ComputeSelectionResults();
  void ComputeSeriesResults(int series);
  void ComputeEntryResults(int entry, int series);

  // --- dialogs ---
  // The record range of the selection, asked for with the record-range
  // dialog; 1 with FirstRecord and LastRecord set, else 0.
  int ChooseRecordRange();
  // The item-text dialog for the caret item.
  void EditItemLabel();

  CVudView* GetMainView();

  // --- commands of the right-click menu and of the Edit menu ---
  void OnShowTraces();
  void OnCopy();
  void OnCut();
  void OnPasteBefore();
  void OnPasteAfter();
  void OnDelete();
  void OnMergeEntriesAfter();
  void OnShiftZoomForward();
  void OnShiftZoomBack();
  // Structural editing (TreeEditing.cpp); each works on the caret item.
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
  void OnConcatenateTraces();
  void OnConcatenateSeries();
  void OnCutEntryInPieces();
  void OnDeleteChannel();
  void OnPasteAsNewChannel();
  // The right-click menu's editing items: the item under the caret becomes
  // the selection, the command runs, the panes are redrawn.
  void OnMenuPasteAsFit();
  void OnMenuPasteAsFitBetweenCursors();
  void OnMenuExchange();
  void OnMenuDeletePiece();
  void OnMenuExtractPiece();
  // Shows (or hides) the data-to-paste reminder and redraws the pane.
  void SetPasteReminder(bool on);

  // --- trace transforms (TreeTransforms.cpp); each works on the caret item ---
  // Low-pass filters with the settings' filter kind (Filter, the whole file),
  // the DFT filter and the filter around the fit curve of a clipboard copy,
  // and the recursive Bessel filter of DiagBessel.
  void OnFilter();
  void OnFilterWholeFile();
  void OnFilterDft();
  void OnFilterAfterSubtractFit();
  void OnFilterBessel();
  // By picking (average false) or by block means.
  void OnUndersample(bool average);
  void OnUndersampleWholeFile();
  void OnReverseTime();
  // --- leak traces (TreeLeakTraces.cpp) ---
  void OnDiscardLeak();
  // Adds the leak traces of entries first..last of the series back to their
  // samples; the clipboard backs up the entry or the series, as the last
  // decoded selection (cachedIsEntry, cachedIsSeries) was one or the other.
  void DiscardLeak(int series, int first, int last);
  void OnSwapDataLeak();
  void OnCopyDataWithoutLeak();
  void OnExtractLeakAsTraces();
  void OnAddSecondHalf();
  // --- the fitted single leak trace (TreeFittedLeak.cpp) ---
  // One recorded leak trace of the selected series (by default its last;
  // the selected entry's when an entry is selected), cleaned by a fit of
  // exponentials between the green cursors, scaled to each sweep's step at
  // the relevant segment and subtracted once every entry's recorded leak is
  // added back. The clipboard keeps the series as it was.
  void OnUseLastLeakTraceFitted();

  // --- trace exports (TreeExports.cpp) ---
  // File/Export: the record range, the format (DiagExport), the file name,
  // the questions of the format; then the writer into a new file that
  // replaces the chosen one only when it was written.
  void ExportTraces();
  // The right-click "Export to file": the caret item becomes the selection first.
  void OnExportToFile();
  // The writers of ExportTraces on entries first..last of a series, with the
  // live settings. The column and autocovariance writers also write a text
  // (toFile false: into `text`). The file writers ask nothing: the command
  // asked its questions before it created the file.
  ExportEnd WriteAsciiTraces(int series, int first, int last, int mode, bool toFile, ExportFile* file,
                             std::string* text);
  ExportEnd WriteAsciiAutocovariance(int series, int first, int last, bool toFile, ExportFile* file,
                                     std::string* text);
  ExportEnd WriteBioPatchAscii(int series, int first, int last, ExportFile& file);
  ExportEnd WriteBinaryTraces(int series, int first, int last, int code, const SixteenBitGrid& grid, ExportFile& file);
  ExportEnd WriteAbfTraces(int series, int first, int last, const AbfExportPlan& plan, ExportFile& file);
  // File/Export Fetchex5.5 over FirstRecord..LastRecord.
  void ExportFetchex();

  // --- result tables and exports (TreeResults.cpp) ---
  // File/Write Analysis Results: one line of results per entry of the
  // chosen range, with the columns the "Write/Show what parameters"
  // switches choose.
  void WriteAnalysisResults();
  void WriteResultsLine(int entry, ExportFile& file);
  // The variance-mean arrays, the binned spectrum and the Lorentzian fit of
  // the selected series (or the selected entry's); nothing without them.
  void ExportVarMean();
  void ExportSpectrum();
  void ExportLorentzFit();
  // Envelope ramps of the live record range; kind 0 A, 1 pA, 2 µA.
  void ExportEnvelopeRamps(int kind);
  // The fit curves of entries first..last of a series into a file (given
  // created) or a text; kind 0 A and s, 1 pA and ms, 2 µA and ms, 3 raw.
  // Asks nothing: the file's scale factors are the settings'. "No fit
  // present" (and Refused) when none of the entries has a fit.
  ExportEnd ExportFitCurves(int series, int first, int last, int kind, bool toFile, ExportFile* file,
                            std::string* text);
  // The same into a file: "scale factor" and "scale time" for kind 0, then
  // the file name.
  void ExportFitCurvesToFile(int series, int first, int last, int kind);
  // The means of the selected entry or series, with a dot or a comma.
  void ExportMeanToClipboard();
  // Fit results of the selected entry into the parameter array A[].
  void PutCoeffsInParamsArray();
  void PutTausAndCoeffsInArray();
  void PutCoeffsInArray();
  // Slots 44..104 into A[0..60], with an undo step.
  void CopyCoefficientsToParamArray();

  // --- capacity analyses (TreeCapacity.cpp) ---
  // The sine-wave capacitance analysis of the selected entry or series.
  void OnCapacitance();
  // Capacitance from the charges of pulse pairs, and of a biphasic
  // protocol: the selected entry, or every entry of the selected series.
  void OnPulsePairCapacityAnalysis();
  void OnBiphasicCapacityAnalysis();

  // --- exponential fits (TreeExpFits.cpp) ---
  // The selected entry, or every entry of the selected series (asked first
  // when it holds more than one), with the cursor indices of the first.
  void OnFitExponential();
  void OnFitExpsFixOne();
  void OnFitExpsZeroInitialDerivative();
  void OnFitTwoCloseExps();
  void OnFitProductTwoExps();
  void FitProduct2ExpsFixOne();
  // The record range of the live settings (the child frame asked for it).
  void OnFitCommonExps();
  void OnFitCommonExpsZeroInitialDerivative();
  void OnCommonExpsOneFixed();
  void OnFitEnvelope();
  void OnEnvelopeZeroInitialDerivative();
  void OnFitEnvelopeFreeTaus();
  void OnFitCloseExpsEnvelopeFixedTau();
  void OnFitCloseExpsEnvelopeFreeTau();
  void OnFitTwoCommonCloseExps();
  // Asks for the record range itself.
  void OnSpecialProductTwoExp();
  void OnConvertProductParams();

  // --- further fits (TreeUserFits.cpp) ---
  // Per entry, as OnFitExponential: the exponentials by conjugate-gradient
  // descent; the filtered exponentials after "frequency" and "Use array for
  // start values".
  void OnFitExpsCgDescent();
  void OnFilteredExp();
  // The record range of the live settings, after "frequency".
  void OnFitRcFilteredCommonExps();
  // The selected entry or every entry of the selected series, unasked.
  void OnFitPolynomial();
  // The settings' user function on the record range of the live settings.
  void OnFitTraceWithUserFunction();
  // The selected entry or series through the filter, with the settings of
  // DiagFitFiltered; the built-in Rs, Cm, Rm response leaves A[] and its
  // flags as they were and puts its results into the dialog's fields.
  void OnFitFilteredUserDefined();

  // --- derived traces (TreeDerivedTraces.cpp) ---
  // The mean trace of a record range (or of the records the .lst file
  // marks) into the trace clipboard.
  void OnCalculateMean();
  // The selected entry's or series' derivative (scaled to per second with a
  // power-of-two gain) into the trace clipboard; the plain differences of
  // the whole series.
  void OnDifferentiate();
  void OnSimpleDifferentiate();
  // The integral between the green cursors into result slot 4; after a
  // polynomial baseline fitted between the red cursors has been subtracted.
  void OnIntegrate();
  void OnSubtractPolyAndIntegrate();

  // --- control panel ---
  // The spin box and the frequency field show the live settings again.
  void RefreshComponentControls();
  void RefreshPaneControls();
  // Shows or hides the data-to-paste indicator as the trace clipboard asks.
  void ShowDataToPasteIndicator();
  // "Copy variance as trace" (shell/noise/TreeNoise.cpp): the selection's series'
  // variance trace, scaled so that a sample times the scale is the
  // variance in A², as the trace clipboard's single entry.
  void CopyVarianceAsTrace();
  void CreatePaneControls();
  void SetChannel(int channel);
  void UpdateZoomScrollBar();
  void OnZoomScroll(int code, int position);
  void MoveZoomWindow(int oldPosition, int newPosition, bool update);
  void OnZoomSlider(int code);
  // Height of the tree control's area (the panel lies below it).
  int TreeAreaHeight() const { return treeHeight_; }

  // The controls, for the frame and the tests; null before the pane is placed.
  platform::TreeControl* GetTreeCtrl() const { return tree_.get(); }
  platform::ScrollBarControl* GetZoomScrollBar() const { return zoomScroll_.get(); }
  platform::SliderControl* GetZoomSlider() const { return zoomSlider_.get(); }
  platform::SpinControl* GetComponentSpin() const { return componentSpin_.get(); }
  NumberOfComponentsEdit* GetComponentField() const { return componentField_.get(); }
  FreqEditBox* GetFrequencyField() const { return frequencyField_.get(); }
  Text* GetChannelField() const { return channelField_.get(); }
  platform::ButtonControl* GetShowLeakBox() const { return showLeak_.get(); }
  RelSegButton* GetRelevantSegmentButton(int i) const;
  ColorButton* GetDataToPasteIndicator() const { return dataToPaste_.get(); }

  // --- window ---
  void OnCreate() override;
  void OnSize(int width, int height) override;
  void OnPaint(platform::Canvas& canvas) override;
  bool OnCommand(int id) override;
  void OnActivateView(bool active) override;
  void OnUpdate(CVudDoc& doc, CVudDoc::View* sender) override;
  bool HandlesFrameCommand(int id) const override;
  bool HandleFrameCommand(int id) override;

 private:
  void RemoveSelection(bool toClipboard, int index, int isEntry);
  void PasteBesideSelection(bool after, int index, int isEntry);
  void PasteAsOwnSeries(int series, const std::string& refusal);
  void FinishPaste();
  void RunOnCaretItem(void (Tree::*command)());
  VudSettings& Live();
  bool IsActivePane();
  // The item-text record of a code, or null.
  ItemTextRecord* ItemTextOf(int code);
  void ShowContextMenu(platform::Point screen);
  void WireTreeNotifications();
  // Runs a right-click command on the caret item.
  void RunMenuCommand(int id);
  void CreateZoomAndComponentControls();
  void PositionPaneControls();
  void SetImage(platform::TreeItem item, int image);
  bool PanelHasFocus() const;
  // The entry items under a series item, with the running entry index; the
  // item of entryToSelect is selected. False (after a message) when one is missing.
  bool WalkEntries(platform::TreeItem seriesItem, int series, int& runningEntry, int entryToSelect);

  std::unique_ptr<platform::TreeControl> tree_;
  std::vector<platform::Picture> images_;
  int treeHeight_ = 100;

  // Control panel.
  std::unique_ptr<VudButton> channelUp_;
  std::unique_ptr<VudButton> channelDown_;
  std::unique_ptr<Text> channelField_;
  std::unique_ptr<Text> channelLabel_;
  std::unique_ptr<platform::ButtonControl> showLeak_;
  std::array<std::unique_ptr<RelSegButton>, kRelevantSegmentButtons> relevantSegment_;
  int controlsPending_ = 1;
  std::unique_ptr<platform::ScrollBarControl> zoomScroll_;
  int lineStep_ = 0;
  std::unique_ptr<platform::SliderControl> zoomSlider_;
  std::unique_ptr<NumberOfComponentsEdit> componentField_;
  std::unique_ptr<platform::SpinControl> componentSpin_;
  std::unique_ptr<FreqEditBox> frequencyField_;
  std::unique_ptr<ColorButton> dataToPaste_;
};
