// The trace pane: the current-channel trace of the selected entry, or the
// traces of every entry of the selected series, inside the zoom window of the
// live settings, with scale bars, five vertical and two horizontal cursors,
// a zero line, the entry's baseline points, leak trace and fit curve. The
// mouse moves cursors, zooms with a rectangle and edits baseline points.
//
// Drawing thousands of points is slow, so the pane keeps its picture in an
// off-screen bitmap: it draws into the bitmap and shows the bitmap, and a
// plain repaint (an uncovered window) only shows the bitmap again. Whatever
// changes what the pane shows sets the recompute flag (Refresh,
// Splitt::RedrawPanes). The rubber bands of the mouse (zoom rectangle,
// dragged cursors and baseline points) are drawn into the same bitmap, which
// is what the screen shows, and disappear with the next recomputation.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/recording/SampleSummary.h"
#include "noise/LineFrequencyAuto.h"
#include "noise/SliceFits.h"
#include "platform/Canvas.h"
#include "shell/frame/Pane.h"
#include "shell/traces/SettingsButton.h"
#include "singlechannel/PickEditing.h"

class OverviewTrace;

namespace platform {
class ButtonControl;
class FrameWindow;
struct Menu;
}  // namespace platform

namespace traces_command {
inline constexpr int kLowerWindowTraces = 32884;    // "&View/Lower Window/&Traces"
inline constexpr int kLowerWindowNoise = 32885;     // "&View/Lower Window/&Noise"
inline constexpr int kLowerWindowSpectrum = 32888;  // "&View/Lower Window/&Spectrum"
// Menu 215, after a zoom rectangle.
inline constexpr int kZoomInto = 33183;
inline constexpr int kDefineBaselinePoint = 33184;
inline constexpr int kCancelRectangle = 33185;
// Menu 216, after a baseline point was dragged.
inline constexpr int kMoveBaselinePoint = 33186;
inline constexpr int kDeleteBaselinePoint = 33187;
inline constexpr int kCancelBaselinePoint = 33188;
}  // namespace traces_command

namespace pick_command {
// The items of the "Pick" menu (176).
inline constexpr int kMoveUp1 = 34193;
inline constexpr int kMoveDown1 = 34194;
inline constexpr int kMoveUp2 = 34195;
inline constexpr int kMoveDown2 = 34196;
inline constexpr int kMoveLeft = 34197;
inline constexpr int kMoveRight = 34198;
inline constexpr int kShorter = 34199;
inline constexpr int kLonger = 34200;
inline constexpr int kCreateEvent = 34201;
inline constexpr int kUndo = 34202;
}  // namespace pick_command

// Rounds a scale-bar length to 1, 2, 5, 10, 20, 50, 75, 100, 200, 500 or 750
// of a decimal prefix (y .. T) of the unit; `length` becomes the rounded
// length and `label` its text: the number, a blank, the prefix and the unit
// (the prefix of the plain unit is a blank).
void ScaleBarLabel(double& length, const std::string& unit, std::string& label);

// Maps samples v[0 .. n-1] to pane points: sample i at x = trunc((first +
// i) * xScale) + xOffset (first + i >= 0), y = trunc(v[i] * yScale) +
// yOffset. With `columns` (at most one pixel per sample), runs of more than
// three samples on one pixel column are reduced to their first, lowest and
// highest point, which CMainFrame::DrawMinMaxColumns draws exactly as it
// draws the whole run. Returns the number of points written (at most n).
// With a summary of the samples that v belongs to (v[0] being sample
// `summaryFirst` of them), the extremes of a column come from the summary
// instead of from reading every sample: the same points, at a cost that
// follows the number of columns rather than the samples.
int MapTracePoints(const std::int32_t* v, int n, long long first, double xScale, int xOffset, double yScale,
                   int yOffset, bool columns, platform::Point* out, const SampleSummary* summary = nullptr,
                   std::size_t summaryFirst = 0);
