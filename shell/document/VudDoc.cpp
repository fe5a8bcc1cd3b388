/*
 * Loads, saves and measures one recording and keeps its views and the live settings in step with
 * it. Opening reads into a separate recording, moves it in on success and then resets the record
 * range and tree state; saving writes through a replacement file and clears the modified flag only
 * after the commit. The measuring methods turn window positions into sample indices, fetch samples
 * with the leak convention applied, and scale the result to physical units. Nearly all of them
 * depend on the current channel and zoom offsets in Settings(), so the same call can give another
 * result after a settings change.
 */
#include "shell/document/VudDoc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "core/recording/LoadInProgress.h"
#include "core/util/BinaryFile.h"
#include "core/util/FileReplacement.h"
#include "fitting/CurveValue.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "formats/Dispatch.h"
#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "shell/frame/DiagCCC.h"
#include "shell/document/FileNames.h"
#include "shell/frame/MainFrame.h"
#include "core/settings/VudSettings.h"
#include "editing/SampleValue.h"
#include "editing/TraceArithmetic.h"

namespace {

// Caption of the messages the document framework shows in its own words.
constexpr const char* kFrameworkCaption = "Vud";


// A double index truncated toward zero, held in a range that fits an int.
long long TruncIndex(double v) {
  // Positive infinity becomes INT32_MAX, while NaN and negative infinity become 0; casting such
  // values directly would be undefined. Callers still have to limit the result to their own sample
  // range.
  if (!std::isfinite(v)) return v > 0 ? INT32_MAX : 0;
  return static_cast<long long>(std::clamp(v, -2.0e9, 2.0e9));
}

// A save's failure message: its own words, then which file and why.
std::string SaveFailureText(const std::string& words, const std::string& path, int error) {
  return words + " " + path + ": " + FileErrorText(error);
}

}  // namespace

// Wraps the sum of exponentials in a function of time and leaves the looping, the mode and the
// clamping to EvaluateModel.
void EvaluateExponentials(int last, int nExp, int mode, const double* t, std::int32_t* out, const double* rates,
                          const double* coef, double* first) {
  if (nExp <= 0) return;
  EvaluateModel(
      last, mode, t, out,
      [&](double time) {
        // A sum that overflows to one infinity is returned as it is and clamped later. Only NaN,
        // as from infinity minus infinity, goes on to the comparison of terms.
        double y = coef[0];
        for (int j = 0; j < nExp; ++j) y += coef[j + 1] * std::exp(-rates[j] * time);
        if (!std::isnan(y)) return y;
        // Terms beyond the doubles of both signs (far before the fitted
        // points): the largest decides on which side the curve is held.
        double largest = -std::numeric_limits<double>::infinity(), sign = 0.0;
        for (int j = 0; j < nExp; ++j) {
          if (coef[j + 1] == 0.0) continue;
          // Sizes are compared as logarithms, because the terms themselves no longer fit a double:
          // coefficient 2 with rate 1 at time -1000 gives about 0.69 + 1000 = 1000.69. Zero
          // coefficients are skipped before this, as they have no finite logarithm and no sign to
          // offer.
          const double size = std::log(std::fabs(coef[j + 1])) - rates[j] * time;
          if (size > largest) largest = size, sign = coef[j + 1];
        }
        return sign != 0.0 ? std::copysign(std::numeric_limits<double>::infinity(), sign) : y;
      },
      first);
}

void EvaluateModel(int last, int mode, const double* t, std::int32_t* out, const std::function<double(double)>& model,
                   double* first) {
  if (mode == 0 || last < 0) return;
  // Mode 2 leaves out the final point: last = 9 fills out[0] to out[8], any other nonzero mode
  // fills out[0] to out[9].
  const int end = mode == 2 ? last : last + 1;
  for (int i = 0; i < end; ++i) {
    const double y = model(t[i]);
    // The caller gets the model's own double here, before clamping and conversion to an integer.
    if (i == 0 && first) *first = y;
    out[i] = ClampedCurveValue(y);
  }
}

CVudDoc::CVudDoc() = default;
CVudDoc::~CVudDoc() = default;

// The main frame is looked up on each call, so its live settings win as soon as it exists. The
// document's own record is created on first need, which is why that member is mutable. Callers
// write through the returned reference, even from const methods' results.
VudSettings& CVudDoc::Settings() const {
  if (CMainFrame* frame = TheMainFrame()) return frame->live;
  if (!ownSettings_) ownSettings_ = std::make_unique<VudSettings>();
  return *ownSettings_;
}

int CVudDoc::Channel() const { return Settings().GetChannel(); }

