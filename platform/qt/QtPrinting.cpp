/*
 * Prints a job through one canvas whose painter stays active from construction until Finish ends
 * it. PrintPages checks that the painter opened, draws the pages in order and gives up at the
 * first page break that fails. Scale runs once per page, so each page starts with the same units
 * and clip.
 */
#include "platform/qt/QtPrinting.h"

#include <QPrinterInfo>
#include <algorithm>

namespace platform {

QtPrinterCanvas::QtPrinterCanvas(QPrinter& printer) : QtCanvas(&printer), printer_(printer) {
  if (IsOpen()) Scale();
}

void QtPrinterCanvas::Scale() {
  // The painter's origin is the top left corner of the printable area.
  const QRectF printable = printer_.pageLayout().paintRectPixels(printer_.resolution());
  // At a resolution six times kPageUnitsPerInch the scale is 6, so a printable width of 4800
  // pixels becomes 800 page units.
  const double scale = static_cast<double>(printer_.resolution()) / kPageUnitsPerInch;
  page_ = {std::max(1, static_cast<int>(printable.width() / scale)),
           std::max(1, static_cast<int>(printable.height() / scale))};
  QPainter& painter = Painter();
  // Without the reset, the scale of the previous page would be multiplied in again.
  painter.resetTransform();
  painter.scale(scale, scale);
  // Nothing goes beyond the margins.
  painter.setClipRect(QRect(0, 0, page_.cx, page_.cy));
  FitTextTo(page_.cx);
}

bool QtPrinterCanvas::NewPage() {
  if (!printer_.newPage()) return false;
  Scale();
  return true;
}

bool QtPrinterCanvas::Finish() { return Painter().end() && printer_.printerState() != QPrinter::Error; }

bool PrintPages(QPrinter& printer, const PrintJob& job) {
  QtPrinterCanvas canvas(printer);
  if (!canvas.IsOpen()) return false;
  for (int i = 0; i < job.pageCount; ++i) {
    // The first page is already open, so three pages need two breaks and no blank page follows the
    // last.
    if (i > 0 && !canvas.NewPage()) return false;
    if (job.drawPage) job.drawPage(canvas, i);
  }
  return canvas.Finish();
}

bool PrinterInstalled() { return !QPrinterInfo::availablePrinterNames().isEmpty(); }

std::string DirectPrinterName() {
  QString name = QPrinterInfo::defaultPrinterName();
  if (name.isEmpty()) {
    const QStringList names = QPrinterInfo::availablePrinterNames();
    if (!names.isEmpty()) name = names.constFirst();
  }
  return name.toStdString();
}

}  // namespace platform