// The most points MapTracePoints writes for these arguments: n, or three per
// pixel column when runs are reduced.
int MappedPointBound(int n, long long first, double xScale, bool columns);
// Whether pixel columns cover enough samples for a summary to pay.
bool WorthSummarising(bool columns, double xScale);

class Traces : public Pane {
 public:
  static constexpr int kSelectRectangleMenu = 215;
  static constexpr int kBaselinePointMenu = 216;
  static constexpr int kPickMenu = 176;
  // Zoom rectangles smaller than this in either direction are ignored.
  static constexpr int kMinimumRectangle = 7;
  // The zoom rectangle shows at least this many samples across the pane.
  static constexpr int kMinimumVisibleSamples = 4;
  // A click at most this far from a cursor grabs it.
  static constexpr int kGrabDistance = 5;
  // The overview strip: top right corner of the pane.
  static constexpr int kOverviewWidth = 200;
  static constexpr int kOverviewHeight = 100;
  // Child id of the "Set 0" .. "Set 4" buttons.
  static constexpr int kSettingsButtonId = 108;

  explicit Traces(Splitt& frame);
  ~Traces() override;

  // The main window whose menu shows the lower-window mode with check marks;
  // the application sets it. Unset: no check marks.
  static inline std::function<platform::FrameWindow*()> mainWindow;

  // --- drawing ---
  void OnUpdate(CVudDoc& doc, CVudDoc::View* sender) override;
  void OnPaint(platform::Canvas& canvas) override;
  void SetRecompute() override { recompute = true; }
  // The whole picture on `dc` (screen or printer), from the cache when
  // nothing has changed.
  void OnDraw(platform::Canvas& dc);
  // Recompute and repaint.
  void Refresh();
  // Sets the sample-to-pixel mapping for the zoom window of series s and
  // draws the scale bars (with drawScaleBars), the cursors and (with
  // zeroLine) the zero line.
  void DrawScalesAndCursors(int e, int s, bool drawScaleBars, platform::Canvas& dc, bool zeroLine = true);
  // Entry e of series s in the mapping; dimmed: over a grey copy of the
  // previous polyline; single: with its baseline points.
  void DrawTrace(int e, int s, platform::Canvas& dc, bool dimmed, bool single);
  void DrawSeriesTraces(int s, platform::Canvas& dc);
  // pen null: the canvas's current pen.
  void DrawVerticalCursor(int x, platform::Canvas& dc, const platform::Pen* pen, bool active);
  void DrawHorizontalLine(int y, platform::Canvas& dc);
  // The grey line at value 0 of the current mapping, when it is switched on.
  void DrawZeroLine(platform::Canvas& dc);
  double GetCursorPixel(int i) const;
  // The sample-to-pixel mapping (ax, bx, ay, by) of the zoom window of
  // series s and the document's visible samples; returns the window's width
  // in samples.
  double SetTraceMapping(int s);
  // The noise and spectrum plots of the lower window's modes 1 and 2
  // (shell/noise/TracesNoise.cpp, shell/noise/TracesSpectrum.cpp); nothing while the
  // series holds no such results.
  void DrawNoisePlot(int s, platform::Canvas& dc);
  void DrawSpectrumPlot(int s, platform::Canvas& dc);

  // --- noise and spectral analyses (shell/noise/TracesNoise.cpp,
  // shell/noise/TracesSpectrum.cpp, shell/noise/TracesLagCurves.cpp) ---
  // The noise analysis of the settings' record range.
  void NoiseAnalysis();
  // True when entries first..last have the point count of `last`; else
  // "Not all traces have the same number of data points".
  bool CheckEqualLengths(int first, int last);
  // The settings' record range for an analysis across records: at least
  // two records ("Less than 2 traces"), all inside the recording, all of
  // one length. False after the message.
  bool TakeEqualLengthRange(int& first, int& last, int& series);
  // The pane as a console for choosing records with keys; false on q.
  bool SelectRecords(int s, int first, int last, std::vector<std::int32_t>& flags, bool showMean,
                     std::vector<double>& sum, const std::vector<double>& referenceVariance);
  // The records of a command that does not take them all: the old
  // selection list when there is one and useOld() says so, else the
  // selection by keys (against the statistics of all records first..last).
  struct RecordChoice {
    bool listExisted = false;
    bool oldSelection = false;
    bool quit = false;
  };
  RecordChoice ChooseRecords(int s, int first, int last, const std::string& listPath,
                             const std::function<bool()>& useOld, bool showMean, std::vector<std::int32_t>& flags);
  void OnSpectrum();
  void OnAutocovarianceNonStationary();
  void OnAutocovarianceDifferences();
  void OnAutocorrelation();

