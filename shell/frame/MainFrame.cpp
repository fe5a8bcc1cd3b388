/*
 * Holds the program-wide state the panes share and the services working on it: live settings with
 * their undo history, scratch arrays for drawing and filtering, the trace clipboard, remembered
 * user functions, the X table and the STOP window. Commands enter through OnCommand, which opens
 * files itself and passes other ids to the history. Work on documents and windows goes out through
 * optional hooks, so most callers test a hook before using it. Clipboard, analysis and filter
 * calls mainly add values from the live settings and forward to free functions or to the clipboard
 * object.
 */
#include "shell/frame/MainFrame.h"

#include "core/numerics/FilterDispatch.h"
#include "shell/frame/OpenDialogFilter.h"
#include "formats/abf/AbfHeaderTemplate.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/WaitCursor.h"
#include "platform/Keys.h"
#include "core/util/NumberText.h"
#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "shell/document/FileNames.h"
#include "core/settings/RecordingOptions.h"
#include "core/settings/SettingsHistory.h"
#include "core/recording/RecordingTables.h"

namespace {

// Set as the last step of construction, so a constructor that throws leaves no pointer to a dead
// frame here.
CMainFrame* gMainFrame = nullptr;

constexpr const char* kUserFunctionSection = "UserFuncSection";
constexpr const char* kUserFunctionItem = "UserFuncItem";

// Compares byte by byte. The casts matter because std::tolower is undefined for negative char
// values other than EOF.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A work array of n zero elements, or nothing when its bytes would pass the
// 32-bit sizes the drawing and filter code index with, or the heap refuses.
template <typename T>
std::optional<ZeroedArray<T>> WorkArray(int n) {
  // The product is formed in 64 bits so that it cannot wrap before the test. For 8-byte elements,
  // 268435455 pass (2147483640 bytes) and one more is refused.
  if (n < 0 || static_cast<long long>(n) * static_cast<long long>(sizeof(T)) > INT_MAX) return std::nullopt;
  ZeroedArray<T> array = ZeroedArray<T>::Make(static_cast<std::size_t>(n));
  // An empty array is the correct result for n = 0, so it means failure only when elements were
  // asked for.
  if (n > 0 && array.empty()) return std::nullopt;
  return array;
}

// Shows an allocation failure in a box owned by the main window; false.
bool AllocationFailed(const std::string& text) {
  platform::Current().MessageBox(text, "Sorry", platform::Buttons::OK, platform::Icon::None, true);
  return false;
}

}  // namespace

CMainFrame* TheMainFrame() { return gMainFrame; }

CMainFrame::CMainFrame() : CMainFrame(Hooks{}) {}

// The history's callbacks capture this and reach the live settings and hooks, so the frame must
// stay at one address while the history exists. Stored user functions are loaded once here;
// loading again would append them a second time.
CMainFrame::CMainFrame(Hooks frameHooks)
    : hooks(std::move(frameHooks)),
      history(live, SettingsHistory::Hooks{[this] { return HasActiveChild(); },
                                           [this](bool redraw) { RefreshAfterSettingsChange(redraw); },
                                           [this] { RedrawActiveChild(); }}),
      initialDirectory(platform::HomeFolder()) {
  // Before anything that could write ABF files.
  InitAbfHeaderTemplate(177);
  EnsureWorkArrays(kInitialWorkSize);
  live.ReadProfileSettingsFile(gatingCell);
  history.ResetSlots();
  LoadUserFunctions();
  gMainFrame = this;
}

CMainFrame::~CMainFrame() {
  // A frame created later may have taken over the pointer, and destroying the older one must not
  // clear it.
  if (gMainFrame == this) gMainFrame = nullptr;
  if (stopShown_) HideStopWindow();
  FreeAbfHeaderTemplate();
}

// --- frame life ---

void CMainFrame::OnActivate() {
  // Only the first activation builds the placeholder protocol, whose first series has no segments.
  // Later activations leave pulseProtocol as it is.
  if (!firstActivation) return;
  firstActivation = 0;
  AllocateRecordingTables(pulseProtocol, 1, 1);
  Entry& entry = pulseProtocol.GetEntry(0);
  entry.AllocChannels(1);
  entry.SetChannelNumPoints(0, 1);
  pulseProtocol.GetSeries(0).segments.clear();
}

