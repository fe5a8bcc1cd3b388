// The program's main window, titled "Vud". The multiple-document frame
// (QtMdiFrame) fills it with the document area, the menu bar, the toolbar
// and the status bar.
#pragma once

#include <QMainWindow>

namespace platform {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace platform
