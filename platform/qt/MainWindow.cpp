/*
 * Names, titles and sizes the empty main window; the size is only initial.
 */
#include "platform/qt/MainWindow.h"

namespace platform {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Vud"));
  resize(1024, 720);
}

}  // namespace platform