// Both outputs stay untouched when s is out of range, but are already written when the range check
// fails, so use them only after true. A series without entries still counts as valid; callers that
// need an entry test count themselves. The sum is formed in 64 bits so that a large first cannot
// overflow.
bool CVudDoc::SeriesRange(int s, int& first, int& count) const {
  if (s < 0 || s >= recording.GetSeriesCount()) return false;
  const Series& ser = recording.GetSeries(s);
  first = ser.firstEntry;
  count = ser.entryCount;
  return first >= 0 && count >= 0 && static_cast<long long>(first) + count <= recording.GetEntryCount();
}

// A selection index left over from a larger recording yields -1 too, so callers need to test only
// for a negative result.
int CVudDoc::SelectedSeries() const {
  if (seriesSelected) return selectedIndex >= 0 && selectedIndex < recording.GetSeriesCount() ? selectedIndex : -1;
  if (entrySelected)
    return selectedIndex >= 0 && selectedIndex < recording.GetEntryCount() ? recording.FindSeriesOfEntry(selectedIndex)
                                                                           : -1;
  return -1;
}

// --- document life ---

bool CVudDoc::OnNewDocument() {
  treeBuilt = 0;
  seriesSelected = 0;
  entrySelected = 0;
  selectedIndex = 0;
  UpdateViews(nullptr);
  return true;
}

bool CVudDoc::OnOpenDocument(const std::string& path) {
  platform::WaitCursor wait;
  // The flag has to be cleared on both the failed open and the normal path. Catching the reader's
  // exceptions below is what guarantees that the second clearing is reached for them.
  SetLoadInProgress(true);
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) {
    SetLoadInProgress(false);
    MessageBoxText("Could not open the file " + path + ": " + FileErrorText(file.LastError()) + ".", kFrameworkCaption);
    return false;
  }
  const CMainFrame* frame = TheMainFrame();
  const bool clampex = frame && frame->openMode == CMainFrame::kOpenClampex55Mode;
  // The reader fills a fresh recording; the document takes it only when the
  // whole read succeeded.
  Recording fresh;
  LoadResult result;
  try {
    result = clampex ? ReadRecordingFile(file, path, Settings(), fresh, kFilePclamp55)
                     : ReadRecordingFile(file, path, Settings(), fresh);
  } catch (const std::exception&) {
    // A reader that gives up by an exception fails like one that returns.
    result.ok = false;
  }
  SetLoadInProgress(false);
  if (!result.ok) {
    // One message per failed open: the reader's, or this one when nothing said why.
    if (!result.reported)
      MessageBoxText("Unexpected file format: \"" + std::filesystem::path(path).filename().string() +
                         "\" is none of the recordings Vud reads.",
                     kFrameworkCaption);
    return false;
  }
  // The format is set on the fresh recording before the move, so the document takes over data and
  // format together.
  fresh.sourceFormat = result.sourceFormat;
  recording = std::move(fresh);
  AfterLoad(path);
  return true;
}

// Adopts the file just read: path and modified flag first, then the views, the record range and
// the tree marks. It assigns path_ directly, so the recent-file list and the pathChanged callback
// are not involved.
void CVudDoc::AfterLoad(const std::string& path) {
  VudSettings& settings = Settings();
  settings.ViewType = 0;
  treeBuilt = 0;
  path_ = path;
  modified_ = false;
  UpdateViews(nullptr);

  int first = 0, count = 0;
  const int remembered = settings.SeriesOfRange;
  // The remembered series is kept if the new recording has it too, and the record range is cut to
  // its entries: records 3 to 40 with a series of entries 0 to 19 become 3 to 19. Otherwise the
  // range falls back to record 0 with no series.
  if (SeriesRange(remembered, first, count) && count > 0) {
    settings.FirstRecord = std::max(settings.FirstRecord, first);
    settings.LastRecord = std::min(settings.LastRecord, first + count - 1);
    currentSeries = remembered;
  } else {
    settings.SeriesOfRange = -1;
    settings.FirstRecord = 0;
    settings.LastRecord = 0;
  }
  for (Series& ser : recording.AllSeries()) ser.expanded = ser.treeMark = 0;
  for (Entry& entry : recording.Entries()) entry.treeState = entry.treeMark = 0;

  RememberForOpenDialog(path);
  if (CMainFrame* frame = TheMainFrame()) {
    frame->currentPath = path;
    frame->firstLoad = 0;
  }
}

void CVudDoc::RememberForOpenDialog(const std::string& path) {
  CMainFrame* frame = TheMainFrame();
  if (!frame) return;
  frame->lastFilePath = path;
  const std::string folder = FolderOf(path);
  if (!folder.empty()) frame->initialDirectory = folder;
  const std::size_t dot = ExtensionDot(path);
  // Only extensions of up to three characters change the filter: "a/b.dat" has length 7 and its
  // dot at 3, so 7 - 3 - 1 = 3 and the filter becomes "*.dat". A longer one leaves the previous
  // filter.
  if (dot != std::string::npos && path.size() - dot - 1 <= 3) frame->fileFilter = "*." + path.substr(dot + 1);
}

