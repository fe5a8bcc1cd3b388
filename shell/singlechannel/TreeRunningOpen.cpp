// "RunningAveragePopen": copies of the selected entry or series whose
// samples become the running open probability, for pasting.
#include <algorithm>
#include <cmath>

#include "core/util/NumberText.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/MainFrame.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "singlechannel/RunningOpenProbability.h"

namespace {

// The four answers, each preset to the remembered one; false on Cancel or
// for a value the computation cannot use.
bool AskRunningOpenParams(RunningOpenParams& p) {
  InputQuery query;
  if (query.AskDouble(p.baseline, "Baseline in pA") != platform::IDOK) return false;
  if (query.AskDouble(p.unitCurrent, "single channel current in pA") != platform::IDOK) return false;
  if (query.AskInt(p.channelCount, "number of channels", 1) != platform::IDOK) return false;
  if (query.AskPositive(p.averagingMs, "time to average in ms") != platform::IDOK) return false;
  return std::fabs(p.unitCurrent) >= 1e-12 && p.channelCount >= 1 && p.averagingMs > 0;
}

}  // namespace

void Tree::RunningAveragePopen() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  if (!GetSelection(index, isEntry, isSeries, isRoot) || !(isEntry || isSeries)) return;
  RunningOpenParams p{runningAverageBaseline, runningAverageCurrent, runningAverageChannels, runningAverageTime};
  if (!AskRunningOpenParams(p)) return;
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  const int series = isSeries ? index : rec.FindSeriesOfEntry(index);
  if (series < 0 || series >= rec.GetSeriesCount()) return;
  // A window shorter than one sample cannot average: refused like a time <= 0.
  const int navg = RunningAverageLength(p.averagingMs, rec.GetSeries(series).SampleTime);
  if (navg <= 0) return;
  runningAverageBaseline = p.baseline;
  runningAverageCurrent = p.unitCurrent;
  runningAverageChannels = p.channelCount;
  runningAverageTime = p.averagingMs;

  CMainFrame& mainFrame = GetMainFrame();
  const int channel = mainFrame.live.GetChannel();
  if (isEntry) mainFrame.CopyEntryToClipboard(index, series, rec, false);
  else mainFrame.CopySeriesToClipboard(series, rec, false);
  Recording& copies = mainFrame.traceClipboard.recording;
  if (copies.GetSeriesCount() < 1) return;
  const double pAPerUnit = copies.GetSeriesScale(0, channel) * 1e12;
  MessageBoxText("NAVG = " + std::to_string(navg) + ": samples in the averaging window of " +
                     ShortNumberText(p.averagingMs, 6) + " ms",
                 "NAVG");
  // The copies hold probabilities, no current: a ratio, named so in the
  // tree, drawn as large as the current of all channels open.
  const double units = OpenProbabilityUnits(pAPerUnit, p);
  copies.SetSeriesScale(0, 1.0 / units, channel);
  Series& result = copies.GetSeries(0);
  result.SetUnitText("1");
  result.itemText.useDefault = 0;
  result.itemText.text = "Po, running average over " + ShortNumberText(p.averagingMs, 6) + " ms";
  platform::WaitCursor wait;
  const Series& ser = result;
  // The entries' numbers in the document, for the boxes.
  const int sourceFirst = isEntry ? index : rec.GetSeries(series).firstEntry;
  for (int e = ser.firstEntry; e < ser.firstEntry + ser.entryCount && e < copies.GetEntryCount(); ++e) {
    Entry& entry = copies.GetEntry(e);
    const int t = entry.GetNumPoints(channel);
    const RunningWindow start = RunningWindowAt(0, t, navg);
    // The first sample whose window the trace's end cuts (t where none is).
    const long long shrinks = std::clamp<long long>(t - navg / 2 + 1, 0, t);
    const std::string entryName = "entry " + std::to_string(sourceFirst + e - ser.firstEntry + 1);
    MessageBoxText("NP = " + std::to_string(t) + ": samples of " + entryName, "NP");
    MessageBoxText("N1 = " + std::to_string(std::max(start.last - start.first + 1, 0LL)) +
                       ": samples in the window at the start of " + entryName,
                   "N1");
    MessageBoxText("N2 = " + std::to_string(shrinks) + ": the sample of " + entryName +
                       " from which the window shrinks toward its end",
                   "N2");
    if (!RunningOpenProbability(entry.ChannelSamples(channel), navg, pAPerUnit, p, units)) {
      MessageBoxText("the open probability does not fit in a sample: check the single channel current", "Sorry");
      break;
    }
  }
  mainFrame.traceClipboard.pasteReminder = 1;
}
