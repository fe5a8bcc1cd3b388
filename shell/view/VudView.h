// The analysis pane: the upper right pane of every recording window. It shows
// one of fourteen result pages, chosen by the live settings' ViewType so that
// every open recording shows the same kind of page: text overviews of the
// file, series and entry, the pulse protocol, raw sample values, the memory
// blocks, the results table and the traces as numbers, and the plots of the
// series analyses (series fit, amplitude histogram, variance-mean, spectrum,
// dwell times, beta and binomial fits, pH gradients).
//
// The pages set the coordinate maps (ax, bx, ay, by) before they draw; the
// mouse handlers of the series-fit page (selection rectangle) and of the
// amplitude-histogram page (drag handles of the Gaussians) use them.
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/recording/AmpHistoRecord.h"
#include "core/recording/BinomialRecord.h"
#include "core/recording/DwellTimeRecord.h"
#include "core/recording/SeriesFitRecord.h"
#include "core/recording/SpectrumRecord.h"
#include "core/recording/VarMeanRecord.h"
#include "fitting/AmpHistoGaussFit.h"
#include "fitting/BoltzmannFit.h"
#include "fitting/SeriesFit.h"
#include "noise/LorentzFit.h"
#include "platform/Canvas.h"
#include "platform/Controls.h"
#include "shell/frame/Pane.h"
#include "shell/view/EndNotes.h"
#include "singlechannel/BetaFit.h"
#include "singlechannel/DwellTimeFit.h"

class MemMan;
class Tree;
class VudSettings;

namespace platform {
class FrameWindow;
struct Menu;
}  // namespace platform

namespace view_command {
// The View menu's page items, in page order 0..13.
inline constexpr std::array<int, 14> kPageCommands{32846, 32847, 32848, 32849, 32850, 32887, 32891,
                                                   32944, 32945, 32963, 33007, 33055, 33057, 33123};
inline constexpr int kShowSomePointsNow = 32823;  // "&Leak Subtraction/Show some points"
inline constexpr int kShowStimWaveNow = 32840;    // "&Edit/rarely used/Show Stim &Wave"
inline constexpr int kFilePrint = 57607;          // "&File/&Print..."
inline constexpr int kFilePrintDirect = 57608;
inline constexpr int kFilePrintPreview = 57609;  // "&File/Print Pre&view"
}  // namespace view_command

class CVudView : public Pane {
 public:
  // The pages, as the settings' ViewType numbers them.
  enum ViewType : int {
    kGeneral = 0,
    kSeriesFit = 1,
    kStimWave = 2,
    kAmplitudeHistogram = 3,
    kShowSomePoints = 4,
    kVarMean = 5,
    kLorentzFit = 6,
    kDwellTimeHistos = 7,
    kMemory = 8,
    kBetaFit = 9,
    kResultsTable = 10,
    kBinomialFit = 11,
    kNumbers = 12,
    kPhGradients = 13,
  };
  static constexpr int kPageCount = 14;

  // Child control ids.
  static constexpr int kCopyButtonId = 108;
  static constexpr int kSaveButtonId = 109;
  static constexpr int kFitTextId = 110;
  static constexpr int kResultsEditId = 111;
  static constexpr int kNumbersEditId = 112;

  // Results-table columns and entry overviews show at most this many components.
  static constexpr int kMaxShownComponents = 30;

  explicit CVudView(Splitt& frame);
  ~CVudView() override;

  // --- window ---
  void OnCreate() override;
  void OnPaint(platform::Canvas& canvas) override;
  void OnUpdate(CVudDoc& doc, CVudDoc::View* sender) override;
  void OnActivateView(bool active) override;
  void OnLButtonDown(int x, int y, int flags) override;
  void OnMouseMove(int x, int y, int flags) override;
  void OnLButtonUp(int x, int y, int flags) override;
  void OnRButtonDown(int x, int y, int flags) override;
  void OnRButtonUp(int x, int y, int flags) override;
  bool HandlesFrameCommand(int id) const override;
  bool HandleFrameCommand(int id) override;

  // Draws the live settings' page (controls placed and shown for it first).
  void OnDraw(platform::Canvas& dc);
  int GetPage() const { return page_; }