bool CVudDoc::SaveModified() {
  if (!IsModified()) return true;
  const int answer = AskYesNoCancel("The file " + path_ + "  has been changed. Do you want to save it?", kFrameworkCaption);
  if (answer == platform::IDCANCEL) return false;
  if (answer == platform::IDNO) return true;
  // Closing after a failed or declined save would lose the changes.
  return OnFileSave();
}

void CVudDoc::SetPathName(const std::string& path, bool addToRecent) {
  path_ = path;
  if (addToRecent) platform::CurrentProfile().AddRecentFile(path);
  if (pathChanged) pathChanged(path_);
}

// True means that the command belongs to the document, not that it succeeded: a cancelled save
// also returns true.
bool CVudDoc::OnCommand(int commandId) {
  switch (commandId) {
    case document_command::kFileSave: OnFileSave(); return true;
    case document_command::kFileSaveAs: OnFileSaveAs(); return true;
    case document_command::kStimWave: OnStimWave(); return true;
    case document_command::kSeriesParameters: OnSeriesParameters(); return true;
    default: return false;
  }
}

// --- views ---

void CVudDoc::AddView(View* view) {
  // Null and repeated views are ignored, so each view gets one update per round. The pointers are
  // not owned; a view has to be removed before it is destroyed.
  if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void CVudDoc::RemoveView(View* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

void CVudDoc::UpdateViews(View* sender) {
  // The loop runs over a copy, so OnUpdate may call AddView or RemoveView without invalidating the
  // iteration.
  const std::vector<View*> views = views_;
  // The trace pane is recognised by its place alone: it must be the third view added. The mark is
  // set before the updates, and also when the trace pane itself is the sender.
  if (views.size() >= 3) views[2]->SetRecompute();
  for (View* view : views)
    if (view != sender) view->OnUpdate(*this, sender);
}

// --- saving ---

std::optional<CVudDoc::SaveFailure> CVudDoc::WriteRecording(const std::string& path) {
  FileReplacement out;
  if (!out.Begin(path)) return SaveFailure{true, out.Error()};
  // Any change WriteToFile makes to the header is undone if the write or the commit throws, so a
  // failed save leaves the header in memory as it was.
  const RecordingHeader before = recording.header;
  try {
    recording.WriteToFile(out.File());
    out.Commit();
  } catch (const FileException& e) {
    out.Abandon();
    recording.header = before;
    return SaveFailure{false, e.Error()};
  }
  return std::nullopt;
}

// The analysis file holds at least one entry and one series; a file without
// them could not be opened again, so such a recording is not written over
// the file that still holds the data.
bool CVudDoc::RefuseEmptySave() const {
  if (recording.GetEntryCount() > 0 && recording.GetSeriesCount() > 0) return false;
  AlertBox("The recording holds no entries - nothing was saved");
  return true;
}

// The order matters: an empty recording is refused before anything is asked, and a document
// without a path goes to the save dialog. The modified flag, the path and the converted mark
// change only once the file is written, so a refusal or failure can be followed by another
// attempt.
bool CVudDoc::OnFileSave() {
  if (RefuseEmptySave()) return false;
  if (path_.empty()) return OnFileSaveAs();
  platform::WaitCursor wait;
  std::string name = path_;
  // A converted recording came from another format, so it is steered to a derived name and not
  // over its source. Both questions must be answered with Yes; a decline returns false, which also
  // keeps SaveModified from letting the document close.
  if (recording.header.converted) {
    name = DerivedFileName(path_, false);
    if (AskYesNo("File was converted. Ok to save as: " + name + " ?", "Please confirm") != platform::IDYES)
      return false;
    if (FileExists(name) && AskYesNo("File exists! Overite?", "Please confirm") != platform::IDYES) return false;
  }
  if (const auto failure = WriteRecording(name)) {
    AlertBox(SaveFailureText(failure->opening ? "Could not open file" : "Error writing file", name, failure->error));
    return false;
  }
  modified_ = false;
  SetPathName(name);
  // From now on path_ names a file in the own format, so the next save writes there without
  // asking.
  recording.header.converted = 0;
  // Open next and previous keep walking the files as they were opened.
  RememberForOpenDialog(name);
  UpdateViews(nullptr);
  return true;
}

bool CVudDoc::OnFileSaveAs() {
  if (RefuseEmptySave()) return false;
  platform::FileDialogRequest request;
  request.open = false;
  request.overwritePrompt = true;
  // The derived name is proposed only for a converted recording that has a path; otherwise the
  // current path is offered, which may be empty.
  request.fileName = recording.header.converted && !path_.empty() ? DerivedFileName(path_, true) : path_;
  // A name typed without an extension gets the one of the proposed name, so
  // that the Open dialog lists the file among the recordings.
  const std::size_t dot = ExtensionDot(request.fileName);
  // A proposed "cell.abc" gives the default "abc"; "cell" and "cell." have no usable extension and
  // give "dat".
  request.defaultExtension = dot == std::string::npos || dot + 1 == request.fileName.size()
                                 ? "dat"
                                 : request.fileName.substr(dot + 1);
  request.folder = FolderOf(request.fileName);
  if (request.folder.empty()) request.folder = platform::HomeFolder();
  const std::optional<std::string> chosen = platform::Current().FileDialog(request);
  if (!chosen) return false;
  platform::WaitCursor wait;
  if (const auto failure = WriteRecording(*chosen)) {
    AlertBox(SaveFailureText("Error writing file", *chosen, failure->error));
    return false;
  }
  recording.header.converted = 0;
  modified_ = false;
  SetPathName(*chosen);
  RememberForOpenDialog(*chosen);
  recording.ClearAllChanged();
  UpdateViews(nullptr);
  return true;
}

// --- positions and samples ---

int CVudDoc::PositionToIndex(int entry, int series, double pos) const {
  if (entry < 0 || entry >= recording.GetEntryCount()) return 0;
  const VudSettings& s = Settings();
  const double c = recording.GetMaxNumPoints(series, Channel());
  const double left = c * s.OffsetXLeft;
  // Position 0 is the first and position 1 the last sample of the zoomed window. With 1000 points
  // and both offsets 0.25, left is 250 and the width 1000 - 250 - 250 - 1 = 499, so position 0
  // gives 250, position 1 gives 749 and 0.5 gives 499.5, truncated to 499.
  long long index = TruncIndex(left + (c - c * s.OffsetXRight - left - 1) * pos);
  const int points = recording.GetEntry(entry).GetNumPoints(Channel());
  // The window is measured on the longest trace of the series, so this entry may end earlier. The
  // upper limit comes first: with no points it yields -1, which the next line lifts to 0. Index 0
  // is therefore no proof that a sample exists.
  if (index >= points) index = points - 1;
  if (index < 0) index = 0;
  return static_cast<int>(index);
}

double CVudDoc::IndexToPosition(int, int series, int index) const {
  const VudSettings& s = Settings();
  const double c = recording.GetMaxNumPoints(series, Channel());
  const double left = c * s.OffsetXLeft;
  const double width = c - c * s.OffsetXRight - left - 1;
  // A window of exactly one sample has width 0, and every index then maps to position 0 instead of
  // dividing by zero.
  if (width == 0) return 0.0;
  double pos = (index - left) / width;
  // The quotient can round to a hair before the sample, where
  // PositionToIndex's truncation finds the sample before it (165 would come
  // back as 164): the next representable positions reach the sample itself.
  const double later = width > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
  // The step direction follows the sign of the width, so that left + width * pos grows each time.
  // Sixteen steps bound the loop, since only rounding has to be made up for.
  for (int step = 0; step < 16 && TruncIndex(left + width * pos) < index; ++step) pos = std::nextafter(pos, later);
  return pos;
}

const std::int32_t* CVudDoc::GetAnalysisSamples(int entry, int offset) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return nullptr;
  // Read only: reaching an entry for writing drops its min/max summary, which
  // the trace pane would then rebuild from every sample at its next paint.
  const Entry& e = std::as_const(recording).GetEntry(entry);
  const int channel = Channel();
  const int n = e.GetNumPoints(channel);
  // This also returns null for an entry without points, as offset 0 is then already outside.
  if (offset < 0 || offset >= n) return nullptr;
  const std::int32_t* samples = e.GetData(channel);
  const std::int32_t* leak = e.GetLeak(channel);
  // The pointer returned here leads straight into the recording. The one returned below leads into
  // a buffer that the next call with a leak trace overwrites or reallocates, so two such results
  // cannot be held side by side.
  if (Settings().LeakSubtract || leak == nullptr) return samples + offset;
  analysisSamples_.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) analysisSamples_[static_cast<std::size_t>(i)] = ToSample(static_cast<long double>(samples[i]) + leak[i]);
  return analysisSamples_.data() + offset;
}