bool CMainFrame::OnCommand(int commandId) {
  using namespace main_frame_command;
  // For the file commands true means the id was recognised, not that a file was opened: a
  // cancelled dialog also gives true.
  switch (commandId) {
    case kFileOpen: OnFileOpen(); return true;
    case kOpenNext: OnOpenNext(); return true;
    case kOpenPrevious: OnOpenPrevious(); return true;
    case kOpenClampex55: OnOpenClampex55(); return true;
    default: return history.OnCommand(commandId);
  }
}

void CMainFrame::SetClientSize(int width, int height) {
  clientWidth_ = width;
  clientHeight_ = height;
}

// --- opening files ---

bool CMainFrame::OnFileOpen() { return OpenWithDialog(lastFilePath, kOpenNormal); }

// The neighbouring name is only proposed in the dialog; the user still confirms or changes it.
bool CMainFrame::OnOpenNext() { return OpenWithDialog(NextFileName(currentPath), kOpenNormal); }

bool CMainFrame::OnOpenPrevious() { return OpenWithDialog(PreviousFileName(currentPath), kOpenNormal); }

bool CMainFrame::OnOpenClampex55() { return OpenWithDialog(lastFilePath, kOpenClampex55Mode); }

// Returns what the open hook reports, or false when the dialog gives no path or the hook is unset.
bool CMainFrame::OpenWithDialog(const std::string& name, int mode) {
  platform::FileDialogRequest request;
  request.open = true;
  request.fileMustExist = true;
  request.fileName = name;
  request.folder = initialDirectory.empty() ? platform::HomeFolder() : initialDirectory;
  request.filter = OpenDialogFilter(fileFilter, name);
  const std::optional<std::string> path = platform::Current().FileDialog(request);
  bool opened = false;
  if (path && hooks.openDocumentFile) {
    // The mode holds only while the hook runs. It is reset on the exception path too, otherwise a
    // failed Clampex open would leave its mode behind for later readers.
    openMode = mode;
    try {
      opened = hooks.openDocumentFile(*path);
    } catch (...) {
      openMode = kOpenNormal;
      throw;
    }
  }
  openMode = kOpenNormal;
  return opened;
}

// The leading :: selects the free function; without it this member would call itself without end.
std::string CMainFrame::NeighbourFileName(const std::string& path, bool up) { return ::NeighbourFileName(path, up); }

std::string CMainFrame::NextFileName(const std::string& path) { return NeighbourFileName(path, true); }

std::string CMainFrame::PreviousFileName(const std::string& path) { return NeighbourFileName(path, false); }

// --- settings ---

bool CMainFrame::HasActiveChild() const { return !hooks.hasActiveChild || hooks.hasActiveChild(); }

void CMainFrame::RedrawActiveChild() {
  // HasActiveChild counts an unset hook as an active child, so the redraw hook needs its own test:
  // calling an empty std::function throws.
  if (hooks.redrawActiveChild && HasActiveChild()) hooks.redrawActiveChild();
}

void CMainFrame::RefreshAfterSettingsChange(bool redraw) {
  // With UpdateOnChangeSettings off nothing happens, even when redraw is true. Otherwise results
  // are recomputed first, so that the redraw comes after them.
  if (!live.UpdateOnChangeSettings || !HasActiveChild()) return;
  if (hooks.recomputeSelectionResults) hooks.recomputeSelectionResults();
  if (redraw) RedrawActiveChild();
}

void CMainFrame::ForwardButton(int kind) {
  if (hooks.forwardButton && (kind == 1 || kind == 2)) hooks.forwardButton(kind);
}

// --- work arrays ---