  // --- noise-statistics fits of slices (shell/noise/TracesNoiseStats.cpp) ---
  // The four commands over the settings' record range: questions, slices,
  // the search for N, the final pass and the results file.
  void FitPfPs();
  void FitPBinom();
  void FitBinomDifferences();
  void FitPfPsDiff();
  // The save dialog for the results file of series s; true when a file
  // that can be created was chosen (its path is then resultsFile).
  bool OpenResultsFile(int series);
  // The pane's picture white.
  void ClearPane();
  // A line of progress text in the pane's picture.
  void PaneText(int x, int y, const std::string& text);
  // counts[k - kmin] as a polyline in the histogram mapping (new scales:
  // made for these counts); panePen: red, else black.
  void PlotHistogram(int kmin, int kmax, const int* counts, bool newScales, bool panePen);

  // --- line frequency (shell/noise/TracesSineMode.cpp, shell/noise/TracesLineFrequency.cpp) ---
  // The interactive sine mode for the main frame's range: on for a single
  // entry, with the settings' line frequency.
  void StartSineMode();
  // Esc: with an entry selected, the mode ends and the sine may be
  // subtracted from the entry's stored samples.
  void EndSineMode();
  void SineAmplitudeUp();
  void SineAmplitudeDown();
  void SineFrequencyUpFine();
  void SineFrequencyDownFine();
  void SineFrequencyUpCoarse();
  void SineFrequencyDownCoarse();
  void SinePhaseUp();
  void SinePhaseDown();
  // The pane's sine at stored sample index i.
  double SineValueAt(long long i) const;
  WorkingSine GetWorkingSine() const;
  void SetWorkingSine(const WorkingSine& working);
  // Ctrl+5 (squares change) and B (variation): one sine per entry; Shift+B:
  // support points. The range is the main frame's; the dialog "Line freq."
  // may change it.
  void RemoveLineFreqAuto(LineRemovalMethod method);
  void RemoveLineFreqBoundedVariationN();

  // --- picture cache ---
  // Shows the cached picture; false when there is none of the client size.
  bool RestoreFromCache(platform::Canvas& dc);
  // The canvas of the cached picture, (re)made at the client size; null
  // (after "could not create compatible DC") when no bitmap can be made.
  platform::Canvas* StoreCache(platform::Canvas& dc);
  const platform::Bitmap* CacheBitmap() const { return cache_.get(); }

  // --- printing ---
  // One page; the printing flag is set until the job ends.
  bool OnPreparePrinting(platform::PrintJob& job) override;
  void OnBeginPrinting() override {}
  // The traces, scale bars and cursors as the screen shows them, laid out
  // afresh across the page's width (PrintedArea) and framed; with "Overlay
  // all" the picture the overlays built up, which only the cache holds.
  void OnPrint(platform::Canvas& printer, int page) override;
  void OnEndPrinting() override;
  // The part of a page of `paper` size that the traces take: the page's
  // width, and a height that keeps the shape of the pane on the screen (3/5
  // of the width for a pane too small to tell), at most the page's height.
  platform::Size PrintedArea(platform::Size paper) const;
  void PrintCaption(platform::Canvas& printer, platform::Size area);

  // --- lower window mode ---
  void OnLowerWindowTraces();
  void OnLowerWindowNoise();
  void OnLowerWindowSpectrum();
  void UpdateLowerWindowMenu();
  // Checks the three items of "&View/Lower Window" in `menu` by the mode.
  void UpdateLowerWindowMenu(platform::Menu& menu) const;
  void OnActivateView(bool active) override;