double CVudDoc::MeanBetween(int entry, int i1, int i2, double* variance) {
  if (variance) *variance = 0.0;
  if (entry < 0 || entry >= recording.GetEntryCount()) return 0.0;
  // The limits are ordered first and then pulled into the trace, so a range wholly past the end
  // measures the last sample alone.
  if (i2 < i1) std::swap(i1, i2);
  const int n = recording.GetEntry(entry).GetNumPoints(Channel());
  if (n == 0) return 0.0;
  i1 = std::clamp(i1, 0, n - 1);
  i2 = std::clamp(i2, 0, n - 1);
  const std::int32_t* samples = GetAnalysisSamples(entry, 0);
  // Squares of 32-bit samples summed over a long trace would lose digits in narrower arithmetic,
  // and the variance is a small difference of such sums.
  long double sum = 0, squares = 0;
  for (int i = i1; i <= i2; ++i) {
    sum += samples[i];
    squares += static_cast<long double>(samples[i]) * samples[i];
  }
  const long double count = i2 - i1 + 1;
  const double scale = recording.GetSeriesScale(recording.FindSeriesOfEntry(entry), Channel());
  const long double mean = sum / count;
  // Mean of the squares minus square of the mean, divided by the count and not count - 1. Samples
  // 2 and 4 give 10 - 9 = 1; with scale 0.5 the variance is 0.25 and the mean 1.5, because the
  // scale enters the variance squared.
  if (variance) *variance = static_cast<double>(scale * scale * (squares / count - mean * mean));
  return static_cast<double>(scale * mean);
}