bool CMainFrame::EnsureWorkArrays(int n) {
  // The arrays grow but never shrink here, and workSize is the element count all five share.
  // Growing gives zeroed arrays: old contents are not carried over, and pointers into the old
  // arrays must not be kept.
  if (n <= workSize) return true;
  platform::WaitCursor wait;
  // All five are made before any replaces the old one, so that a failure
  // leaves the frame with the arrays it had.
  auto points = WorkArray<platform::Point>(n);
  if (!points) return AllocationFailed("could not allocate points in Mainframe");
  auto leak = WorkArray<std::int32_t>(n);
  if (!leak) return AllocationFailed("could not allocate leaktrace in Mainframe");
  auto filtered = WorkArray<std::int32_t>(n);
  if (!filtered) return AllocationFailed("could not allocate Filteredtrace in MainFrame");
  auto doubleLeak = WorkArray<double>(n);
  if (!doubleLeak) return AllocationFailed("could not allocate doubleleaktrace in Mainframe");
  auto doubleFiltered = WorkArray<double>(n);
  if (!doubleFiltered) return AllocationFailed("could not allocate doubleFilteredtrace in MainFrame");
  WorkPoints = std::move(*points);
  LeakTrace = std::move(*leak);
  FilteredTrace = std::move(*filtered);
  DoubleLeakTrace = std::move(*doubleLeak);
  DoubleFilteredTrace = std::move(*doubleFiltered);
  workSize = n;
  return true;
}

// --- trace clipboard ---

TraceClipboard::Context CMainFrame::ClipboardContext() const {
  // Built anew for each call, so a copy uses the channel and defaults that are live at that
  // moment.
  return TraceClipboard::Context{live.GetChannel(), VarMeanDefaultsOf(live)};
}

void CMainFrame::CopySeriesToClipboard(int series, Recording& source, bool markChanged) {
  traceClipboard.CopySeries(series, source, markChanged, ClipboardContext());
}

void CMainFrame::CopyEntriesToClipboard(int first, int last, int series, Recording& source, bool markChanged) {
  traceClipboard.CopyEntries(first, last, series, source, markChanged, ClipboardContext());
}

void CMainFrame::CopyEntryToClipboard(int entry, int series, Recording& source, bool markChanged, Recording* target) {
  // The clipboard's own recording is recognised by its address and treated like null, so it goes
  // through traceClipboard; another target is written directly.
  if (target == nullptr || target == &traceClipboard.recording) {
    traceClipboard.CopyEntry(entry, series, source, markChanged, ClipboardContext());
    return;
  }
  CopyEntryInto(*target, entry, series, source, markChanged, ClipboardContext());
}

void CMainFrame::ClearAnalysisResults(Recording& recording) const {
  ::ClearAnalysisResults(recording, VarMeanDefaultsOf(live));
}

void CMainFrame::ResetEntryChannels(Recording& recording, int entry, int channels, double scale) const {
  ::ResetEntryChannels(recording, entry, channels, scale, live.GetChannel());
}

void CMainFrame::ResetAllEntryChannels(Recording& recording, int channels, double scale) const {
  ::ResetAllEntryChannels(recording, channels, scale, live.GetChannel());
}

// --- user-function history ---

void CMainFrame::AddUserFunction(const std::string& text) {
  // A ring: once full, the oldest text gives way. If there were 3 slots holding A, B, C, adding D
  // would move the start to 1 and put D in slot 0, so indexes 0 to 2 would read B, C, D.
  if (userFunctionCount_ == kUserFunctionSlots) userFunctionStart_ = (userFunctionStart_ + 1) % kUserFunctionSlots;
  else ++userFunctionCount_;
  userFunctions_[static_cast<std::size_t>(userFunctionNext_)] = text;
  userFunctionNext_ = (userFunctionNext_ + 1) % kUserFunctionSlots;
}

std::string CMainFrame::GetUserFunction(int i) const {
  // Index 0 is the oldest text. An index outside the stored range gives an empty string, which
  // SaveUserFunctions relies on for unused slots.
  if (i < 0 || i >= userFunctionCount_) return {};
  return userFunctions_[static_cast<std::size_t>((userFunctionStart_ + i) % kUserFunctionSlots)];
}

