// The test backend of the platform layer. Tests queue the user's answers
// (message boxes, dialogs, menus, file names, key presses, a STOP press) and
// read back everything the program showed. A question nobody scripted gets
// its default answer (OK, Yes, the dialog confirmed as it stands, no menu
// choice, no file) and is counted, so a test can insist that none occurred.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Backend.h"
#include "platform/Dialog.h"
#include "platform/FileDialog.h"
#include "platform/Menu.h"
#include "platform/Printer.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedWindows.h"

namespace platform {

struct ShownMessage {
  std::string text;
  std::string caption;
  Buttons buttons = Buttons::OK;
  Icon icon = Icon::None;
  bool owned = false;
  int answer = IDOK;
  // The STOP window was up when the box came.
  bool overStopWindow = false;
};

struct ShownText {
  int x = 0;
  int y = 0;
  std::string text;
};

struct ShownDialog {
  int resourceId = 0;
  std::string caption;
  int result = IDCANCEL;
  // Control texts and checks when the dialog ended.
  std::map<int, ControlState> finalStates;
};

// A print job as the program sent it, with the pages it drew.
struct PrintedJob {
  std::string title;
  PrintMode mode = PrintMode::Dialog;
  std::string pdfFile;
  PrintResult result = PrintResult::Printed;
  std::vector<RecordingCanvas> pages;
};

// One step of a scripted dialog session.
struct DialogAction {
  enum class Kind { SetText, SetCheck, Click } kind = Kind::Click;
  int id = 0;
  std::string text;
  bool checked = false;

  static DialogAction Text(int id, std::string text) { return {Kind::SetText, id, std::move(text), false}; }
  static DialogAction Check(int id, bool checked) { return {Kind::SetCheck, id, "", checked}; }
  static DialogAction Press(int id) { return {Kind::Click, id, "", false}; }
};

class ScriptedBackend : public Backend {
 public:
  // Out of line: nearly every test makes one, and its queues and tables
  // would otherwise be built and torn down by code compiled in each test file.
  ScriptedBackend();
  ~ScriptedBackend() override;

  // --- answers ---
  void AnswerMessage(int answer) { messageAnswers_.push_back(answer); }
  // Actions run in order after OnInitDialog; a dialog still open when they
  // run out is cancelled.
  void AnswerDialog(std::vector<DialogAction> actions);
  // Confirms the next dialog with the given control texts.
  void AnswerDialogOk(std::vector<DialogAction> edits = {});
  void AnswerDialogCancel() { AnswerDialog({DialogAction::Press(IDCANCEL)}); }
  // A free-form session on the dialog object.
  void AnswerDialogWith(std::function<void(Dialog&)> session) { dialogSessions_.push_back(std::move(session)); }
  void AnswerMenu(int commandId) { menuAnswers_.push_back(commandId); }
  void AnswerFile(std::optional<std::string> path) { fileAnswers_.push_back(std::move(path)); }
  // The next print dialog (or print setup) is confirmed or cancelled.
  void AnswerPrintDialog(bool ok) { printAnswers_.push_back(ok); }
  // Whether a printer is installed (it is, unless a test says otherwise).
  void SetPrinterInstalled(bool installed) { printerInstalled_ = installed; }
  // The printable area of the scripted paper in page units (Printer.h):
  // A4 inside margins of 10 mm.
  static constexpr Size kPageSize{718, 1047};
  // The key counts as pressed since the last query (once).
  void PressKey(int virtualKey) { pressed_.insert(virtualKey); }
  void HoldKey(int virtualKey, bool down);
  // STOP is pressed when the n-th poll (ProcessEvents) happens, counted from now.
  void PressStopAtPoll(int n);

  // --- what the program showed ---
  const std::vector<ShownMessage>& Messages() const { return messages_; }
  const std::vector<ShownDialog>& Dialogs() const { return dialogs_; }
  const std::vector<Menu>& Menus() const { return menus_; }
  const std::vector<FileDialogRequest>& FileRequests() const { return fileRequests_; }
  const std::vector<PrintedJob>& PrintJobs() const { return printJobs_; }
  int PrintSetups() const { return printSetups_; }
  int UnscriptedCount() const { return unscripted_; }
  int StopWindowShows() const { return stopShows_; }
  bool StopWindowVisible() const { return stopVisible_; }
  int Polls() const { return polls_; }
  int WaitCursorDepth() const { return waitCursor_; }
  // Every text drawn over the main window, in order.
  const std::vector<ShownText>& MainWindowTexts() const { return mainWindowTexts_; }
  // All message texts, for a quick look in a failing test.
  std::string MessageLog() const;
  void ClearRecords();

  // Fires a started timer once (the test decides when time passes).
  bool FireTimer(int id);
  std::vector<int> ActiveTimers() const;

  // --- Backend ---
  int MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
                 bool owned) override;
  int RunModal(Dialog& dialog) override;
  int TrackPopupMenu(const Menu& menu, int x, int y) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;
  bool HasPrinter() override { return printerInstalled_; }
  PrintResult Print(const PrintJob& job, PrintMode mode) override;
  bool PrintSetup() override;
  void SetClipboardText(const std::string& text) override;
  std::optional<std::string> GetClipboardText() override;
  bool QueryKey(int virtualKey) override;
  // The script knows which keys it holds down: they stay down.
  void ForgetKeys() override { pressed_.clear(); }
  void ProcessEvents() override;
  void ShowStopWindow(const std::string& title) override;
  void HideStopWindow() override;
  void ShowMainWindowText(int x, int y, const std::string& text) override {
    mainWindowTexts_.push_back({x, y, text});
  }
  void BeginWaitCursor() override { ++waitCursor_; }
  void EndWaitCursor() override { --waitCursor_; }
  int StartTimer(int milliseconds, std::function<void()> callback) override;
  void StopTimer(int id) override;
  // A virtual clock: every reading advances it by 10 ms, so waits end at once.
  double NowMilliseconds() override;
  WindowFactory& Windows() override { return screen_; }

  // The in-memory windows and controls, for tests to read and drive.
  ScriptedWindows& Screen() { return screen_; }

 private:
  // The scripted answer of a print dialog; OK when none was scripted.
  bool NextPrintAnswer();

  std::deque<int> messageAnswers_;
  std::deque<std::function<void(Dialog&)>> dialogSessions_;
  std::deque<int> menuAnswers_;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::deque<bool> printAnswers_;
  bool printerInstalled_ = true;
  std::set<int> pressed_;
  std::set<int> held_;
  int stopAtPoll_ = -1;
  int polls_ = 0;

  std::vector<ShownMessage> messages_;
  std::vector<ShownDialog> dialogs_;
  std::vector<Menu> menus_;
  std::vector<FileDialogRequest> fileRequests_;
  std::vector<PrintedJob> printJobs_;
  int printSetups_ = 0;
  std::vector<ShownText> mainWindowTexts_;
  int unscripted_ = 0;
  int stopShows_ = 0;
  bool stopVisible_ = false;
  int waitCursor_ = 0;
  std::optional<std::string> clipboard_;
  std::map<int, std::function<void()>> timers_;
  int nextTimer_ = 1;
  double clock_ = 0;
  ScriptedWindows screen_;
};

}  // namespace platform
