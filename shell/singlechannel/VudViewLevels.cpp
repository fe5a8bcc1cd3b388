// Level editing of the idealised traces of the settings' record range, with
// the level list of the selected series' dwell-time record.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/util/NumberText.h"
#include "editing/SampleValue.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/singlechannel/DiagLevels.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "singlechannel/LevelEditing.h"

namespace {

// The selected series' record when it is valid and has at least
// `minLevels` levels; else the reason goes into a "Sorry" box.
DwellTimeRecord* EditableRecord(DwellTimeRecord* record, int minLevels, const char* fewLevels) {
  if (!record || !record->valid) {
    MessageBoxText("dwell times not present", "Sorry");
    return nullptr;
  }
  // An empty record is caught here, before the minimum is compared, so it gets its own message. A
  // caller that passes a minimum of 1 therefore never gets its `fewLevels` text shown.
  if (record->levelCount <= 0) {
    MessageBoxText("no levels", "Sorry");
    return nullptr;
  }
  if (record->levelCount < minLevels) {
    MessageBoxText(fewLevels, "Sorry");
    return nullptr;
  }
  return record;
}


}  // namespace

// Shows the levels multiplied by the record's scale, turns the edited rows back into sample units
// and gives the free ::ChangeLevels the record together with the new list. With a scale of 0.5 a
// level of 200 is shown as 100, and an edit to 120 comes back as 240. The recording is not touched
// before every edited row has passed the range check.
void CVudView::ChangeLevels() {
  SetSeriesRecordPointers();
  DwellTimeRecord* record = EditableRecord(dwellTimes, 2, "only one level");
  if (!record) return;
  DiagChangeLevels dialog;
  dialog.SetLevels(*record);
  for (int i = 0; i < dialog.ShownRows(); ++i)
    dialog.values[static_cast<std::size_t>(i)] = record->levels[static_cast<std::size_t>(i)] * record->scale;
  if (dialog.DoModal() != platform::IDOK) return;
  // Starts as a copy, so a row that was not edited keeps its exact sample value instead of going
  // through the scale and back.
  std::vector<std::int32_t> newLevels(record->levels.begin(), record->levels.begin() + record->Levels());
  for (int i = 0; i < dialog.ShownRows(); ++i) {
    if (!dialog.edited[static_cast<std::size_t>(i)]) continue;
    const long double samples = record->scale != 0 ? dialog.values[static_cast<std::size_t>(i)] / record->scale : 0.0L;
    // Leaving here drops the whole edit, including rows converted earlier in the loop, because the
    // new list has not been applied yet.
    if (!FitsInSample(samples)) {
      MessageBoxText("level value too large", "Sorry");
      return;
    }
    newLevels[static_cast<std::size_t>(i)] = ToSample(samples);
  }
  platform::WaitCursor wait;
  const VudSettings& live = Live();
  ::ChangeLevels(GetDocument().recording, live.FirstRecord, live.LastRecord, *record, newLevels);
  GetDocument().SetModifiedFlag(true);
  GetMainFrame().RedrawActiveChild();
}

// Collects the sample values of the ticked rows and has the free ::UniteLevels work on them with
// the value of the target row, over the record range of the live settings.
void CVudView::UniteLevels() {
  SetSeriesRecordPointers();
  DwellTimeRecord* record = EditableRecord(dwellTimes, 2, "only one level");
  if (!record) return;
  DiagUniteLevels dialog;
  dialog.SetLevels(*record);
  if (dialog.DoModal() != platform::IDOK) return;
  std::vector<std::int32_t> united;
  for (int i = 0; i < dialog.ShownRows(); ++i)
    if (dialog.unite[static_cast<std::size_t>(i)]) united.push_back(record->levels[static_cast<std::size_t>(i)]);
  // With nothing ticked the document stays unmodified.
  if (united.empty()) return;
  platform::WaitCursor wait;
  const VudSettings& live = Live();
  ::UniteLevels(GetDocument().recording, live.FirstRecord, live.LastRecord, united,
                record->levels[static_cast<std::size_t>(dialog.target)]);
  GetDocument().SetModifiedFlag(true);
  GetMainFrame().RedrawActiveChild();
}

void CVudView::RemoveEventsNotConnectedWithBaseline() {
  SetSeriesRecordPointers();
  DwellTimeRecord* record = EditableRecord(dwellTimes, 3, "less than 3 levels");
  if (!record) return;
  DiagRemoveEventsNotConnectedWithBaseline dialog;
  dialog.SetLevels(*record);
  if (dialog.DoModal() != platform::IDOK) return;
  const int d = dialog.baseline;
  // The level is worked out before anything runs, so that the question below can show its scaled
  // value; an answer other than yes leaves the recording as it was.
  const std::int32_t assign = record->levels[static_cast<std::size_t>(LevelToAssign(record->Levels(), d))];
  if (AskYesNo("Level to assign " + SignificantText(assign * record->scale, 10), "Please confirm") != platform::IDYES)
    return;
  platform::WaitCursor wait;
  const VudSettings& live = Live();
  std::string error;
  const bool ok =
      ::RemoveEventsNotConnectedWithBaseline(GetDocument().recording, live.FirstRecord, live.LastRecord, *record, d, error);
  // Set before the result is looked at, so a run that ends with an error message also marks the
  // document as changed.
  GetDocument().SetModifiedFlag(true);
  if (!ok) {
    AlertBox(error);
    return;
  }
  GetMainFrame().RedrawActiveChild();
}

void CVudView::ExtractOneLevel() {
  SetSeriesRecordPointers();
  DwellTimeRecord* record = EditableRecord(dwellTimes, 1, "");
  if (!record) return;
  const int n = record->Levels();
  // Proposes the index of the previous extraction again if this record has such a level, else
  // level 0.
  int index = dwellLevelIndex >= 0 && dwellLevelIndex < n ? dwellLevelIndex : 0;
  InputQuery query;
  if (query.AskInt(index, "extract for which level") != platform::IDOK) return;
  if (index < 0 || index >= n) {
    MessageBoxText("no level " + std::to_string(index) + "; the levels are 0 to " + std::to_string(n - 1), "Sorry");
    return;
  }
  int minRun = Live().MinEventTime;
  if (query.AskInt(minRun, "min. number of sample points") != platform::IDOK) return;
  // Zero and negative answers become a run of one sample.
  minRun = std::max(minRun, 1);
  // Stored only after both questions were answered, so cancelling keeps the earlier proposal.
  dwellLevelIndex = index;
  const std::int32_t level = record->levels[static_cast<std::size_t>(index)];
  platform::WaitCursor wait;
  Splitt& frame = GetFrame();
  CMainFrame& mainFrame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  // The clipboard has to be filled first, since the extraction below receives its recording as an
  // argument. The document itself is not marked as modified.
  mainFrame.CopyEntriesToClipboard(frame.firstRecord, frame.lastRecord, frame.rangeSeries, rec, true);
  ::ExtractOneLevel(mainFrame.traceClipboard.recording, rec, frame.firstRecord, frame.lastRecord, level, minRun,
                    Live().GetChannel());
  mainFrame.traceClipboard.pasteReminder = 1;
  mainFrame.RedrawActiveChild();
}
