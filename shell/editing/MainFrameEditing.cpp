// The main frame's series combinations: the engines fill the trace
// clipboard, the frame shows what they have to say.
#include "editing/SeriesCombination.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"

void CMainFrame::AverageOfSeries(int first, int last, Recording& source) {
  Sorry(::AverageOfSeries(traceClipboard, first, last, source, ClipboardContext()).message);
}

void CMainFrame::MergeForNoise(int first, int last, int groupSize, Recording& source) {
  const CombinationResult result = ::MergeForNoise(traceClipboard, first, last, groupSize, source, ClipboardContext());
  Sorry(result.message);
  // A refused merge leaves the clipboard and the reminder as they were.
  if (!result.filled) return;
  traceClipboard.pasteReminder = 1;
  RedrawActiveChild();
}

void CMainFrame::MergeSeveralSeries(int first, int last, Recording& source) {
  Sorry(::MergeSeveralSeries(traceClipboard, first, last, source, ClipboardContext()));
}

void CMainFrame::ExtractSameNameSeries(const std::string& name, Recording& source) {
  Sorry(::ExtractSameNameSeries(traceClipboard, name, source, ClipboardContext()).message);
}