void CMainFrame::SaveUserFunctions() const {
  platform::Profile& profile = platform::CurrentProfile();
  // Every slot is written, unused ones as empty, because LoadUserFunctions stops at the first
  // empty item. Writing oldest first lets loading restore the same order.
  for (int i = 0; i < kUserFunctionSlots; ++i)
    profile.WriteString(kUserFunctionSection, kUserFunctionItem + std::to_string(i), GetUserFunction(i));
}

void CMainFrame::LoadUserFunctions() {
  const platform::Profile& profile = platform::CurrentProfile();
  for (int i = 0; i < kUserFunctionSlots; ++i) {
    const std::string text = profile.GetString(kUserFunctionSection, kUserFunctionItem + std::to_string(i));
    if (text.empty()) break;
    AddUserFunction(text);
  }
}

void CMainFrame::RememberUserFunction() {
  const std::string& text = live.UserFunction;
  if (text.empty()) return;
  // A text already present, in whatever case, keeps its place and spelling; it does not become the
  // newest, and nothing is saved.
  for (int i = 0; i < userFunctionCount_; ++i)
    if (EqualIgnoringCase(GetUserFunction(i), text)) return;
  AddUserFunction(text);
  SaveUserFunctions();
}

// --- X table ---

double CMainFrame::GetXTableValue(int i) const {
  // Outside the table the result is 0.0, which a caller cannot tell from a stored zero.
  if (i < 0 || static_cast<std::size_t>(i) >= xTable.size()) return 0.0;
  return xTable[static_cast<std::size_t>(i)];
}

std::string CMainFrame::XTableToText() const {
  std::string text;
  for (std::size_t i = 0; i < xTable.size(); ++i) {
    // The break goes between values only, so the text does not end in an extra blank line.
    if (i > 0) text += "\r\n";
    text += ShortNumberText(xTable[i], 10);
  }
  return text;
}

void CMainFrame::SetXTableFromStrings(const std::vector<std::string>& lines) {
  // An empty list keeps the old table, so this call cannot clear it. Each line makes one entry,
  // which keeps entry i on line i.
  if (lines.empty()) return;
  xTable.assign(lines.size(), 0.0);
  for (std::size_t i = 0; i < lines.size(); ++i) xTable[i] = ParseNumber(lines[i]);
}

void CMainFrame::SetXTable(const std::vector<double>& values) {
  if (!values.empty()) xTable = values;
}

// --- drawing ---

void CMainFrame::DrawPolyline(const platform::Point* points, int n, platform::Canvas& dc) const {
  if (n < 2 || points == nullptr) return;
  if (!live.DrawLines) {
    DrawDots(points, n, dc);
    return;
  }
  // The subtraction is done in 64 bits because the difference of two ints may overflow. 1000
  // points from x = 0 to 499 give a span of 499, so points share pixels and are merged into
  // columns; a span of 1000 is drawn as a polyline.
  const long long span = static_cast<long long>(points[n - 1].x) - points[0].x;
  if (span < n) {
    DrawMinMaxColumns(points, n, dc);
    return;
  }
  // Each piece starts at the last point of the one before, so the line is unbroken.
  for (int start = 0; start < n - 1; start += kPolylineChunk - 1)
    dc.Polyline(points + start, std::min(kPolylineChunk, n - start));
}

