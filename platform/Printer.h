// Printing: a job of pages that the program draws on a printer canvas, sent
// to a printer through the print dialog, straight to the default printer, or
// shown in a print preview. A page canvas covers the printable area of the
// paper, inside its margins, in page units of 1/96 inch: its GetSize() is
// that area, a line 96 units long is an inch on paper, and a font of height
// 14 prints at 10.5 points. The backend renders in these units at the
// printer's own resolution, so that a page lays itself out on the paper
// whatever the size of the window it shows on the screen.
#pragma once

#include <functional>
#include <string>

#include "platform/Canvas.h"

namespace platform {

inline constexpr int kPageUnitsPerInch = 96;

enum class PrintMode {
  Dialog,   // the print dialog first; the user chooses printer, copies, or a PDF file
  Direct,   // the default printer, without a dialog
  Preview,  // the pages on the screen, from where the user may print them
};

struct PrintJob {
  // The document's name: the job's name in the printer queue and the
  // preview window's caption.
  std::string title;
  int pageCount = 1;
  // Draws page `index` (0-based); called once per page, and again when a
  // preview redraws.
  std::function<void(Canvas& page, int index)> drawPage;
  // Not empty: the pages go into this PDF file instead of a printer, with
  // no dialog (what is left when no printer is installed).
  std::string pdfFile;
};

enum class PrintResult {
  Printed,    // the pages went to the printer or file, or the preview was shown
  Cancelled,  // the user cancelled the dialog
  NoPrinter,  // a direct print found no printer
  Failed,     // the printer or the file could not be opened
};

}  // namespace platform
