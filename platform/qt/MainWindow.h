// The program's main window. For now an empty frame titled "Vud"; the menu
// bar built from the command table, the toolbar and the document area with
// its panes are added here as the shell arrives.
#pragma once

#include <QMainWindow>

namespace platform {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace platform