  // --- selection and records ---
  // The tree pane; null (after a "Sorry" box) when the frame has none.
  Tree* GetTreeView();
  // Nonzero when anything is selected: root, series and entry flags and the
  // selected index (any of the pointers may be null).
  int GetTreeSelection(int* root, int* series, int* entry, int* index);
  // Points the six records at those of the series of the selection, or at
  // the pane's own reset records when there is none.
  void SetSeriesRecordPointers();
  void UseOwnRecords();
  // The series the selection belongs to, or -1.
  int SelectedSeries() const;

  // --- pages ---
  void OnViewGeneral() { SetPage(kGeneral); }
  void OnViewSeriesFit() { SetPage(kSeriesFit); }
  void OnViewStimWave() { SetPage(kStimWave); }
  void OnViewAmplitudeHistogram() { SetPage(kAmplitudeHistogram); }
  void OnViewShowSomePoints() { SetPage(kShowSomePoints); }
  void OnViewVarMean() { SetPage(kVarMean); }
  void OnViewLorentzFit() { SetPage(kLorentzFit); }
  void OnViewDwellTimeHistos() { SetPage(kDwellTimeHistos); }
  void OnViewMemory() { SetPage(kMemory); }
  void OnViewBetaDistributionFit() { SetPage(kBetaFit); }
  void OnViewAnalysisResultsTable() { SetPage(kResultsTable); }
  void OnViewBinomialPeakFit() { SetPage(kBinomialFit); }
  void OnViewNumbers() { SetPage(kNumbers); }
  void OnViewPhGradients() { SetPage(kPhGradients); }
  void SetPage(int page);
  // Writes the page into the live settings and checks its View item.
  void UpdateViewMenu();
  // The View items' check marks: the item of `page` checked, the others not.
  static void CheckViewItems(platform::Menu& menu, int page);
  // The main window whose menu bar carries the View items (set by the
  // application; null: no check marks to keep).
  static void SetMenuWindow(platform::FrameWindow* window);

  // --- coordinate maps of the current page ---
  int XToPixel(double x) const;
  int YToPixel(double y) const;
  double PixelToX(double px) const;
  // 10 raised to the mapped value while the amplitude histogram is on a log scale.
  double PixelToY(double py) const;
  // The amplitude at a pixel column of the amplitude-histogram page.
  double PixelToAmplitude(double px) const;
  // The pixel column of an amplitude on the amplitude-histogram page.
  int AmplitudeToPixel(double amplitude) const;
  // Whether (x, y) is on a width handle of a Gaussian; a hit starts a width drag.
  bool HitGaussianWidthHandle(int x, int y);

  // --- buttons, helpers ---
  // A click of a pane button, forwarded by the main frame: kind 1 copies the
  // Gaussians to the parameter array, kind 2 saves the Boltzmann parameters.
  void OnPaneButton(int kind);
  void CopyGaussiansToParamArray();
  void SaveBoltzmannParams();
  // Fills the pane with the background.
  void ErasePane(platform::Canvas& dc);
  void CreateFonts(platform::Canvas& dc);
  // Draw at (x, y) and return the number of characters drawn: an integer,
  // 5 and 10 significant digits.
  int DrawInt(int value, int x, int y, platform::Canvas& dc);
  int DrawNumber(float value, int x, int y, platform::Canvas& dc);
  int DrawNumber10(double value, int x, int y, platform::Canvas& dc);
  // The series-fit selection rectangle, drawn inverting.
  void DrawRubberBand(platform::Canvas& dc);

  // --- context menus (chosen commands go to the recording window) ---
  void ShowGeneralMenu(int x, int y);
  void ShowSeriesFitMenu(int x, int y);
  void ShowNoiseMenu(int x, int y);

  // --- printing ---
  // One page: the current page as OnDraw draws it, laid out on the paper,
  // with the texts of the result fields the page shows.
  bool OnPreparePrinting(platform::PrintJob& job) override;
  void OnPrint(platform::Canvas& printer, int page) override;
  // The lines of the result field of `page` (fit text, results table or
  // numbers), where the field lies on a pane of the size of `area`.
  void PrintResultFields(int page, const platform::Rect& area, platform::Canvas& printer);

