/*
 * Runs an analysis pane that paints one page at a time and lets the mouse change the Gaussians of
 * the amplitude histogram. A paint takes the page number from the live settings, places the child
 * controls, points the record pointers at the selected series or at the pane's own records, draws
 * the page and puts its end notes on top. The page number is held both in page_ and in
 * Live().ViewType, and UpdateViewMenu carries it from the first to the second. A handle drag
 * writes into the fit parameters on each move, and its release copies them to the start values of
 * the next fit.
 */
#include "shell/view/VudView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/MessageBoxes.h"
#include "platform/UiHelpers.h"
#include "platform/Backend.h"
#include "platform/Frames.h"
#include "platform/Menu.h"
#include "platform/WindowFactory.h"
#include "resources/CommandTable.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "singlechannel/AmpHistogram.h"
#include "core/settings/VudSettings.h"

using platform::Brush;
using platform::Canvas;
using platform::Font;
using platform::Pen;
using platform::Point;
using platform::Rect;
using platform::RGB;

namespace {

constexpr platform::Color kWhite = RGB(255, 255, 255);

// Popup menus of the pane.
constexpr int kGeneralMenu = 184;
constexpr int kSeriesFitMenu = 183;
constexpr int kSeriesFitRectMenu = 230;
constexpr int kNoiseMenu = 234;

// Drag handles: how far from a mean (in pixels) a press still takes it, and
// the box around a component's top that starts an amplitude drag.
constexpr int kMeanGrabDistance = 10;
// Both are distances to either side of the top, not full sizes: a press 39 pixels across and 50
// down starts a drag, one 40 across or 51 down does not.
constexpr int kAmplitudeGrabWidth = 40;
constexpr int kAmplitudeGrabHeight = 50;

// Shared by the panes and not owned here; while it is null, UpdateViewMenu still stores the page
// but touches no menu.
platform::FrameWindow* gMenuWindow = nullptr;

// Truncation toward zero that stays defined for values no int holds.
int TruncPixel(double v) {
  // Clamping lets NaN through, and converting NaN to int is undefined, so it is caught first.
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

// The band may be dragged up or to the left: corners (50, 10) and (20, 40) give left 20, top 10,
// right 50, bottom 40.
Rect Normalized(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace

CVudView::CVudView(Splitt& frame) : Pane(frame) {
  // 8 and 10 point at the screen's 96 pixels per inch.
  editFont = Font{"times", 11};
  smallFont = Font{"times", 11};
  largeFont = Font{"times", 13};
  tableFont = Font{"monospace", 12};
  // Gives the record pointers a valid target before the first drawing or mouse event.
  UseOwnRecords();
  page_ = Live().ViewType;
  const platform::Color colours[7] = {RGB(0, 0, 0),     RGB(255, 0, 0),   RGB(0, 255, 0),  RGB(0, 0, 255),
                                      RGB(0, 255, 255), RGB(255, 0, 255), RGB(255, 255, 0)};
  for (int i = 0; i < 7; ++i) colourPens[static_cast<std::size_t>(i)] = Pen{colours[i], 2};
}

CVudView::~CVudView() = default;

// The cast lets const methods reach the main frame's settings; the reference is writable, so
// changes through it act on the shared settings.
VudSettings& CVudView::Live() const { return const_cast<CVudView*>(this)->GetMainFrame().live; }

// Without a host window the canvas itself sets the size, so pages can also be drawn on a canvas
// that belongs to no window.
Rect CVudView::ClientArea(Canvas& dc) const {
  if (Host()) return GetClientRect();
  const platform::Size size = dc.GetSize();
  return {0, 0, size.cx, size.cy};
}

// --- window ---

void CVudView::OnCreate() {
  auto& windows = platform::Current().Windows();
  const Rect c = GetClientRect();
  copyButton_ = windows.CreateButton(*this, kCopyButtonId, {c.right - 160, c.top + 2, c.right - 1, c.top + 20},
                                     platform::ButtonKind::Push, "Copy params to array");
  saveButton_ = windows.CreateButton(*this, kSaveButtonId, {c.right - 160, c.top + 1, c.right - 1, c.top + 18},
                                     platform::ButtonKind::Push, "Save Boltz. params");
  copyButton_->Show(false);
  saveButton_->Show(false);
  // The main frame hands the click to the analysis pane of the active window.
  copyButton_->onClick = [this] { GetMainFrame().ForwardButton(1); };
  saveButton_->onClick = [this] { GetMainFrame().ForwardButton(2); };

  auto makeResultField = [&](int id, const Rect& rect) {
    auto edit = windows.CreateEdit(*this, id, rect, platform::EditKind::MultiLine);
    edit->SetReadOnly(true);
    // A right click copies the selection, so results go straight to the clipboard.
    platform::EditControl* field = edit.get();
    // The handler is stored in the very control it points to, so a plain pointer is enough and the
    // control does not hold itself alive.
    edit->onContextMenu = [field](Point) { field->Copy(); };
    return edit;
  };
  fitText_ = makeResultField(kFitTextId, FitTextRect(c));
  fitText_->SetFont(editFont);
  shownFitFont_ = editFont;
  resultsEdit_ = makeResultField(kResultsEditId, {0, 0, 2500, 2500});
  resultsEdit_->SetFont(editFont);
  numbersEdit_ = makeResultField(kNumbersEditId, c);
  fitText_->Show(false);
  resultsEdit_->Show(false);
  numbersEdit_->Show(false);
  UpdateViewMenu();
}

void CVudView::OnPaint(Canvas& canvas) {
  ErasePane(canvas);
  if (oneShotPage_ >= 0) {
    const int page = oneShotPage_;
    // Cleared before drawing, so the page is shown for one paint only; page_ is left alone and the
    // next paint returns to it.
    oneShotPage_ = -1;
    canvas.SelectFont(Font{});
    if (firstDrawing_) {
      CreateFonts(canvas);
      firstDrawing_ = false;
    }
    if (page == kStimWave) DrawStimWavePage(canvas);
    else DrawShowSomePointsPage(canvas);
    return;
  }
  OnDraw(canvas);
  // Drawn last, over the finished page. It depends on bandShown_ rather than bandActive, because
  // the band stays visible while its menu is open after the button is released.
  if (bandShown_ && page_ == kSeriesFit) DrawRubberBand(canvas);
}

void CVudView::OnUpdate(CVudDoc&, CVudDoc::View*) { Invalidate(); }

// The menu window is shared, so the pane that becomes active sets the check marks to its own page.
void CVudView::OnActivateView(bool active) {
  if (active) UpdateViewMenu();
}

bool CVudView::HandlesFrameCommand(int id) const {
  using namespace view_command;
  if (std::find(kPageCommands.begin(), kPageCommands.end(), id) != kPageCommands.end()) return true;
  return id == kShowSomePointsNow || id == kShowStimWaveNow;
}

bool CVudView::HandleFrameCommand(int id) {
  using namespace view_command;
  const auto page = std::find(kPageCommands.begin(), kPageCommands.end(), id);
  if (page != kPageCommands.end()) {
    // The position of the command in kPageCommands is the page number, so that table has to keep
    // the order of the pages.
    SetPage(static_cast<int>(page - kPageCommands.begin()));
    return true;
  }
  switch (id) {
    case kShowSomePointsNow:
      ShowSomePointsNow();
      return true;
    case kShowStimWaveNow:
      ShowStimWaveNow();
      return true;
    default:
      return false;
  }
}

// --- drawing ---

void CVudView::OnDraw(Canvas& dc) {
  const Rect client = ClientArea(dc);
  PrepareFonts(dc);
  // The settings decide which page is drawn, and this has to be read before the controls are
  // placed and shown for it. The controls in turn come before the page, since DrawPageFrame asks
  // whether the fit text is visible.
  page_ = Live().ViewType;
  PlaceControls(client);
  ShowControlsFor(page_);
  SetSeriesRecordPointers();
  UpdateViewMenu();
  DrawPageFromScratch(page_, dc);
}

void CVudView::PrepareFonts(Canvas& dc) {
  // Every page starts from the pane's text font, which also sizes the table font.
  dc.SelectFont(Font{});
  // Done at the first drawing and not in the constructor, because the table font and the marker
  // radius are measured on a canvas.
  if (firstDrawing_) {
    CreateFonts(dc);
    firstDrawing_ = false;
  }
}

// Pen, brush, text colour, background mode and raster operation are set back first, so a page does
// not depend on what was drawn before it. The notes are emptied before the page places new ones
// and drawn once it has finished.
void CVudView::DrawPageFromScratch(int page, Canvas& dc) {
  dc.SelectPen(Pen{});
  dc.SelectBrush(Brush{});
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SetBkMode(platform::BackgroundMode::Transparent);
  dc.SetROP2(platform::RasterOp::CopyPen);
  endNotes_.Clear();
  DrawPage(page, dc);
  endNotes_.Draw(dc, ClientArea(dc));
}

void CVudView::DrawPage(int page, Canvas& dc) {
  switch (page) {
    case kSeriesFit:
      DrawSeriesFitPage(dc);
      break;
    case kStimWave:
      DrawStimWavePage(dc);
      break;
    case kAmplitudeHistogram:
      DrawAmpHistoPage(dc);
      break;
    case kShowSomePoints:
      DrawShowSomePointsPage(dc);
      break;
    case kVarMean:
      DrawVarMeanPage(dc);
      break;
    case kLorentzFit:
      DrawLorentzFitPage(dc);
      break;
    case kDwellTimeHistos:
      DrawDwellTimePage(dc);
      break;
    case kMemory:
      DrawMemoryPage(dc);
      break;
    case kBetaFit:
      DrawBetaFitPage(dc);
      break;
    case kResultsTable:
      DrawResultsTablePage(dc);
      break;
    case kBinomialFit:
      DrawBinomialFitPage(dc);
      break;
    case kNumbers:
      DrawNumbersPage(dc);
      break;
    case kPhGradients:
      DrawPhGradients(dc);
      break;
    default:  // the general page, also for a page number from a foreign settings file
      DrawGeneralPage(dc);
      break;
  }
}

void CVudView::PlaceControls(const Rect& client) {
  // The controls exist only after OnCreate, hence the null checks here and in ShowControlsFor.
  if (fitText_) fitText_->MoveWindow(FitTextRect(client, page_));
  if (numbersEdit_) numbersEdit_->MoveWindow(client);
  // The buttons keep to the right edge when the pane is resized.
  if (copyButton_) copyButton_->MoveWindow({client.right - 160, client.top + 2, client.right - 1, client.top + 20});
  if (saveButton_) saveButton_->MoveWindow({client.right - 160, client.top + 1, client.right - 1, client.top + 18});
}

void CVudView::ShowControlsFor(int page) {
  const bool fitPage = ShowsFitText(page);
  // Changing to another page ends a band drag, so later mouse moves no longer stretch the band.
  if (page != kSeriesFit) bandActive = false;
  if (resultsEdit_) resultsEdit_->Show(page == kResultsTable);
  if (copyButton_) copyButton_->Show(page == kAmplitudeHistogram);
  // No page has a use for the save button yet: it stays hidden.
  if (saveButton_ && !fitPage) saveButton_->Show(false);
  if (fitText_) fitText_->Show(fitPage);
  if (numbersEdit_) numbersEdit_->Show(page == kNumbers);
}

void CVudView::ShowFitText(const std::string& text) {
  if (!fitText_) return;
  if (!(shownFitFont_ == editFont)) {
    fitText_->SetFont(editFont);
    shownFitFont_ = editFont;
  }
  // Text and font are compared first, so a repaint with the same results leaves the field
  // untouched.
  if (fitText_->GetText() != text) fitText_->SetText(text);
  fitText_->Show(true);
}

void CVudView::ErasePane(Canvas& dc) {
  const Rect client = ClientArea(dc);
  dc.FillRect({0, 0, client.right, client.bottom}, kWhite);
}

void CVudView::CreateFonts(Canvas& dc) {
  editFont = Font{"times", 11};
  smallFont = Font{"times", 11};
  largeFont = Font{"times", 13};
  // A fixed-pitch face a little smaller than the pane's text, so that the
  // columns of the stimulus table line up.
  tableFont = Font{"monospace", std::max(dc.GetTextHeight() - 2, 1)};
  const Rect client = ClientArea(dc);
  // A pane 800 pixels wide gets a radius of 10, one narrower than 240 keeps 3.
  // HitGaussianWidthHandle uses the same radius to decide what a press takes.
  markerRadius = std::max(client.Width() / 80, 3);
}

void CVudView::DrawRubberBand(Canvas& dc) {
  dc.SelectPen(Pen{});
  dc.SelectBrush(Brush{kWhite, true});
  // Inverting the pixels keeps the band visible on light and dark parts alike; copy mode is put
  // back for whatever is drawn next.
  dc.SetROP2(platform::RasterOp::Not);
  dc.Rectangle(Normalized(bandStart, bandEnd));
  dc.SetROP2(platform::RasterOp::CopyPen);
}

void CVudView::DrawPageFrame(Canvas& dc) {
  const Rect client = ClientArea(dc);
  const bool fitColumn = fitText_ && fitText_->IsVisible();
  const Rect frame{client.left + 50, client.top + 25, client.right - (fitColumn ? 90 : 10), client.bottom - 30};
  // The margins can use up a small pane: at a width of 100 with the fit text shown, the frame
  // would run from 50 to 10, so nothing is drawn.
  if (frame.Width() <= 0 || frame.Height() <= 0) return;
  dc.SelectPen(Pen{});
  dc.SelectBrush(Brush{kWhite, true});
  dc.Rectangle(frame);
}

// --- selection and records ---

Tree* CVudView::GetTreeView() {
  Tree* tree = GetFrame().GetTreeView();
  if (!tree) MessageBoxText("pos = NULL, after 1st", "Sorry");
  return tree;
}

// Each output may be null when the caller does not need it. The result is nonzero when a root, a
// series or an entry is selected; the index alone does not count.
int CVudView::GetTreeSelection(int* root, int* series, int* entry, int* index) {
  const CVudDoc& doc = GetDocument();
  if (root) *root = doc.rootSelected;
  if (series) *series = doc.seriesSelected;
  if (entry) *entry = doc.entrySelected;
  if (index) *index = doc.selectedIndex;
  return doc.rootSelected | doc.seriesSelected | doc.entrySelected;
}

// A selected entry stands for the series it belongs to. An index out of range, or a selection of
// neither kind, gives -1.
int CVudView::SelectedSeries() const {
  const CVudDoc& doc = const_cast<CVudView*>(this)->GetDocument();
  const Recording& rec = doc.recording;
  const int index = doc.selectedIndex;
  if (doc.seriesSelected) return index >= 0 && index < rec.GetSeriesCount() ? index : -1;
  if (doc.entrySelected && index >= 0 && index < rec.GetEntryCount() && rec.GetSeriesCount() > 0)
    return rec.FindSeriesOfEntry(index);
  return -1;
}

// The pointers lead into the recording's series and follow the selection, so drawing and the
// amplitude mouse handlers call this again before they use them.
void CVudView::SetSeriesRecordPointers() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  int s = -1;
  if (doc.seriesSelected) {
    if (doc.selectedIndex >= 0 && doc.selectedIndex < rec.GetSeriesCount()) s = doc.selectedIndex;
  } else if (rec.GetSeriesCount() > 0) {
    s = rec.FindSeriesOfEntry(doc.selectedIndex);
  }
  if (s < 0) {
    // Nothing to point into: the pages keep to the pane's own records.
    seriesFit = &ownSeriesFit_;
    ampHisto = &ownAmpHisto_;
    spectrum = &ownSpectrum_;
    dwellTimes = &ownDwellTimes_;
    binomial = &ownBinomial_;
    varMean = &ownVarMean_;
    return;
  }
  Series& ser = rec.GetSeries(s);
  ampHisto = &ser.ampHisto;
  varMean = &ser.varMean;
  spectrum = &ser.spectrumFit;
  seriesFit = &ser.seriesFit;
  dwellTimes = &ser.dwellTimes;
  binomial = &ser.binomialFit;
}

// Unlike the fallback in SetSeriesRecordPointers, which keeps the contents of the pane's own
// records, this also resets them.
void CVudView::UseOwnRecords() {
  ownAmpHisto_.Reset();
  ownVarMean_.Reset();
  ownSpectrum_.Reset();
  ownSeriesFit_.Reset();
  ownDwellTimes_.Reset();
  ownBinomial_.Reset();
  ampHisto = &ownAmpHisto_;
  varMean = &ownVarMean_;
  spectrum = &ownSpectrum_;
  seriesFit = &ownSeriesFit_;
  dwellTimes = &ownDwellTimes_;
  binomial = &ownBinomial_;
}

// --- pages ---

void CVudView::SetPage(int page) {
  page_ = page;
  // This also stores the page in the settings. Without it the next OnDraw would read the old
  // number back and undo the change.
  UpdateViewMenu();
  Invalidate(true);
}

void CVudView::UpdateViewMenu() {
  Live().ViewType = page_;
  if (!gMenuWindow) return;
  platform::Menu& menu = gMenuWindow->GetMenu();
  if (menu.items.empty()) return;
  // A copy of the whole menu, because CheckViewItems changes the original in place and the old
  // check marks are needed for the comparison.
  const platform::Menu before = menu;
  CheckViewItems(menu, page_);
  // Only a real change makes the frame rebuild its menu bar.
  bool changed = false;
  for (int id : view_command::kPageCommands) {
    const platform::MenuItem* was = before.Find(id);
    const platform::MenuItem* is = menu.Find(id);
    if (was && is && was->checked != is->checked) changed = true;
  }
  if (changed) gMenuWindow->MenuChanged();
}

void CVudView::CheckViewItems(platform::Menu& menu, int page) {
  // One item at most ends up checked; a page number outside the table clears them all.
  for (int p = 0; p < kPageCount; ++p)
    SetMenuCheck(page == p, menu, view_command::kPageCommands[static_cast<std::size_t>(p)]);
}

void CVudView::SetMenuWindow(platform::FrameWindow* window) { gMenuWindow = window; }

// --- coordinate maps ---

int CVudView::XToPixel(double x) const { return TruncPixel(ax * x + bx); }

// With ay = -2 and by = 300, a y of 50 lands on row 200. On a logarithmic scale y is already the
// logarithm, which AmplitudeRow takes beforehand.
int CVudView::YToPixel(double y) const { return TruncPixel(ay * y + by); }

// A scale of zero has no inverse, so 0 is returned instead of dividing by it.
double CVudView::PixelToX(double px) const { return ax != 0.0 ? (px - bx) / ax : 0.0; }

double CVudView::PixelToY(double py) const {
  const double y = ay != 0.0 ? (py - by) / ay : 0.0;
  // The inverse of AmplitudeRow: on the logarithmic scale a row that maps to 2 means an amplitude
  // of 100.
  return Live().AmpHistoLogScale ? std::pow(10.0, y) : y;
}

// The page draws bin i at x = i, where the Gaussians meet its centre.
double CVudView::PixelToAmplitude(double px) const {
  const AmpHistoRecord& r = *ampHisto;
  // With no bins there is no bin position to convert, so the record's value1 is returned.
  if (r.binCount <= 0) return r.value1;
  return BinToAmplitude(r, PixelToX(px));
}

int CVudView::AmplitudeToPixel(double amplitude) const { return XToPixel(AmplitudeToBin(*ampHisto, amplitude)); }

int CVudView::AmplitudeRow(double amplitude) const {
  const bool logScale = Live().AmpHistoLogScale != 0;
  // The logarithm of 0 is minus infinity and that of a negative amplitude NaN; TruncPixel turns
  // either into a defined pixel.
  return YToPixel(logScale ? std::log10(amplitude) : amplitude);
}

// Bounds the component loops and indexes of the mouse code. Component c holds its mean at 3c, its
// width at 3c + 1 and its amplitude at 3c + 2.
int CVudView::HandledComponents() const { return std::clamp(ampHisto->value3, 0, kRecordComponents); }

// Returns -1 when there are no components, so callers check HandledComponents before they index
// with the result.
int CVudView::ComponentNearestTo(int x) const {
  int best = -1;
  long long bestDistance = 0;
  for (int c = 0; c < HandledComponents(); ++c) {
    const long long d = std::llabs(static_cast<long long>(x) - AmplitudeToPixel(ampHisto->fitParameters[3 * c]));
    if (best < 0 || d < bestDistance) {  // equal distances keep the lower component
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

// The handles are circles at mean minus sigma (side 1) and mean plus sigma (side 0), at the height
// of the amplitude. The lower side is tested first and wins where both circles cover the press.
// With a radius of 10, an offset of (6, 7) hits since 85 < 100, while (6, 8) gives exactly 100 and
// misses.
bool CVudView::HitGaussianWidthHandle(int x, int y) {
  widthDrag = false;
  // TruncPixel allows pixels near 1e9, whose squares add up to about 2e18: too much for a 32-bit
  // int, but within long long.
  const long long r2 = static_cast<long long>(markerRadius) * markerRadius;
  for (int c = 0; c < HandledComponents(); ++c) {
    const double mean = ampHisto->fitParameters[3 * c];
    const double sigma = ampHisto->fitParameters[3 * c + 1];
    const long long dy = static_cast<long long>(y) - AmplitudeRow(ampHisto->fitParameters[3 * c + 2]);
    for (int side : {1, 0}) {
      const long long dx = static_cast<long long>(x) - AmplitudeToPixel(side ? mean - sigma : mean + sigma);
      if (dx * dx + dy * dy < r2) {
        widthDrag = true;
        widthSide = side;
        handleComponent = c;
        return true;
      }
    }
  }
  return false;
}

// --- mouse ---

void CVudView::OnLButtonDown(int x, int y, int) {
  if (page_ == kSeriesFit) {
    const CVudDoc& doc = GetDocument();
    // Without a selected series or entry no band is started.
    if (!doc.entrySelected && !doc.seriesSelected) return;
    bandActive = true;
    bandShown_ = true;
    bandStart = bandEnd = {x, y};
    SetCapture();
    Invalidate(false);
    return;
  }
  if (page_ != kAmplitudeHistogram) return;
  SetSeriesRecordPointers();
  if (!Live().ShowCursors || HandledComponents() < 1) return;
  // Width handles are tried before the means, so a press within reach of both takes the width.
  if (HitGaussianWidthHandle(x, y)) {
    SetCapture();
    return;
  }
  const int c = ComponentNearestTo(x);
  if (std::abs(x - AmplitudeToPixel(ampHisto->fitParameters[3 * c])) > kMeanGrabDistance) return;
  meanDrag = true;
  handleComponent = c;
  SetCapture();
}

void CVudView::MoveDraggedHandle(int x, int y) {
  if (page_ != kAmplitudeHistogram) return;
  SetSeriesRecordPointers();
  // The record may have changed since the press, so the dragged component is checked against the
  // present count before anything is written.
  const int n = HandledComponents();
  auto& p = ampHisto->fitParameters;
  bool moved = false;
  if (meanDrag && handleComponent < n) {
    p[3 * handleComponent] = PixelToAmplitude(x);
    moved = true;
  }
  if (widthDrag && handleComponent < n) {
    // The distance from the mean counts, not the side: with a mean of 5, dragging to 3 or to 7
    // gives a width of 2, and crossing the mean never makes it negative.
    p[3 * handleComponent + 1] = std::fabs(PixelToAmplitude(x) - p[3 * handleComponent]);
    moved = true;
  }
  if (amplitudeDrag && amplitudeComponent >= 0 && amplitudeComponent < n) {
    p[3 * amplitudeComponent + 2] = PixelToY(y);
    moved = true;
  }
  if (moved) Invalidate(false);
}

void CVudView::OnMouseMove(int x, int y, int) {
  // A band drag takes the move for itself; the handles get it only when no band is active.
  if (bandActive) {
    bandEnd = {x, y};
    Invalidate(false);
    return;
  }
  if (meanDrag || widthDrag || amplitudeDrag) MoveDraggedHandle(x, y);
}

void CVudView::DropHandles() {
  // The dragged Gaussians become the start values of the next fit.
  const int count = std::clamp(ampHisto->componentCount, 0, kRecordComponents);
  auto& startValues = Live().SeriesFitValues;
  // Three values per component: a count of 2 copies the first 6, and start values beyond them stay
  // as they were. The size check stops the copy when the settings hold fewer.
  for (int i = 0; i < 3 * count && i < static_cast<int>(startValues.size()); ++i)
    startValues[static_cast<std::size_t>(i)] = ampHisto->fitParameters[static_cast<std::size_t>(i)];
  Invalidate(true);
}

void CVudView::OnLButtonUp(int x, int y, int) {
  if (bandActive) {
    // Ended before the menu opens, so moves during the menu cannot alter the rectangle.
    // TrackPaneMenu passes the chosen command on before it returns, while bandStart and bandEnd
    // still hold the marked area.
    bandActive = false;
    bandEnd = {x, y};
    ReleaseCapture();
    TrackPaneMenu(kSeriesFitRectMenu, x, y);
    bandShown_ = false;
    Invalidate(true);
    return;
  }
  if (!meanDrag && !widthDrag) return;
  const bool amplitude = amplitudeDrag;
  amplitudeDrag = false;  // a left release ends only what the left button started
  // The last position is applied while the drag flags are still set, since MoveDraggedHandle
  // changes nothing without them.
  MoveDraggedHandle(x, y);
  amplitudeDrag = amplitude;
  meanDrag = false;
  widthDrag = false;
  // The capture is shared by both buttons and stays while the right one is still dragging an
  // amplitude.
  if (!amplitudeDrag) ReleaseCapture();
  DropHandles();
}

void CVudView::OnRButtonDown(int x, int y, int) {
  // With the cursors hidden the right button does nothing here.
  if (!Live().ShowCursors) return;
  switch (page_) {
    case kGeneral:
      ShowGeneralMenu(x, y);
      break;
    case kSeriesFit:
      ShowSeriesFitPointMenu(x, y);
      break;
    case kVarMean:
      ShowNoiseMenu(x, y);
      break;
    case kAmplitudeHistogram: {
      SetSeriesRecordPointers();
      if (HandledComponents() < 1) return;
      const int c = ComponentNearestTo(x);
      // Kept apart from handleComponent, so the left and right buttons can drag different
      // components at the same time.
      amplitudeComponent = c;
      const double amplitude = ampHisto->fitParameters[3 * c + 2];
      if (std::abs(x - AmplitudeToPixel(ampHisto->fitParameters[3 * c])) < kAmplitudeGrabWidth) amplitudeDrag = true;
      if (std::abs(static_cast<long long>(y) - AmplitudeRow(amplitude)) > kAmplitudeGrabHeight) amplitudeDrag = false;
      if (amplitudeDrag) SetCapture();
      break;
    }
    default:
      break;
  }
}

void CVudView::OnRButtonUp(int x, int y, int) {
  if (!amplitudeDrag) return;
  const bool mean = meanDrag;
  const bool width = widthDrag;
  // The left button's drags are masked for this last move, so that only the amplitude follows it,
  // and are then restored to go on.
  meanDrag = widthDrag = false;
  MoveDraggedHandle(x, y);
  meanDrag = mean;
  widthDrag = width;
  amplitudeDrag = false;
  if (!meanDrag && !widthDrag) ReleaseCapture();
  DropHandles();
}

// --- menus ---

void CVudView::TrackPaneMenu(int resource, int x, int y) {
  const platform::Menu menu = resources::LoadPopupMenu(resource);
  const Point screen = ClientToScreen({x, y});
  // The menu is placed in screen coordinates, and a result of 0 means nothing was chosen. The
  // command goes to the pane's own frame.
  const int chosen = platform::Current().TrackPopupMenu(menu, screen.x, screen.y);
  if (chosen != 0) GetFrame().OnCommand(chosen);
}

void CVudView::ShowGeneralMenu(int x, int y) { TrackPaneMenu(kGeneralMenu, x, y); }

void CVudView::ShowSeriesFitMenu(int x, int y) { TrackPaneMenu(kSeriesFitMenu, x, y); }

void CVudView::ShowNoiseMenu(int x, int y) { TrackPaneMenu(kNoiseMenu, x, y); }

// --- buttons ---

void CVudView::OnPaneButton(int kind) {
  if (kind == 1) CopyGaussiansToParamArray();
  else if (kind == 2) SaveBoltzmannParams();
}

