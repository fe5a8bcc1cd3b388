// Printing on Qt Print Support: the printer canvas, which draws a job's
// pages on a QPrinter in page units (Printer.h), and the printer the
// program keeps between jobs (Print Setup changes it).
#pragma once

#include <QPrinter>
#include <memory>
#include <string>

#include "platform/Printer.h"
#include "platform/qt/QtCanvas.h"

namespace platform {

// A canvas on the pages of a printer: the printable area in page units,
// drawn at the printer's resolution. A line of text too long for the
// printable width is drawn narrower, so that it ends at the margin.
class QtPrinterCanvas : public QtCanvas {
 public:
  explicit QtPrinterCanvas(QPrinter& printer);

  // False when the printer (or the PDF file) could not be opened.
  bool IsOpen() { return Painter().isActive(); }
  Size GetSize() const override { return page_; }
  // Ends the page and starts the next, in the same scaling.
  bool NewPage();
  // Sends what was drawn; false when the printer reported a failure.
  bool Finish();

 private:
  void Scale();

  QPrinter& printer_;
  Size page_;
};

// Draws every page of the job on the printer. False when it could not be
// opened or failed.
bool PrintPages(QPrinter& printer, const PrintJob& job);

// Whether a printer is installed, and the one a direct print goes to: the
// default printer, else the first one; empty without printers.
bool PrinterInstalled();
std::string DirectPrinterName();

}  // namespace platform