  // --- text pages ---
  void DrawGeneralPage(platform::Canvas& dc);
  void DrawFileOverview(platform::Canvas& dc);
  void DrawSeriesOverview(int series, platform::Canvas& dc);
  void DrawEntryOverview(int entry, platform::Canvas& dc);
  void DrawShowSomePointsPage(platform::Canvas& dc);
  void DrawMemoryPage(platform::Canvas& dc);
  void DrawResultsTablePage(platform::Canvas& dc);
  void ResultsTableLine(int entry, std::string& text);
  void DrawNumbersPage(platform::Canvas& dc);
  void ShowSomePointsNow();
  void ShowStimWaveNow();
  void DrawStimWavePage(platform::Canvas& dc);
  // The memory manager the memory page shows (not owned; null: empty page).
  void SetMemoryManager(const MemMan* manager) { memMan_ = manager; }

  // --- clipboard exports (VudViewClipboardExports.cpp) ---
  // The export dialog alone, in its ASCII-only mode, on a copy of the live
  // settings (with "Only between green cursors" disabled when asked); OK
  // makes the copy live (no undo step) and repaints the pane.
  bool EditTableScalings(bool disableGreenCursorOption);
  // The traces, the fit curves or the relevant segment (as a ramp) of the
  // document's selection, as text on the clipboard.
  void OnExportToClipboard();
  void OnExportFitToClipboard();
  void ExportRampSegmentToClipboard();
  // The entries of the document's selection: all of a selected series, or
  // the selected entry with its series. False for the root or nothing.
  bool SelectedEntryRange(int& series, int& first, int& last);
  // The text the numbers page shows and "Export to clipboard" copies: the
  // trace export of the settings' export type into textBuffer.
  void WriteTraceText(int series, int first, int last);

  // --- noise analyses (shell/noise/VudViewNoisePages.cpp) ---
  // "Var-Mean": the variance-mean fit of the settings' series.
  void OnVarMean();
  // "Export mean and variance data to clipboard" of page 5.
  void OnExportMeanVariance();
  // "Fit Lorentzians": the spectrum of the settings' series.
  void OnFitLorentzians();
  // The last Lorentzian fit (its state stays until the next one).
  LorentzFit lorentzFit;

  // --- series fit (shell/fitting/VudViewSeriesFit.cpp) ---
  // Builds the points of the live record range (refit: fits the present
  // points again) in the selected series' record and fits them; shows the
  // page.
  void SeriesFit(bool refit);
  // After the samples of entries first..last of `series` changed: points
  // of the series fit that those entries gave are measured again from
  // them, so that the page shows what the traces hold now, and the curve
  // of the fit before goes, with a note to fit again.
  void RemeasureSeriesFit(int series, int first, int last);
  void RedoSeriesFit() { SeriesFit(true); }
  double EvaluateSeriesFit(double x);
  double EvaluateSeriesUserFunction(double x, double y);
  void BuildSeriesFitCurve(std::vector<CurvePoint>& curve);
  // The lowest point within SymbolSize + 1 pixels of (px, py), or -1.
  int HitTestSeriesFitPoint(int px, int py);
  // The right button on the series-fit page: the point menu on a point,
  // the page's general menu elsewhere.
  void ShowSeriesFitPointMenu(int x, int y);
  void MarkPointsInRectangle(int x1, int y1, int x2, int y2, bool useY, bool onlyInside);
  // The commands of the point, general and rectangle menus.
  void OnSeriesFitMenuCommand(int id);
  void PasteSeriesFitPoints();
  void CopyFitParamsToSettings();
  void CopyUserFunctionToSettings();
  // Corrects the points' y values for the series resistance (dialog 196).
  void CorrectSeriesFitForRs();
  // The last Boltzmann series fit (its curve), the free parameters of the
  // last user-function fit, the point the point menu was opened on.
  BoltzmannFit boltzmannFit;
  int freeParameterCount = 0;
  int menuPointIndex = -1;

