#include "platform/qt/QtPrinting.h"

#include <QPrinterInfo>
#include <algorithm>

namespace platform {

QtPrinterCanvas::QtPrinterCanvas(QPrinter& printer, Size extent)
    : QtCanvas(&printer), printer_(printer), extent_{std::max(extent.cx, 1), std::max(extent.cy, 1)} {
  if (IsOpen()) Scale();
}

void QtPrinterCanvas::Scale() {
  const QRectF paper = printer_.pageLayout().paintRectPixels(printer_.resolution());
  const double scale = std::min(paper.width() / extent_.cx, paper.height() / extent_.cy);
  QPainter& painter = Painter();
  painter.resetTransform();
  painter.translate((paper.width() - scale * extent_.cx) / 2, 0);
  painter.scale(scale, scale);
  // The pane's picture is clipped to its pane on the screen; the same here.
  painter.setClipRect(QRect(0, 0, extent_.cx, extent_.cy));
}

bool QtPrinterCanvas::NewPage() {
  if (!printer_.newPage()) return false;
  Scale();
  return true;
}

bool QtPrinterCanvas::Finish() { return Painter().end() && printer_.printerState() != QPrinter::Error; }

bool PrintPages(QPrinter& printer, const PrintJob& job) {
  QtPrinterCanvas canvas(printer, job.extent);
  if (!canvas.IsOpen()) return false;
  for (int i = 0; i < job.pageCount; ++i) {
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