  // --- mouse ---
  void OnLButtonDown(int x, int y, int flags) override;
  void OnMouseMove(int x, int y, int flags) override;
  void OnLButtonUp(int x, int y, int flags) override;
  void OnRButtonDown(int x, int y, int flags) override;
  void OnRButtonUp(int x, int y, int flags) override;
  void DrawZoomRectangle();
  void ZoomIntoRectangle(int x1, int y1);
  void OnZoomInto();
  void OnCancelRectangle();

  // --- baseline points ---
  // The nearest baseline point within 15 pixels of (x, y) of the entry the
  // baseline-point commands work on: held for a drag (true), or none.
  bool HitTestBaselinePoint(int x, int y);
  void DrawDraggedBaselinePoint(int y, platform::Canvas& dc);
  void ShowBaselinePointMenu(int x, int y);
  void OnDefineBaselinePoint();
  void OnMoveBaselinePoint();
  void OnDeleteBaselinePoint();
  void OnCancelBaselinePoint();
  // The selected entry, or the only entry of a selected one-entry series; -1.
  int BaselinePointEntry();
  // Over a record range (TracesBaselinePoints.cpp): every positive peak
  // becomes a baseline point; the number of points per entry goes to the
  // clipboard as text.
  void OnGetPeaks();
  void ExportNumberOfBaselinePoints();

  // --- hand edits of the idealised trace of the selected entry (TracesPick.cpp) ---
  // Left press with "Pick events with right button" on: true starts the drag
  // of a transition within 2 pixels of x.
  bool PickTransition(int x, int y);
  // The dragged transition's line at x, within its range.
  void DrawTransitionMarker(int x, platform::Canvas& dc);
  // The release: the transition moves to x.
  void MoveTransition(int x);
  // Right press: the "Pick" menu for the event under x.
  void ShowPickMenu(int x, int y);
  // The menu's edits of the event the last right click found.
  void MoveEvent(std::int32_t target);
  void ShiftEvent(int direction);
  void ResizeEvent(int direction);
  void CreateEvent();
  void UndoPick();
  // The entry into the trace clipboard, its samples replaced by the
  // idealised values, as the one level of undo.
  void MakeUndoCopy(int entry);
  PickState pick;
  // The idealised values the undo restores: the clipboard's copy may be
  // replaced by any later copy into it (a discarded baseline, an open
  // probability) before Undo is chosen.
  std::vector<std::int32_t> pickUndoValues;

  // --- commands ---
  bool OnCommand(int id) override;
  bool HandlesFrameCommand(int id) const override;
  bool HandleFrameCommand(int id) override;

  void OnCreate() override;
  void CreatePaneControls();
  OverviewTrace* GetOverview() const { return overview_.get(); }

  // Current-channel samples first .. first + n - 1 of entry e as the pane
  // shows them: samples + leak while "Leak Subtract" is off, low-pass
  // filtered at the display cut-off (the filter sees the trace's samples
  // around the n, as when the whole trace is filtered). They lie in a work array of the main
  // frame or in the entry; values is null when the work arrays cannot hold
  // n values or the entry has fewer samples. When the stored samples are
  // shown as they are and `summarise` is set, the entry's summary comes
  // with them (samples per pixel column make it worth having).
  struct DisplayedValues {
    const std::int32_t* values = nullptr;
    const SampleSummary* summary = nullptr;
    std::size_t summaryFirst = 0;
  };
  DisplayedValues DisplayValues(int e, int s, int first, int n, bool summarise = false);