double CVudDoc::MeanBetweenPositions(int entry, double pos1, double pos2, double* variance) {
  // An entry out of range gets series 0 only to have an argument to pass; MeanBetween then returns
  // 0 for it.
  const int series = entry >= 0 && entry < recording.GetEntryCount() ? recording.FindSeriesOfEntry(entry) : 0;
  return MeanBetween(entry, PositionToIndex(entry, series, pos1), PositionToIndex(entry, series, pos2), variance);
}

double CVudDoc::PeakBetweenPositions(int entry, double pos1, double pos2) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return 0.0;
  const int series = recording.FindSeriesOfEntry(entry);
  int i1 = PositionToIndex(entry, series, pos1);
  int i2 = PositionToIndex(entry, series, pos2);
  if (i2 < i1) std::swap(i1, i2);
  const std::int32_t* samples = GetAnalysisSamples(entry, 0);
  if (samples == nullptr) return 0.0;
  std::int32_t peak = samples[i1];
  // The comparison is by magnitude but the sample keeps its sign, and the strict test keeps the
  // earlier of equals: -5 followed by 5 gives -5. The 64-bit absolute value also holds the
  // magnitude of the lowest 32-bit sample.
  for (int i = i1 + 1; i <= i2; ++i)
    if (std::llabs(samples[i]) > std::llabs(peak)) peak = samples[i];
  return recording.GetSeriesScale(series, Channel()) * peak;
}

void CVudDoc::IntegrateRange(int entry, const int* indices) {
  if (entry < 0 || entry >= recording.GetEntryCount() || indices == nullptr) return;
  platform::WaitCursor wait;
  const int series = recording.FindSeriesOfEntry(entry);
  const int n = recording.GetEntry(entry).GetNumPoints(Channel());
  // Unlike in the means, the two limits are not swapped: a start after the end gives an empty sum,
  // and 0 goes into the slot.
  const int first = std::max(indices[2], 0);
  const int last = std::min(indices[3], n - 1);
  const std::int32_t* samples = GetAnalysisSamples(entry, 0);
  long double sum = 0;
  for (int i = first; samples && i <= last; ++i) sum += samples[i];
  // The sum times sample interval times scale: samples 10, 20 and 30 at 0.001 s with scale 2 give
  // 60 * 0.001 * 2 = 0.12.
  recording.GetResults(entry)[4] = static_cast<double>(sum * recording.GetSeries(series).SampleTime *
                                                       recording.GetSeriesScale(series, Channel()));
}

int CVudDoc::SubtractLeak(int entry) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return 0;
  // Reached for writing, which drops the entry's min/max summary; the changed samples would make
  // it stale.
  Entry& e = recording.GetEntry(entry);
  auto samples = e.ChannelSamples(Channel());
  auto leak = e.ChannelLeak(Channel());
  if (leak.empty()) return 0;
  // Only the stored samples change and the leak trace stays, so AddLeak can put the same amounts
  // back. Calling this twice subtracts the leak twice, as nothing here records that it was done.
  for (std::size_t i = 0; i < samples.size() && i < leak.size(); ++i)
    samples[i] = ToSample(static_cast<long double>(samples[i]) - leak[i]);
  return static_cast<int>(samples.size());
}

