// The program's view of the desktop it runs on. Everything the analyses need
// of the windowing system (message boxes, prompts, modal dialogs, popup menus,
// file dialogs, clipboard, key state, wait cursor, event processing, timers)
// goes through one Backend object. The application installs the Qt backend,
// tests install the scripted one, and command-line tools run on the default
// console behaviour of this base class.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform {

class Dialog;
class WindowFactory;
struct Menu;
struct FileDialogRequest;
struct PrintJob;
enum class PrintMode;
enum class PrintResult;

// Message box button sets and icons, with the Windows numbering the program's
// callers compare against.
enum class Buttons { OK, OKCancel, YesNo, YesNoCancel };
enum class Icon { None, Information, Warning, Error, Question };

enum DialogResult : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDYES = 6,
  IDNO = 7,
};

// Virtual-key codes as the program polls them (Windows numbering: letters are
// their upper-case character, F1 is 112).
enum Key : int {
  VK_BACK = 8,
  VK_TAB = 9,
  VK_RETURN = 13,
  VK_SHIFT = 16,
  VK_CONTROL = 17,
  VK_MENU = 18,
  VK_ESCAPE = 27,
  VK_SPACE = 32,
  VK_PRIOR = 33,
  VK_NEXT = 34,
  VK_END = 35,
  VK_HOME = 36,
  VK_LEFT = 37,
  VK_UP = 38,
  VK_RIGHT = 39,
  VK_DOWN = 40,
  VK_INSERT = 45,
  VK_DELETE = 46,
  VK_ADD = 107,
  VK_SUBTRACT = 109,
  VK_F1 = 112,
  VK_F2 = 113,
  VK_F3 = 114,
  VK_F4 = 115,
  VK_F5 = 116,
  VK_F6 = 117,
  VK_F7 = 118,
  VK_F8 = 119,
  VK_F9 = 120,
  VK_F10 = 121,
  VK_F11 = 122,
  VK_F12 = 123,
};

// The virtual-key code of a character key (what the keyboard layout maps it to).
int KeyCodeOfChar(char c);

class Backend {
 public:
  virtual ~Backend() = default;

  // Modal message box; returns IDOK, IDCANCEL, IDYES or IDNO. `owned` tells
  // whether the box belongs to the main window or floats without owner.
  virtual int MessageBox(const std::string& text, const std::string& caption, Buttons buttons,
                         Icon icon, bool owned);

  // Runs a dialog modally: OnInitDialog, user interaction, until EndDialog.
  // Returns the value given to EndDialog.
  virtual int RunModal(Dialog& dialog);

  // Shows a popup menu at screen point (x, y); returns the chosen command id
  // or 0 when the menu was dismissed.
  virtual int TrackPopupMenu(const Menu& menu, int x, int y);

  // File open/save dialog. Empty optional when the user cancelled. A save
  // dialog with overwritePrompt asks before returning an existing file.
  virtual std::optional<std::string> FileDialog(const FileDialogRequest& request);

  // Printing (Printer.h): whether a printer is installed; the job printed
  // as `mode` asks; the printer and paper chosen for the jobs to come
  // (false when the user cancelled). Without a desktop there is no printer.
  virtual bool HasPrinter() { return false; }
  virtual PrintResult Print(const PrintJob& job, PrintMode mode);
  virtual bool PrintSetup() { return false; }

  virtual void SetClipboardText(const std::string& text);
  // nullopt when the clipboard holds no text.
  virtual std::optional<std::string> GetClipboardText();

  // True when the key is down now or was pressed since the last query of
  // that key (the query clears the "pressed since" state).
  virtual bool QueryKey(int virtualKey);
  // Forgets every press made before now, and every key taken as down whose
  // release the backend may have missed (one that went to a window that
  // closed under it); a key it knows to be held stays down.
  virtual void ForgetKeys() {}

  // Keeps the user interface alive inside long computations.
  virtual void ProcessEvents() {}

  // The STOP window of long computations.
  virtual void ShowStopWindow(const std::string& title) {}
  virtual void HideStopWindow() {}

  // A short text drawn over the main window's client area at (x, y), as a
  // long fit shows its progress there; blanks erase what was drawn before.
  virtual void ShowMainWindowText(int x, int y, const std::string& text) {}

  virtual void BeginWaitCursor() {}
  virtual void EndWaitCursor() {}

  // One-shot or repeating timers; returns an id for StopTimer.
  virtual int StartTimer(int milliseconds, std::function<void()> callback);
  virtual void StopTimer(int id) {}

  // Milliseconds of a monotonic clock.
  virtual double NowMilliseconds();

  // Windows, controls and frames (Window.h, Controls.h, Frames.h). The
  // console behaviour has none: it throws std::logic_error, since a tool
  // that reaches for a window is a programming error, not a user's one.
  virtual WindowFactory& Windows();
};

// The installed backend; the console behaviour of the base class when none is.
Backend& Current();
// Installs a backend (not owned); nullptr restores the console behaviour.
void Install(Backend* backend);

// Installs a backend for the lifetime of the object.
class ScopedBackend {
 public:
  explicit ScopedBackend(Backend& backend);
  ~ScopedBackend();
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  Backend* previous_;
};

}  // namespace platform