// Merges successive points of one x into a vertical stroke from lowest to highest y. Points (0,5),
// (0,9), (0,2), (1,4) give a stroke from (0,2) to (0,9), then a line to (1,4).
void CMainFrame::DrawMinMaxColumns(const platform::Point* points, int n, platform::Canvas& dc) const {
  if (n < 1 || points == nullptr) return;
  struct Column {
    int x, low, high;
    int Middle() const { return (low + high) / 2; }
  };
  dc.MoveTo(points[0].x, points[0].y);
  Column previous{points[0].x, points[0].y, points[0].y};
  // Starting both columns at the first point means the first finished column contains the previous
  // one, so no link is drawn to it.
  Column column = previous;

  // Draws the finished column; `next` is the point that starts the next
  // one (null for the last column).
  auto finish = [&](const Column& c, const platform::Point* next) {
    // A flat column leaves the pen on the next column's first point, which already connects the
    // two.
    if (c.low == c.high) {
      dc.LineTo(c.x, c.low);
      if (next) dc.LineTo(next->x, next->y);
    } else {
      // A column whose y range lies wholly beyond the previous one is joined at its nearer end.
      // Overlapping ranges need a link only across a gap in x: 2..9 at x = 10 and 4..8 at x = 13
      // are joined from (10,5) to (13,6).
      if (c.low > previous.high) dc.LineTo(c.x, c.low);
      else if (c.high < previous.low) dc.LineTo(c.x, c.high);
      else if (c.x - previous.x > 1) {
        dc.MoveTo(previous.x, previous.Middle());
        dc.LineTo(c.x, c.Middle());
      }
      dc.MoveTo(c.x, c.low);
      dc.LineTo(c.x, c.high);
    }
    previous = c;
  };

  for (int i = 1; i < n; ++i) {
    const platform::Point& p = points[i];
    // A point that steps back to the left also joins the current column, so column positions
    // strictly increase.
    if (p.x <= column.x) {
      column.low = std::min(column.low, p.y);
      column.high = std::max(column.high, p.y);
      continue;
    }
    finish(column, &p);
    column = Column{p.x, p.y, p.y};
  }
  // The loop finishes a column only when the next begins, so the last one is still pending here.
  finish(column, nullptr);
}

void CMainFrame::DrawDots(const platform::Point* points, int n, platform::Canvas& dc) const {
  if (n < 1 || points == nullptr) return;
  // The radius follows the size given to SetClientSize: 800 by 600 gives 1400 / 400 = 3. The
  // minimum of 1 keeps dots from collapsing in a small window.
  const int r = std::max(1, (std::abs(clientWidth_) + std::abs(clientHeight_)) / 400);
  dc.SelectBrush(platform::Brush{platform::RGB(0, 0, 0), false});
  for (int i = 0; i < n; ++i)
    dc.Ellipse(platform::Rect{points[i].x - r, points[i].y - r, points[i].x + r, points[i].y + r});
}

// --- STOP window and keys ---

void CMainFrame::ShowStopWindow() {
  // Cleared before the window appears, so a stop left from an earlier command does not end the new
  // one.
  platform::StopFlag() = 0;
  platform::Current().ShowStopWindow("STOP");
  stopShown_ = true;
}

void CMainFrame::HideStopWindow() {
  platform::Current().HideStopWindow();
  stopShown_ = false;
}

void CMainFrame::StartStopThread() {
  // Counts nested long commands even when no window is shown, so each start needs its
  // EndStopThread. An inner command finds the window up and leaves it alone.
  ++longCommands_;
  if (!stopShown_ && live.ShowStopButton) ShowStopWindow();
}

int CMainFrame::EndStopThread() {
  // Surplus calls stop at zero. With two nested commands the inner end returns 0 and the outer one
  // hides the window and returns 1.
  if (longCommands_ > 0) --longCommands_;
  if (longCommands_ > 0 || !stopShown_) return 0;
  HideStopWindow();
  return 1;
}

int CMainFrame::StopPressed() {
  // Without the window there is no polling, so a command run with ShowStopButton off sees no stop
  // from here.
  if (!stopShown_) return 0;
  return platform::PollStop() ? 1 : 0;
}

int CMainFrame::PollKeys() const { return live.AllowKeyboardInput ? PollKey() : 0; }

DigitalFilterSettings DigitalFilterOf(const VudSettings& s) {
  // The values are passed by position, so their order must match what DigitalFilterSettings
  // expects.
  return DigitalFilterSettings{s.FilterKind, s.FilterOrder, s.MaxFilterCoefficients};
}

void CMainFrame::FilterInts(double fc, const std::int32_t* in, std::int32_t* out, int n) const {
  ::FilterInts(DigitalFilterOf(live), fc, in, out, n);
}

void CMainFrame::FilterDoubles(double fc, const double* in, double* out, int n) const {
  ::FilterDoubles(DigitalFilterOf(live), fc, in, out, n);
}