  // --- amplitude histograms, their fits and idealisation
  // (VudViewAmpHisto.cpp, VudViewGaussFit.cpp, VudViewIdealize.cpp) ---
  // The histogram of the selection (askUser: dialog 171) or of one entry
  // with the settings as they are. True when a histogram was built.
  bool ConstructAmpHisto(bool askUser, int entry);
  void TreatTraceAsAmpHisto();
  void ExportAmpHisto();
  void DrawAmpHistoFrame(platform::Canvas& dc);
  void DrawSimulatedAmpHisto(platform::Canvas& dc);
  void DrawGaussianHandles(int component, platform::Canvas& dc);
  // The common entry of the histogram commands: construct first, then fit
  // Gaussians (dialog 161 with askUser) or the beta distribution, or only
  // show page 3. Without askUser `entry` names the series.
  bool RunAmpHistoAnalysis(bool askUser, int entry, bool construct, bool fitGaussians, bool fitBeta, bool drawPage);
  void PutAreasInParamArray();
  // "Subtract level" and "Fit histogram and subtract level" on the live
  // record range (asked for by the menu handler).
  void SubtractLevelCommand();
  bool SubtractLevel(int entry, int series, int level);
  void FitAndSubtractLevel();
  // Each entry's histogram fitted and its component nearest zero taken
  // away; the caller made the undo copy.
  void SubtractGaussianBaseline(int series, int first, int last);
  void FitBetaDistribution();
  double BetaObjective(const double* params);
  void CopyBetaParamsToArray();
  // Copies of the selection without their baseline stretches, into the
  // trace clipboard; true when the clipboard was filled.
  bool DiscardBaseline();
  void Idealize();
  void BurstIdealize();
  void RoughIdealize();
  // Set while the next fit must only place its start components (a new
  // histogram, or another number of components).
  bool ampHistoRestart = false;
  // The amplitude range the construction dialog offers next (pA).
  double ampHistoMin = 0.0;
  double ampHistoMax = 0.0;
  int lastSubtractedLevel = 0;
  // The fit of the last fit or page-3 drawing.
  std::unique_ptr<AmpHistoGaussFit> gaussFit;
  BetaWork betaWork;

  // --- dwell times (shell/singlechannel/VudViewDwellTimes.cpp) ---
  // The cumulative distributions of the series' dwell times, the level
  // probabilities (box and clipboard), then page 7.
  void BuildDwellTimeHistograms(int series);
  // Asks for the level, then "Dwell time histograms"; true on OK.
  bool DwellTimeSettings();
  // False, with a message, when the series has no dwell times.
  bool HasDwellTimesOrSays();
  // The maximum-likelihood fit of the chosen level's dwell times.
  void FitDwellTimeHisto();
  void ExportDwellTimeHisto();
  void ExportDwellTimeList();
  // Start values, flags and ties of the dwell-time fit, for every level.
  DwellTimeFitParams dwellFitParams;
  // The level last chosen for fitting or editing.
  int dwellLevelIndex = 0;
  // How the last fit of a series ended when it did not converge (empty
  // when it did): the page shows it beside the fit's result. One per
  // dwell-time level, one each for the Lorentzians, the Gaussians and the
  // variance-mean parabola.
  struct FitEndNote {
    int series = -1;
    std::string text;
  };
  std::array<FitEndNote, DwellTimeRecord::kMaxLevels> dwellFitEnds;
  // How many dwells each level's fit left out, longer than its range allows.
  std::array<FitEndNote, DwellTimeRecord::kMaxLevels> dwellFitLeftOut;
  FitEndNote lorentzFitEnd;
  FitEndNote gaussFitEnd;
  FitEndNote binomialFitEnd;
  FitEndNote varMeanFitEnd;

  // --- level editing (shell/singlechannel/VudViewLevels.cpp), on the settings' record range ---
  void ChangeLevels();
  void UniteLevels();
  void RemoveEventsNotConnectedWithBaseline();
  // After the frame took the record range: the samples of one level's dwells
  // into the trace clipboard.
  void ExtractOneLevel();

  // --- binomial fit (shell/singlechannel/VudViewBinomial.cpp) ---
  void FitBinomialDistribution();