  // --- state ---
  // Long traces are drawn from their entries' min/max summaries (tests
  // switch this off to compare with the drawing from every sample).
  bool drawFromSummary = true;
  // A print job is running (from OnPreparePrinting to OnEndPrinting).
  int printing = 0;
  double sinePower = 0.0;
  std::array<SettingsButton, 5> quickSlotButtons;
  int mode = 0;  // 0 traces, 1 noise, 2 spectrum
  // The next paint recomputes the traces instead of restoring the cached picture.
  bool recompute = true;
  int cacheWidth = 0;
  int cacheHeight = 0;
  std::array<double, 5> cursorPixels{1.0, 1.0, 1.0, 1.0, 1.0};
  bool transitionDrag = false;
  bool baselineDrag = false;
  // The interactive line-frequency mode: the trace is drawn with a sine
  // subtracted, the sine itself and its power. Nothing turns it on until
  // the line-frequency removal exists.
  int sineMode = 0;
  bool LineFrequencyModeOn() const { return sineMode != 0; }
  double sineFrequency = 50.0;
  double sineAmplitude = 100.0;
  // Until a mode or an automatic removal has set the amplitude, the mode
  // starts with a sine on the scale of its entry.
  bool sineAmplitudeSet = false;
  double sinePhase = 0.0;
  double sineSampleInterval = 0.0;
  // The last polyline, kept for "Dimmed Overlay".
  std::vector<platform::Point> overlayPoints;
  int overlayCount = 0;
  bool firstDrawing = true;
  // The mapping: pixel x = trunc(i * ax) + bx for sample f + i of the zoom
  // window, pixel y = trunc(value * ay) + by.
  int bx = 0;
  int by = 0;
  double ax = 1.0;
  double ay = 1.0;
  int leftDrag = 0;
  int rightDrag = 0;
  int grabbedCursor = 0;
  bool zoomRectangle = false;
  int zoomStartX = 0, zoomStartY = 0, zoomEndX = 0, zoomEndY = 0;
  int releaseX = 0, releaseY = 0;
  platform::Pen redPen{platform::RGB(255, 0, 0)};
  platform::Pen greenPen{platform::RGB(0, 255, 0)};
  platform::Pen bluePen{platform::RGB(0, 0, 255)};
  platform::Pen greyPen{platform::RGB(150, 150, 150)};

  // Kept for the baseline-point drag and the noise fits.
  int baselinePointIndex = 0;
  int baselinePixelX = 0;
  int baselinePixelY = 0;
  // The fit parameters of the noise-statistics commands, their histogram
  // picture and the results file chosen for the running command (empty:
  // none).
  NoiseStatsParams noiseStats;
  HistogramMapping histogramMapping;
  std::string resultsFile;

 private:
  VudSettings& Live();
  // Width and height of the pane.
  int Width() const;
  int Height() const;
  // The picture the screen shows, for the rubber bands; null before the
  // first drawing.
  platform::Canvas* ScreenCanvas();
  void ShowRubberBand();
  void RedrawFrame();
  // Steps of a drawing after the cache: the selection's traces or plots.
  void DrawSelection(platform::Canvas& dc);
  void DrawBaselinePoints(int e, int start, int last, platform::Canvas& dc);
  void DrawLeak(int e, int first, int n, platform::Canvas& dc);
  void DrawFitCurve(int e, int first, int n, platform::Canvas& dc);
  int TrackPopup(platform::Menu menu, int x, int y);
  void RunNoiseStatisticsFit(NoiseStatsModel model);
  void RunLineFrequencyRemoval(LineRemovalMethod method);
  // The curve index under pixel column x of entry e's idealised trace (may
  // lie outside the curve), and the pixel column of curve index k.
  long long CurveIndexAt(int e, int x);
  int CurvePixel(int e, int k);
  // The entry the Pick edits work on and its present idealised trace; -1.
  int PickEntry();
  // Redraw and mark the document changed after an edit.
  void PickEdited();

  std::unique_ptr<platform::Bitmap> cache_;
  bool cacheFailed_ = false;
  // A page is being drawn for the printer: the screen's windows (the
  // overview strip) are left alone.
  bool drawingPage_ = false;
  std::unique_ptr<OverviewTrace> overview_;
  std::array<std::unique_ptr<platform::ButtonControl>, 5> buttons_;
};
