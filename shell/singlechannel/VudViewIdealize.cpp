// Idealisation in the analysis pane (threshold, burst and rough), and the
// copies of idealised entries without their baseline stretches.
#include <algorithm>
#include <string>

#include "core/settings/VudSettings.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/VudView.h"
#include "singlechannel/AmpHistogram.h"
#include "singlechannel/DiscardBaseline.h"
#include "singlechannel/Idealization.h"
#include "shell/singlechannel/SingleChannelDialogs.h"

namespace {

// Turns recorded entries into idealised traces by three methods and copies idealised entries
// without their baseline to the trace clipboard. Each idealising command settles a series and a
// range of entries, takes the dialog's settings into the live ones, and only then builds the
// options and hands them to IdealizeEntries. The threshold and burst methods take their levels
// from a fitted amplitude histogram, so they refuse to run without one; the rough method needs no
// fit. The chosen range is stored in the live settings, where BurstIdealize picks it up as its
// proposal.
constexpr const char* kMinPointsMessage = "min points must be > 0; will be set to 1";

// The selected series with its entries (or the selected entry and its
// series); false after the message for nothing or the root.
bool SelectedEntries(CVudView& view, const Recording& rec, int& series, int& first, int& last) {
  int root = 0, isSeries = 0, isEntry = 0, index = 0;
  if (!view.GetTreeSelection(&root, &isSeries, &isEntry, &index)) {
    Sorry("nothing selected");
    return false;
  }
  if (!isSeries && !isEntry) {
    Sorry("no series or entry selected");
    return false;
  }
  if (isSeries) {
    if (index < 0 || index >= rec.GetSeriesCount()) return false;
    series = index;
    first = rec.GetSeries(index).firstEntry;
    // The last entry is inclusive: a series starting at entry 10 with 5 entries gives 10 to 14. An
    // empty series gives a last entry before the first.
    last = first + rec.GetSeries(index).entryCount - 1;
    return true;
  }
  if (index < 0 || index >= rec.GetEntryCount() || rec.GetSeriesCount() == 0) return false;
  series = rec.FindSeriesOfEntry(index);
  first = last = index;
  return true;
}

// The threshold and burst dialog on a copy of the live settings; on OK the
// copy is live and the range clamped into the series and stored.
bool AskIdealizeRange(VudSettings& live, const Recording& rec, int series, int first, int last,
                      IdealizeRange& range) {
  DiagIdealize dialog;
  dialog.settings = live;
  // The dialog counts entries from 1, the recording from 0, so entries 4 to 9 are shown as 5 to
  // 10. ClampIdealizeRange gets the dialog's numbers unchanged.
  dialog.from = first + 1;
  dialog.to = last + 1;
  if (dialog.DoModal() != platform::IDOK) return false;
  // Corrected on the copy before it becomes live, so a value of 0 or below never reaches the live
  // settings from here.
  if (dialog.settings.MinEventTime <= 0) {
    Sorry(kMinPointsMessage);
    dialog.settings.MinEventTime = 1;
  }
  live = dialog.settings;
  range = ClampIdealizeRange(rec, series, dialog.from, dialog.to, dialog.allEntries != 0);
  // Stored after the whole settings were replaced, since that assignment would otherwise overwrite
  // the range with the dialog's older copy.
  live.FirstRecord = range.first;
  live.LastRecord = range.last;
  live.SeriesOfRange = series;
  return true;
}

// A fitted component that is no level (no weight, outside the data, or
// another's level again) would give the idealised trace a level that the
// data do not have: the user hears of it before any sample takes it.
bool LevelsAccepted(const AmpHistoRecord& histogram) {
  // Clamped exactly as OptionsFor clamps the count, so the user is asked about the same components
  // that the idealisation will use.
  const std::string notes = GaussComponentNotes(histogram, std::clamp(histogram.componentCount, 1, kRecordComponents));
  if (notes.empty()) return true;
  return AskYesNo("Not every fitted gaussian is a level:\r\n" + notes + "\r\nIdealize with these levels anyway?",
                  "Please confirm") == platform::IDYES;
}

}  // namespace

namespace {

// The options of an idealisation of `range` from the live settings.
IdealizeOptions OptionsFor(CVudDoc& doc, const VudSettings& live, const IdealizeRange& range, IdealizeMethod method,
                           const AmpHistoRecord* levels) {
  // Must run after the dialogs, because it reads the settings they change. `levels` is null for
  // the rough method, which leaves the components unset.
  const Recording& rec = doc.recording;
  IdealizeOptions o;
  o.method = method;
  o.channel = live.GetChannel();
  o.levels.scale = rec.GetSeriesScale(range.series, o.channel);
  if (levels) {
    // This points into the histogram record and is no copy, so the record must stay in place and
    // unchanged until IdealizeEntries returns.
    o.levels.components = levels->fitParameters.data();
    o.levels.count = std::clamp(levels->componentCount, 1, kRecordComponents);
  }
  o.levels.rule = live.UseSDForIdealize;
  o.minPoints = live.MinEventTime;
  o.minTimes = live.MinLevelTime;
  o.jumpPA = live.MinJumpSize;
  o.green = live.IdealizeGreenOnly != 0;
  // Cursors 2 and 3 are converted with the first entry of the range, and that one pair of indexes
  // serves the whole range.
  o.greenFrom = doc.PositionToIndex(range.first, range.series, live.Cursor[2]);
  o.greenTo = doc.PositionToIndex(range.first, range.series, live.Cursor[3]);
  return o;
}

void Finish(CVudDoc& doc) {
  doc.SetModifiedFlag();
  doc.UpdateViews(nullptr);
}

}  // namespace