int CVudDoc::AddLeak(int entry) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return 0;
  Entry& e = recording.GetEntry(entry);
  auto samples = e.ChannelSamples(Channel());
  auto leak = e.ChannelLeak(Channel());
  if (leak.empty()) return 0;
  for (std::size_t i = 0; i < samples.size() && i < leak.size(); ++i)
    samples[i] = ToSample(static_cast<long double>(samples[i]) + leak[i]);
  return static_cast<int>(samples.size());
}

std::string CVudDoc::AddScaledTrace(int target, int source, const std::function<void()>& backup) {
  const int count = recording.GetEntryCount();
  if (target < 0 || source < 0 || target >= count || source >= count) return {};
  const VudSettings& s = Settings();
  const double factor = s.UseAddMultiplier ? s.AddMultiplier : 1.0;
  // These defaults leave the range open, so the whole common length is added unless the cursors
  // narrow it.
  int lo = 0, hi = INT32_MAX;
  if (s.AddBetweenCursors) {
    const int series = recording.FindSeriesOfEntry(source);
    // The cursor positions are converted with the source's series and length, not the target's.
    lo = PositionToIndex(source, series, s.Cursor[2]);
    hi = PositionToIndex(source, series, s.Cursor[3]);
  }
  // The leading :: selects the free function; without it the name would find this method.
  return ::AddScaledTrace(recording, target, source, factor, lo, hi, Channel(), backup);
}

std::span<const std::int32_t> CVudDoc::WindowSamples(int entry) const {
  if (entry < 0 || entry >= recording.GetEntryCount()) return {};
  const VudSettings& s = Settings();
  const int channel = Channel();
  const double c = recording.GetMaxNumPoints(recording.FindSeriesOfEntry(entry), channel);
  const long long lo = std::max(0LL, TruncIndex(c * s.OffsetXLeft));
  // With 1000 points and both offsets 0.25 the window is 250 to 749, the same ends PositionToIndex
  // gives for 0 and 1. An entry of 600 points is cut at 599 and yields 350 samples.
  const long long windowEnd = static_cast<long long>(c) - TruncIndex(c * s.OffsetXRight) - 1;
  const auto samples = recording.GetEntry(entry).ChannelSamples(channel);
  const long long hi = std::min(windowEnd, static_cast<long long>(samples.size()) - 1);
  if (hi < lo) return {};
  return samples.subspan(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo + 1));
}

// The start values lie the wrong way round, so the first sample replaces both. If no entry has a
// sample in the window they remain, with min above max, and the result is false.
bool CVudDoc::FindMinMaxInWindow(int first, int last, int* min, int* max) const {
  *min = 2147000000;
  *max = -2147000000;
  first = std::max(first, 0);
  last = std::min(last, recording.GetEntryCount() - 1);
  bool found = false;
  for (int e = first; e <= last; ++e) {
    for (const std::int32_t v : WindowSamples(e)) {
      *min = std::min(*min, static_cast<int>(v));
      *max = std::max(*max, static_cast<int>(v));
      found = true;
    }
  }
  return found;
}

int CVudDoc::AskRecordRange() {
  const int series = SelectedSeries();
  int first = 0, count = 0;
  if (!SeriesRange(series, first, count) || count == 0) return 0;
  const int lastOfSeries = first + count - 1;
  VudSettings& s = Settings();
  int proposedFirst = s.FirstRecord;
  int proposedLast = s.LastRecord;
  // A marked entry takes precedence over the remembered range, but only if it lies in the selected
  // series.
  if (entryMarked && markedIndex >= first && markedIndex <= lastOfSeries) proposedFirst = proposedLast = markedIndex;

  DiagCCC dialog;
  const CMainFrame* frame = TheMainFrame();
  dialog.title = frame ? frame->commandTitle : "From ... to";
  // The dialog counts from 1 and the settings from 0: a series of entries 10 to 14 is offered as
  // 11 to 15, and the answers are shifted back after OK.
  dialog.first = proposedFirst + 1;
  dialog.last = proposedLast + 1;
  dialog.minimum = first + 1;
  dialog.maximum = lastOfSeries + 1;
  dialog.useAll = 0;
  if (dialog.DoModal() != platform::IDOK) return 0;

  const int f = dialog.useAll ? first : dialog.first - 1;
  const int l = dialog.useAll ? lastOfSeries : dialog.last - 1;
  if (f < first || f > lastOfSeries) {
    MessageBoxText("first record not in series", "ERROR");
    return 0;
  }
  if (l < first || l > lastOfSeries) {
    MessageBoxText("last record not in series", "ERROR");
    return 0;
  }
  // A range typed backwards is accepted and stored in ascending order.
  s.FirstRecord = std::min(f, l);
  s.LastRecord = std::max(f, l);
  return 1;
}

// --- stimulus segments ---