  // --- pages of the series analyses (their analyses fill them) ---
  void DrawSeriesFitPage(platform::Canvas& dc);
  void DrawAmpHistoPage(platform::Canvas& dc);
  void DrawVarMeanPage(platform::Canvas& dc);
  void DrawLorentzFitPage(platform::Canvas& dc);
  void DrawDwellTimePage(platform::Canvas& dc);
  void DrawBetaFitPage(platform::Canvas& dc);
  void DrawBinomialFitPage(platform::Canvas& dc);
  void DrawPhGradients(platform::Canvas& dc);

  // --- pH gradients (PhGradientCommands.cpp) ---
  void ConstructPhGradients();
  void FitPhGradients();
  // Hidden Markov / Idealize and Fit (shell/models/HiddenMarkovCommands.cpp).
  void HiddenMarkovIdealize();
  void HiddenMarkovFit();
  // MoreAnalysis / Amp Histo: model fits to the amplitude histograms
  // (shell/models/AmpHistoModelCommands.cpp).
  void FitModelToAmpHisto();
  void SimulateSeveralAmpHistos();
  void SimulateSeveralAmpHistosSamePoints();
  // The fit's last progress line while it runs (page 13 shows it).
  std::string phFitProgress;

  // --- child controls (null before the pane is placed) ---
  platform::ButtonControl* CopyButton() const { return copyButton_.get(); }
  platform::ButtonControl* SaveButton() const { return saveButton_.get(); }
  platform::EditControl* FitText() const { return fitText_.get(); }
  // Fills the box beside a fit page with `text` in the pane's edit font and
  // shows it, touching the box only where its font or text changes: a page
  // that set them at every paint would make the box, and the pane under
  // it, paint again for ever.
  void ShowFitText(const std::string& text);
  platform::EditControl* ResultsEdit() const { return resultsEdit_.get(); }
  platform::EditControl* NumbersEdit() const { return numbersEdit_.get(); }

  // --- state the pages and the analyses share ---
  bool bandActive = false;
  platform::Point bandStart;
  platform::Point bandEnd;
  std::string textBuffer;
  platform::Pen nearRedPen{platform::RGB(255, 2, 2), 1};
  platform::Brush redBrush{platform::RGB(255, 0, 0)};
  std::array<platform::Pen, 7> colourPens;
  int currentSeriesFitPoint = -1;
  bool meanDrag = false;
  bool amplitudeDrag = false;
  bool widthDrag = false;
  int widthSide = 0;  // 1: the handle at mean - sigma, 0: at mean + sigma
  int handleComponent = 0;
  int amplitudeComponent = 0;
  std::array<int, 2> histogramState{1, 1};
  SeriesFitRecord* seriesFit = nullptr;
  AmpHistoRecord* ampHisto = nullptr;
  SpectrumRecord* spectrum = nullptr;
  DwellTimeRecord* dwellTimes = nullptr;
  BinomialRecord* binomial = nullptr;
  VarMeanRecord* varMean = nullptr;
  std::array<int, 2> dwellState{0, 1};
  platform::Font editFont;
  platform::Font tableFont;
  platform::Font smallFont;
  platform::Font largeFont;
  int markerRadius = 20;
  int pageState = 0;
  // Pixels per unit and pixel offsets of the current page.
  double ax = 1.0;
  double ay = 1.0;
  double bx = 0.0;
  double by = 0.0;

