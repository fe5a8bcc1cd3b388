// The analysis pane on paper: its current page, as on the screen.
#include <algorithm>
#include <string>

#include "platform/FrameSupport.h"
#include "platform/Printer.h"
#include "shell/VudView.h"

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
  const Rect c = GetClientRect();
  job.extent = {std::max(c.Width(), 1), std::max(c.Height(), 1)};
  job.pageCount = 1;
  return true;
}

void CVudView::OnPrint(Canvas& printer, int) {
  OnDraw(printer);
  PrintResultFields(printer);
}

void CVudView::PrintResultFields(Canvas& printer) {
  // The results table and the numbers are edit fields on the screen; a
  // page without them would be blank on paper.
  const Rect client = GetClientRect();
  printer.SelectFont(editFont);
  printer.SetTextColor(platform::RGB(0, 0, 0));
  printer.SetBkMode(platform::BackgroundMode::Transparent);
  printer.SetTextAlign(platform::TA_LEFT | platform::TA_TOP);
  const int lineHeight = std::max(printer.GetTextHeight(), 1);
  for (const platform::EditControl* field : {FitText(), ResultsEdit(), NumbersEdit()}) {
    if (!field || !field->IsVisible()) continue;
    const Rect r = field->GetRect();
    const int bottom = std::min(r.bottom, client.bottom);
    int y = r.top + 2;
    for (const std::string& line : platform::SplitLines(field->GetText())) {
      if (y + lineHeight > bottom) break;
      PrintTabbedLine(printer, r.left + 2, y, line);
      y += lineHeight;
    }
  }
}