bool CVudDoc::SegmentIncrementOfSeries(int s, double* fraction, int* samples) const {
  *fraction = 0.0;
  *samples = 0;
  const int k = Settings().RelevantSegment;
  // Both ends are 0 until the trace pane has drawn, so no increment is available before then.
  const int visible = lastVisibleSample - firstVisibleSample;
  if (k < 0 || visible <= 0 || s < 0 || s >= recording.GetSeriesCount()) return false;
  const Series& ser = recording.GetSeries(s);
  if (k >= ser.GetSegmentCount() || ser.SampleTime <= 0) return false;
  // The growth per entry in whole samples.
  const double increment = std::round(ser.segments[static_cast<std::size_t>(k)].DT / ser.SampleTime);
  // Growth of less than half a sample rounds to 0 and counts as no increment. A DT of 0.005 at
  // SampleTime 0.001 is 5 samples, which in a visible range of 500 is a fraction of 0.01.
  if (increment == 0) return false;
  *samples = static_cast<int>(TruncIndex(increment));
  *fraction = static_cast<double>(*samples) / visible;
  return true;
}

int CVudDoc::GetSegmentIncrement(double* fraction, int* samples) const {
  double f = 0;
  int n = 0;
  // The result can be ignored because the outputs are zeroed at the start, so failure reads as 0
  // samples.
  SegmentIncrementOfSeries(SelectedSeries(), &f, &n);
  if (fraction) *fraction = f;
  if (samples) *samples = n;
  return n;
}

void CVudDoc::ShiftZoomBySegments(int steps) {
  int d = 0;
  GetSegmentIncrement(nullptr, &d);
  if (d == 0) return;
  const double c = recording.GetMaxNumPoints(SelectedSeries(), Channel());
  if (c <= 0) return;
  VudSettings& s = Settings();
  // One step of 5 samples in a trace of 1000 moves the window by 0.005. Left gains what right
  // loses, so the zoom width is kept until one side reaches its limit of 0 or 1.
  const double shift = static_cast<double>(steps) * d / c;
  s.OffsetXLeft = std::clamp(s.OffsetXLeft + shift, 0.0, 1.0);
  s.OffsetXRight = std::clamp(s.OffsetXRight - shift, 0.0, 1.0);
}

bool CVudDoc::GetEntrySegmentShift(int entry, double* fraction) const {
  *fraction = 0.0;
  if (entry < 0 || entry >= recording.GetEntryCount()) return false;
  const int s = recording.FindSeriesOfEntry(entry);
  double f = 0;
  int samples = 0;
  if (!SegmentIncrementOfSeries(s, &f, &samples)) return false;
  const Series& ser = recording.GetSeries(s);
  const double factor = ser.segments[static_cast<std::size_t>(Settings().RelevantSegment)].FT;
  const int m = entry - ser.firstEntry;
  // With a growth factor the step from the previous entry is the difference of two powers: factor
  // 2 at the fourth entry (m = 3) gives 8 - 4 = 4 times the basic shift. The first entry of a
  // series keeps the basic shift.
  if (factor != 1.0 && m > 0) f *= std::pow(factor, m) - std::pow(factor, m - 1);
  *fraction = f;
  return true;
}

// --- fit curves ---

void CVudDoc::StoreFitResults(int entry, std::span<const double> model, FittedPoints fitted) {
  // An empty model leaves the count at 0, which cannot match a filled curve, so the other overload
  // then reads the curve's integers.
  ModelExtremes figures;
  for (const double y : model) figures.Add(y);
  StoreFitResults(entry, figures, fitted);
}

void CVudDoc::StoreFitResults(int entry, const ModelExtremes& model, FittedPoints fitted) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return;
  FitCurve& fit = recording.GetFitCurve(entry);
  if (!fit.present || fit.values.empty()) return;
  const int series = recording.FindSeriesOfEntry(entry);
  const Series& ser = recording.GetSeries(series);
  const int channel = Channel();
  const double scale = recording.GetSeriesScale(series, channel);
  // A model that is no number somewhere has only its clamped curve.
  ModelExtremes figures = model;
  // The model must reach exactly to the end of the curve: for 100 values and first = 20 it needs
  // 80. Otherwise the figures are gathered again from the stored integers times the scale.
  if (model.first + model.count != fit.values.size() || !model.finite) {
    figures = ModelExtremes{};
    for (const std::int32_t v : fit.values) figures.Add(scale * v);
  }
  fit.fittedFirst = fitted.first;
  fit.fittedCount = fitted.count;
  fit.initialAt = 0;
  fit.peakAt = static_cast<std::int32_t>(figures.first + figures.peakIndex);
  fit.lowestAt = static_cast<std::int32_t>(figures.first + figures.lowestIndex);
  // peakAt counts from the start of the curve; adding fit.start makes it a sample index of the
  // trace, used for the time and for the lookup in the previous series.
  const long long at = static_cast<long long>(fit.peakAt) + fit.start;
  EntryResults& results = recording.GetResults(entry);
  results[9] = static_cast<double>(at) * ser.SampleTime;
  results[5] = figures.peak;
  results[6] = figures.highest;
  results[7] = figures.lowest;
  results[108] = figures.last;

  if (!Settings().ShowSpecialI || series == 0) return;
  const Series& previous = recording.GetSeries(series - 1);
  // The partner is the entry at the same place in the previous series: entry 12 of a series
  // starting at 10 has position 2, which is entry 6 if the previous series starts at 4. Its sample
  // at the peak's index goes into its own slot 10.
  const int position = entry - ser.firstEntry;
  if (position < 0 || position >= previous.entryCount) return;
  const int other = previous.firstEntry + position;
  if (other < 0 || other >= recording.GetEntryCount()) return;
  const auto samples = std::as_const(recording).GetEntry(other).ChannelSamples(channel);
  if (at < 0 || at >= static_cast<long long>(samples.size())) return;
  recording.GetResults(other)[10] =
      recording.GetSeriesScale(series - 1, channel) * samples[static_cast<std::size_t>(at)];
}

