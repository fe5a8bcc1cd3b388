// Printing: a job of pages that the program draws on a printer canvas, sent
// to a printer through the print dialog, straight to the default printer, or
// shown in a print preview. A page is drawn in the job's own coordinates
// (its extent, typically the size of the pane being printed); the backend
// scales that extent uniformly onto the printable area of the paper, so a
// pane prints as it looks, at the printer's resolution.
#pragma once

#include <functional>
#include <string>

#include "platform/Canvas.h"

namespace platform {

enum class PrintMode {
  Dialog,   // the print dialog first; the user chooses printer, copies, or a PDF file
  Direct,   // the default printer, without a dialog
  Preview,  // the pages on the screen, from where the user may print them
};

struct PrintJob {
  // The document's name: the job's name in the printer queue and the
  // preview window's caption.
  std::string title;
  // Width and height of a page in the drawing's coordinates (both > 0).
  Size extent{1, 1};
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
