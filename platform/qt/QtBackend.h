// The Qt 6 backend of the platform layer: message boxes, dialogs, menus and
// file dialogs as Qt widgets, the clipboard, key polling fed by an
// application-wide key filter, the STOP window, the wait cursor and timers.
// Create it after the QApplication and install it with platform::Install.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "platform/Backend.h"

class QDialog;
class QLabel;
class QMessageBox;
class QPrinter;
class QTimer;

namespace platform {

class KeyFilter;
class QtWindowFactory;

class QtBackend : public Backend {
 public:
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  // The owner of owned message boxes, dialogs, menus and file dialogs.
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  QWidget* MainWindow() const { return mainWindow_; }

  // For tests: message boxes are handed to the responder instead of being
  // run; it may click one of their buttons. A box left unanswered counts as
  // escaped (Cancel, No, or OK).
  using MessageBoxResponder = std::function<void(QMessageBox&)>;
  void SetMessageBoxResponder(MessageBoxResponder responder) { responder_ = std::move(responder); }
  // For tests: the print dialog, the page setup dialog and the print preview
  // are handed to the responder instead of being run; it may set up the
  // printer (a PDF file, say) and accept the dialog. Unanswered counts as
  // cancelled.
  using PrintDialogResponder = std::function<void(QDialog&)>;
  void SetPrintDialogResponder(PrintDialogResponder responder) { printResponder_ = std::move(responder); }

  // A run without anyone at the screen ("vud --print"): every message goes
  // to standard error and every question, dialog, menu and file dialog takes
  // its default answer at once, as on a machine without a desktop.
  void SetUnattended(bool unattended) { unattended_ = unattended; }

  int MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
                 bool owned) override;
  int RunModal(Dialog& dialog) override;
  int TrackPopupMenu(const Menu& menu, int x, int y) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
  bool HasPrinter() override;
  PrintResult Print(const PrintJob& job, PrintMode mode) override;
  bool PrintSetup() override;
  void SetClipboardText(const std::string& text) override;
  std::optional<std::string> GetClipboardText() override;
  bool QueryKey(int virtualKey) override;
  void ForgetKeys() override;
  void ProcessEvents() override;
  void ShowStopWindow(const std::string& title) override;
  void HideStopWindow() override;
  void ShowMainWindowText(int x, int y, const std::string& text) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  int StartTimer(int milliseconds, std::function<void()> callback) override;
  void StopTimer(int id) override;
  WindowFactory& Windows() override;

  // The STOP window while shown, else nullptr (for tests).
  QWidget* StopWindow() const;
  // Says on the main window's status line that input waits for the running
  // command (a click, a menu, a key or a close given while it runs).
  void SayCommandRunning();
  // The text over the main window while shown, else nullptr (for tests).
  QLabel* MainWindowText() const;

 private:
  // The printer of the print dialog and the preview, kept between jobs so
  // that the choices of Print Setup and of the last dialog stay.
  QPrinter& SharedPrinter();
  // Runs a print dialog (or hands it to the responder); true when accepted.
  bool RunPrintDialog(QDialog& dialog);

  QPointer<QWidget> mainWindow_;
  MessageBoxResponder responder_;
  PrintDialogResponder printResponder_;
  bool unattended_ = false;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<KeyFilter> keys_;
  std::unique_ptr<QWidget> stopWindow_;
  QPointer<QLabel> mainWindowText_;
  QPointer<QTimer> mainWindowTextTimer_;
  int waitDepth_ = 0;
  std::map<int, QPointer<QTimer>> timers_;
  int nextTimer_ = 1;
  std::unique_ptr<QtWindowFactory> windows_;
};

// The Windows virtual-key code of a Qt key event's key; 0 for keys the
// program never polls.
int VirtualKeyOf(int qtKey, bool keypad);

}  // namespace platform