void CVudDoc::GetFitCurveSpan(int cursorIndex[5], int* mode, int* fittedPoints, int* spanLength,
                              int* spanStart) const {
  // For c2 = 100 and c3 = 200 there are 101 fitted points. c4 = 150 is moved to 100 and the span
  // is 100 to 200; c4 = 250 extends it to 151 values in mode 2; c4 = 50 starts it at 50, 151
  // values in mode 1. The green cursors must already be in order.
  const int c2 = cursorIndex[2], c3 = cursorIndex[3], c4 = cursorIndex[4];
  *fittedPoints = c3 - c2 + 1;
  int start = c2, end = c3;
  *mode = 1;
  if (c4 >= c2 && c4 <= c3) {
    cursorIndex[4] = c2;
  } else if (c4 > c3) {
    end = c4;
    *mode = 2;
  } else {
    start = c4;
  }
  *spanStart = start;
  *spanLength = end - start + 1;
}

void CVudDoc::ClearFitCurves(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, recording.GetEntryCount() - 1);
  for (int e = first; e <= last; ++e) recording.FreeFitCurve(e);
}

void CVudDoc::ClearSelectedFitCurves() {
  // An entry selection wins over a series selection. Its index needs no check here, because
  // ClearFitCurves cuts the range and an index outside leaves nothing to loop over.
  if (entrySelected) {
    ClearFitCurves(selectedIndex, selectedIndex);
    return;
  }
  int first = 0, count = 0;
  if (seriesSelected && SeriesRange(selectedIndex, first, count)) ClearFitCurves(first, first + count - 1);
}

void CVudDoc::SubtractFitCurve(int entry) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return;
  const FitCurve& fit = recording.GetFitCurve(entry);
  if (!fit.present) return;
  auto samples = recording.GetEntry(entry).ChannelSamples(Channel());
  for (std::size_t i = 0; i < fit.values.size(); ++i) {
    // Curve value i belongs to trace sample start + i; values that fall outside the trace are
    // skipped one by one, so a curve that overhangs is still subtracted where it overlaps.
    const long long at = fit.start + static_cast<long long>(i);
    if (at < 0 || at >= static_cast<long long>(samples.size())) continue;
    auto& s = samples[static_cast<std::size_t>(at)];
    s = ToSample(static_cast<long double>(s) - fit.values[i]);
  }
}

void CVudDoc::SubtractFitMinusFirst(int entry) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return;
  const FitCurve& fit = recording.GetFitCurve(entry);
  if (!fit.present || fit.values.empty()) return;
  auto samples = recording.GetEntry(entry).ChannelSamples(Channel());
  for (std::size_t i = 0; i < fit.values.size(); ++i) {
    const long long at = fit.start + static_cast<long long>(i);
    if (at < 0 || at >= static_cast<long long>(samples.size())) continue;
    auto& s = samples[static_cast<std::size_t>(at)];
    // Removes the curve's course but keeps its starting level: samples of 500 with curve values
    // 100, 80 and 50 become 500, 520 and 550.
    s = ToSample(static_cast<long double>(s) + fit.values[0] - fit.values[i]);
  }
}

std::string CVudDoc::MakeExportFileName(bool perSeries, int index, const std::string& extension) const {
  // The index is that of an entry in both cases, and names count from 1: entry 12 is numbered 13,
  // or by its series' number when perSeries is set.
  const int number = perSeries ? recording.FindSeriesOfEntry(index) + 1 : index + 1;
  return ExportFileName(path_, perSeries, number, extension);
}
