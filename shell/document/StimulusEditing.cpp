// The Edit menu's Stim Wave and SeriesParameters commands of the document.
#include <algorithm>
#include <vector>

#include "platform/MessageBoxes.h"
#include "shell/document/DiagPgf.h"
#include "shell/frame/MainFrame.h"
#include "shell/document/SeriesParamsDiag.h"
#include "shell/document/VudDoc.h"
#include "core/settings/VudSettings.h"

namespace {

// A comment of 120 bytes keeps its first 98; a shorter one is stored whole.
constexpr std::size_t kStoredCommentLength = 98;

}  // namespace

void CVudDoc::OnStimWave() {
  if (!seriesSelected && !entrySelected) {
    MessageBoxText("no entry or series selected", "Sorry");
    return;
  }
  // selectedIndex counts series or entries depending on which flag is set, so the bound has to
  // come from the matching count. An entry is then mapped to its series, because the segments
  // belong to the series.
  const int limit = seriesSelected ? recording.GetSeriesCount() : recording.GetEntryCount();
  if (selectedIndex < 0 || selectedIndex >= limit) return;
  const int s = seriesSelected ? selectedIndex : recording.FindSeriesOfEntry(selectedIndex);
  if (s < 0 || s >= recording.GetSeriesCount()) return;

  // A copy and not a reference: freeing and allocating below replaces the series' own segments,
  // and the rows beyond the grid are put back from here.
  const std::vector<StimSegment> aside = recording.GetSeries(s).segments;
  const int count = static_cast<int>(aside.size());
  if (count > DiagPgf::kRows) MessageBoxText("Warning: more segments in file than can be edited", "Sorry");

  DiagPgf dialog;
  // If the grid had 10 rows, a series of 14 segments could keep its 14 and one of 3 could grow to
  // 10.
  dialog.rowLimit = std::max(DiagPgf::kRows, count);
  for (int i = 0; i < std::min(count, DiagPgf::kRows); ++i)
    dialog.rows[static_cast<std::size_t>(i)] = aside[static_cast<std::size_t>(i)];
  dialog.numberOfSegments = count;
  if (dialog.DoModal() != platform::IDOK) return;

  const int wanted = dialog.numberOfSegments;
  // An unchanged count keeps the allocation, and the loop below just overwrites the segments in
  // place.
  if (wanted != count) {
    recording.FreeStimSegments(s);
    recording.AllocStimSegments(s, wanted);
  }
  std::vector<StimSegment>& segments = recording.GetSeries(s).segments;
  // Rows beyond the grid keep the segments they had (they exist: the count
  // cannot exceed the row limit, which is the old count when that is larger).
  for (int i = 0; i < static_cast<int>(segments.size()); ++i) {
    const auto k = static_cast<std::size_t>(i);
    segments[k] = i < DiagPgf::kRows ? dialog.rows[k] : aside[k];
  }
  SetModifiedFlag();
}

void CVudDoc::OnSeriesParameters() {
  CMainFrame* frame = TheMainFrame();
  if (frame) frame->commandTitle = "Edit Series parameters";
  if (!seriesSelected && !entrySelected) {
    MessageBoxText("no entry or series selected", "Sorry");
    return;
  }
  const int s = SelectedSeries();
  if (s < 0) return;

  // The record range is the selection itself, without the range dialog.
  VudSettings& settings = Settings();
  Series& series = recording.GetSeries(s);
  // Written before the dialog opens, so the range and the current series stay set even after
  // Cancel. A series with firstEntry 10 and 5 entries gives records 10 to 14.
  if (seriesSelected) {
    settings.FirstRecord = series.firstEntry;
    settings.LastRecord = series.firstEntry + series.entryCount - 1;
  } else {
    settings.FirstRecord = settings.LastRecord = selectedIndex;
  }
  settings.SeriesOfRange = s;
  currentSeries = s;

  const int channel = Channel();
  SeriesParamsDiag dialog;
  dialog.seriesNumber = s + 1;
  // The gain is read and written per channel through the recording's scale; the other values are
  // fields of the series itself.
  dialog.Gain = recording.GetSeriesScale(s, channel);
  dialog.VHold = series.VHold;
  dialog.SampleTime = series.SampleTime;
  dialog.StimInterval = series.StimInterval;
  dialog.NumAveraged = series.NumAveraged;
  dialog.Filter = series.Filter;
  dialog.P4Hold = series.P4Hold;
  dialog.comment = series.GetComment();
  if (dialog.DoModal() != platform::IDOK) return;

  series.SetComment(dialog.comment.substr(0, std::min(dialog.comment.size(), kStoredCommentLength)));
  series.VHold = dialog.VHold;
  series.SampleTime = dialog.SampleTime;
  series.StimInterval = dialog.StimInterval;
  series.NumAveraged = dialog.NumAveraged;
  series.Filter = dialog.Filter;
  series.P4Hold = dialog.P4Hold;
  recording.SetSeriesScale(s, dialog.Gain, channel);
  // Segments held at the holding potential follow it.
  for (StimSegment& segment : series.segments)
    if (segment.voltageSource > 1) segment.V = dialog.VHold;
  SetModifiedFlag();
}
