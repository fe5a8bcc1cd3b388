// The analysis pane on paper: its current page, laid out on the paper.
#include <algorithm>
#include <string>

#include "core/settings/VudSettings.h"
#include "platform/FrameSupport.h"
#include "platform/Printer.h"
#include "shell/view/VudView.h"

using platform::Canvas;
using platform::Rect;

namespace {

// One line of a result field at (x, y), its tab-separated cells on tab
// stops eight average characters apart, as an edit field shows them.
void PrintTabbedLine(Canvas& printer, int x, int y, const std::string& line) {
  const int stop = std::max(8 * printer.GetAverageCharWidth(), 1);
  int at = x;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    const std::string cell = line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
    if (!cell.empty()) printer.TextOut(at, y, cell);
    if (tab == std::string::npos) return;
    at += printer.GetTextExtent(cell).cx;
    at = x + ((at - x) / stop + 1) * stop;
    start = tab + 1;
  }
}

}  // namespace

bool CVudView::OnPreparePrinting(platform::PrintJob& job) {
  job.pageCount = 1;
  return true;
}

// The page as the pane draws it, on a pane of the paper's size; the
// window on the screen and its controls stay as they are.
void CVudView::OnPrint(Canvas& printer, int) {
  const platform::Size paper = printer.GetSize();
  const PageScope scope(*this, paper);
  PrepareFonts(printer);
  const int page = Live().ViewType;
  SetSeriesRecordPointers();
  DrawPageFromScratch(page, printer);
  PrintResultFields(page, {0, 0, paper.cx, paper.cy}, printer);
}

void CVudView::PrintResultFields(int page, const Rect& area, Canvas& printer) {
  // The results table and the numbers are edit fields on the screen; a
  // page without them would be blank on paper.
  const platform::EditControl* field = nullptr;
  Rect r = area;
  if (ShowsFitText(page)) {
    field = FitText();
    r = FitTextRect(area, page);
  } else if (page == kResultsTable) {
    field = ResultsEdit();
  } else if (page == kNumbers) {
    field = NumbersEdit();
  }
  if (!field) return;
  printer.SelectFont(editFont);
  printer.SetTextColor(platform::RGB(0, 0, 0));
  printer.SetBkMode(platform::BackgroundMode::Transparent);
  printer.SetTextAlign(platform::TA_LEFT | platform::TA_TOP);
  // As the field clips its text on the screen.
  printer.IntersectClipRect(r);
  const int lineHeight = std::max(printer.GetTextHeight(), 1);
  const int bottom = std::min(r.bottom, area.bottom);
  int y = r.top + 2;
  for (const std::string& line : platform::SplitLines(field->GetText())) {
    if (y + lineHeight > bottom) break;
    PrintTabbedLine(printer, r.left + 2, y, line);
    y += lineHeight;
  }
}
