// vud: the Qt application hosting the workbench.
#include <QApplication>
#include <QTimer>

#include "platform/Backend.h"
#include "platform/Profile.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/QtBackend.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vud"));

  platform::QtBackend backend;
  platform::ScopedBackend installed(backend);
  platform::SetProfileFile(platform::DefaultProfilePath());

  platform::MainWindow window;
  backend.SetMainWindow(&window);
  window.show();

  // An optional file to open: app.arguments().value(1), once documents can be opened.

  // Lets a test start the program without a display and see it end cleanly.
  if (const QByteArray quitAfter = qgetenv("VUD_QUIT_AFTER_MS"); !quitAfter.isEmpty()) {
    bool valid = false;
    const int milliseconds = quitAfter.toInt(&valid);
    if (valid && milliseconds >= 0) QTimer::singleShot(milliseconds, &app, &QCoreApplication::quit);
  }
  return app.exec();
}