 private:
  // The main frame's live settings (the pane only reads the document and these).
  VudSettings& Live() const;
  platform::Rect ClientArea(platform::Canvas& dc) const;
  // The pages that show the fit text beside their plot.
  static bool ShowsFitText(int page) {
    return page == kSeriesFit || page == kAmplitudeHistogram || page == kLorentzFit || page == kBinomialFit;
  }
  // Where the fit text lies in a pane of `client` size: a column at the
  // right. Page 3 lists every Gaussian, five lines each with their labels:
  // its column is wider and ends above the axis labels, where it scrolls.
  static platform::Rect FitTextRect(const platform::Rect& client, int page = -1) {
    if (page == kAmplitudeHistogram)
      return {client.right - 122, client.top + 30, client.right - 5, std::max(client.bottom - 35, client.top + 60)};
    // The binomial values stand with their names ("sum of squares").
    if (page == kBinomialFit) return {client.right - 175, client.top + 30, client.right - 5, client.top + 2530};
    return {client.right - 80, client.top + 30, client.right - 5, client.top + 2530};
  }
  // The pane's text font, and the others made from it on the first drawing.
  void PrepareFonts(platform::Canvas& dc);
  // The page `page` with the drawing state every page starts from.
  void DrawPageFromScratch(int page, platform::Canvas& dc);
  void PlaceControls(const platform::Rect& client);
  void ShowControlsFor(int page);
  void DrawPage(int page, platform::Canvas& dc);
  // The outline the plot pages draw while their analyses have nothing to show.
  void DrawPageFrame(platform::Canvas& dc);
  // A note that says how a fit or analysis ended (a FitEndNote's text, a fit
  // curve's warning), placed at (x, y), at most `width` wide when given: the
  // pane draws it after the page, in view and uncovered (EndNotes). Returns
  // the height it takes.
  int PlaceEndNote(platform::Canvas& dc, int x, int y, const std::string& text, int width = 0) {
    return endNotes_.Place(dc, x, y, text, width);
  }
  // Where the notes placed under a page's title line end: a plot that would
  // begin higher (at `top`) begins there instead.
  int PlotTop(int top) const { return endNotes_.Below(top); }
  // The line under a page's title line (at y = 5), where its notes go.
  static int NoteLine(platform::Canvas& dc) { return 5 + dc.GetTextHeight(); }
  // Gaussians the drag handles serve (limited to what the record can hold).
  int HandledComponents() const;
  int ComponentNearestTo(int x) const;
  // The amplitude's pixel row (of its log10 on a log scale).
  int AmplitudeRow(double amplitude) const;
  void MoveDraggedHandle(int x, int y);
  void DropHandles();
  void TrackPaneMenu(int resource, int x, int y);
  // The series-fit page's parts.
  void MapSeriesFitPoints(const platform::Rect& client, double& xMin, double& xMax, double& yMin, double& yMax);
  void DrawSeriesFitFrame(platform::Canvas& dc, double xMin, double xMax, double yMin, double yMax);
  void DrawSeriesFitPoints(platform::Canvas& dc);
  void DrawSeriesFitTitle(platform::Canvas& dc);
  void ShowSeriesFitParameters(platform::Canvas& dc, const platform::Rect& client);
  // The record the commands act on, or null when it has no points.
  SeriesFitRecord* PointsOfSeriesFit();

  int page_ = 0;
  SeriesFitRecord ownSeriesFit_;
  AmpHistoRecord ownAmpHisto_;
  SpectrumRecord ownSpectrum_;
  DwellTimeRecord ownDwellTimes_;
  BinomialRecord ownBinomial_;
  VarMeanRecord ownVarMean_;
  bool firstDrawing_ = true;
  EndNotes endNotes_;
  // The band stays on the screen from the press until its menu is done.
  bool bandShown_ = false;
  // A page drawn once by a command, in place of the current page (-1: none).
  int oneShotPage_ = -1;
  const MemMan* memMan_ = nullptr;
  std::unique_ptr<platform::ButtonControl> copyButton_;
  std::unique_ptr<platform::ButtonControl> saveButton_;
  std::unique_ptr<platform::EditControl> fitText_;
  platform::Font shownFitFont_;  // the font fitText_ was last given
  std::unique_ptr<platform::EditControl> resultsEdit_;
  std::unique_ptr<platform::EditControl> numbersEdit_;
};

// The calendar text of an entry time (s since the start of 1990), as
// " Mmm dd hh:mm:ss yyyy" in UTC; empty for a time no calendar holds.
void TimeStampText(double seconds, std::string& text);
std::string TimeStampText(double seconds);

// Rs and Rm (ohm) and Cm (F) of a cell as the step-response analysis tells
// them: "Rs = 12.5 MOhm; Cm = 20 pF; Rm= 500 MOhm".
std::string StepCircuitText(double rs, double cm, double rm);
