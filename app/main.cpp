// vud: the Qt application hosting the workbench. The first argument names a
// recording to open; "vud --print FILE" prints it and ends.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "shell/frame/App.h"

int main(int argc, char* argv[]) {
  platform::KeepFreedMemory();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vud"));
  // The main frame's window ends the program when it closes; the hidden
  // model window must not keep it running, nor may closing it end it.
  QApplication::setQuitOnLastWindowClosed(false);

  platform::QtBackend backend;
  platform::ScopedBackend installed(backend);
  platform::SetProfileFile(platform::DefaultProfilePath());

  // Qt has taken its own options out of the arguments; paths stay in the
  // file system's encoding.
  std::vector<std::string> arguments;
  const QStringList given = QCoreApplication::arguments();
  for (qsizetype i = 1; i < given.size(); ++i) arguments.push_back(QFile::encodeName(given[i]).toStdString());

  // "vud --print FILE" runs without anyone at the screen: nothing may wait
  // for a click.
  if (!arguments.empty() && (arguments[0] == "--print" || arguments[0] == "-p")) backend.SetUnattended(true);

  CVudApp::Hooks hooks;
  hooks.mainWindowCreated = [&backend](platform::MdiFrame& frame) {
    if (auto* qtFrame = dynamic_cast<platform::QtMdiFrame*>(&frame)) backend.SetMainWindow(qtFrame->MainWidget());
  };
  hooks.quit = [] { QCoreApplication::quit(); };
  CVudApp vud(hooks);

  // Lets a test start the program without a display and see it end cleanly.
  if (const QByteArray quitAfter = qgetenv("VUD_QUIT_AFTER_MS"); !quitAfter.isEmpty()) {
    bool valid = false;
    const int milliseconds = quitAfter.toInt(&valid);
    if (valid && milliseconds >= 0) QTimer::singleShot(milliseconds, &app, &QCoreApplication::quit);
  }

  // The start-up runs inside the event loop, so that a message box it shows
  // (a recording that cannot be read) is an ordinary modal box.
  int result = 0;
  QTimer::singleShot(0, &app, [&] {
    if (!vud.InitInstance(arguments)) {
      result = 1;
      QCoreApplication::quit();
    }
  });
  const int loop = QApplication::exec();
  return result != 0 ? result : loop;
}