// Takes its entries from the tree selection. The cheap checks and the question about doubtful
// levels come before the range dialog, so a refusal there leaves the settings as they were.
void CVudView::Idealize() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  SetSeriesRecordPointers();
  const AmpHistoRecord& histogram = *ampHisto;
  if (!histogram.valid || histogram.binCount <= 0)
    return Sorry("you have first to construct and fit the amplitude histogram");
  if (!histogram.fitFlag1) return Sorry("you have first to  fit the amplitude histogram");
  int series = 0, first = 0, last = 0;
  if (!SelectedEntries(*this, rec, series, first, last)) return;
  if (histogram.componentCount < 1) return Sorry("number of gaussians <1");
  if (!LevelsAccepted(histogram)) return;
  IdealizeRange range;
  if (!AskIdealizeRange(live, rec, series, first, last, range)) return;
  platform::WaitCursor wait;
  IdealizeEntries(rec, range, OptionsFor(doc, live, range, IdealizeMethod::kThreshold, &histogram));
  Finish(doc);
}

// Unlike Idealize, this takes series and range from the live settings, not from the tree.
// Cancelling the second dialog ends the command, but what was accepted in the first stays stored.
void CVudView::BurstIdealize() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  const int series = live.SeriesOfRange;
  if (series < 0 || series >= rec.GetSeriesCount()) return Sorry("you have first to construct the amplitude histogram");
  const AmpHistoRecord& histogram = rec.GetSeries(series).ampHisto;
  if (histogram.binCount < 1) return Sorry("you have first to construct the amplitude histogram");
  if (!histogram.fitFlag1) return Sorry("you have first to fit the amplitude histogram");
  if (histogram.componentCount < 1) return Sorry("number of gaussians <1");
  if (!LevelsAccepted(histogram)) return;
  IdealizeRange range;
  if (!AskIdealizeRange(live, rec, series, live.FirstRecord, live.LastRecord, range)) return;
  DiagBurstTimes times;
  // Copied after the first dialog, so assigning the whole settings back below keeps the range and
  // values just accepted there.
  times.settings = live;
  if (times.DoModal() != platform::IDOK) return;
  live = times.settings;
  platform::WaitCursor wait;
  IdealizeEntries(rec, range, OptionsFor(doc, live, range, IdealizeMethod::kBurst, &histogram));
  Finish(doc);
}

void CVudView::RoughIdealize() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  int series = 0, first = 0, last = 0;
  if (!SelectedEntries(*this, rec, series, first, last)) return;
  DiagRoughIdealize dialog;
  dialog.settings = live;
  dialog.from = first + 1;
  dialog.to = last + 1;
  if (dialog.DoModal() != platform::IDOK) return;
  live = dialog.settings;
  // Clamped into the series in the same way as for the other two methods, but without their
  // correction of the minimum points.
  const IdealizeRange range = ClampIdealizeRange(rec, series, dialog.from, dialog.to, dialog.allEntries != 0);
  live.FirstRecord = range.first;
  live.LastRecord = range.last;
  live.SeriesOfRange = series;
  platform::WaitCursor wait;
  IdealizeEntries(rec, range, OptionsFor(doc, live, range, IdealizeMethod::kRough, nullptr));
  Finish(doc);
}

// Returns true only once the stretches have been handed to the clipboard's recording; a failed
// check or a cancelled question gives false and leaves the clipboard alone. The document is not
// marked as modified.
bool CVudView::DiscardBaseline() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  int series = 0, first = 0, last = 0;
  if (!SelectedEntries(*this, rec, series, first, last)) return false;
  int baseline = 0;
  // Only kFound goes on to use `baseline`; the other outcomes tell the user why and end the
  // command.
  switch (FindBaselineLevel(rec, first, last, baseline)) {
    case BaselineSearch::kMissingTrace:
      Sorry("at least one sweep has no idealized trace");
      return false;
    case BaselineSearch::kNoLevel:
      AlertBox("no idealized trace found");
      return false;
    case BaselineSearch::kOnlyBaseline:
      AlertBox("Only baseline present");
      return false;
    case BaselineSearch::kFound:
      break;
  }
  int exclude = live.StretchExcludePoints;
  if (InputQuery().AskInt(exclude, "Number of points to exclude before and at end of each non baseline stretch") !=
      platform::IDOK)
    return false;
  // A negative answer counts as 0, so -5 excludes no points. The corrected value is stored and
  // becomes the next preset.
  exclude = std::max(exclude, 0);
  live.StretchExcludePoints = exclude;
  platform::WaitCursor wait;
  CMainFrame& main = GetMainFrame();
  // This comes first because DiscardBaselineStretches then works on the clipboard's recording that
  // the copy has filled.
  main.CopyEntriesToClipboard(first, last, series, rec, false);
  DiscardBaselineStretches(rec, first, last, baseline, exclude, main.traceClipboard.recording);
  return true;
}
