/*
 * Plays the user for the program's questions and keeps a record of what was asked. Answers wait in
 * one queue per kind, and the call that needs one takes it from the front, so a test must queue
 * them in the order in which questions of that kind will come. FileDialog may ask through
 * MessageBox and then draws on the message queue too. Stopping and timers work apart from the
 * queues: ProcessEvents counts polls and raises StopFlag() at the chosen one, and timer callbacks
 * run through FireTimer.
 */
#include "platform/scripted/ScriptedBackend.h"

#include "core/util/BinaryFile.h"
#include "platform/System.h"

namespace platform {

namespace {

int DefaultAnswer(Buttons buttons) {
  return (buttons == Buttons::YesNo || buttons == Buttons::YesNoCancel) ? IDYES : IDOK;
}

}  // namespace

ScriptedBackend::ScriptedBackend() = default;
ScriptedBackend::~ScriptedBackend() = default;

// Packs the steps into one session that RunModal runs later. Ended() is tested before every step,
// so steps after a click that closes the dialog are dropped.
void ScriptedBackend::AnswerDialog(std::vector<DialogAction> actions) {
  dialogSessions_.push_back([actions = std::move(actions)](Dialog& dialog) {
    for (const auto& a : actions) {
      if (dialog.Ended()) return;
      switch (a.kind) {
        case DialogAction::Kind::SetText:
          dialog.SetDlgItemText(a.id, a.text);
          dialog.OnControlChanged(a.id);
          break;
        case DialogAction::Kind::SetCheck: {
          const ControlDesc* desc = dialog.FindControl(a.id);
          dialog.CheckDlgButton(a.id, a.checked);
          // A radio button unchecks the others of its group, as on screen.
          if (a.checked && desc && desc->kind == ControlKind::Radio) {
            const auto& controls = dialog.Controls();
            // The index comes from the distance to the start of the control array. The walk back
            // stops at a groupStart radio or behind a control that is no radio, the walk forward
            // at the next groupStart. With radios at 3 to 6 and groupStart on 3 and 5, checking 6
            // gives first = 5 and unchecks only 5.
            std::size_t at = static_cast<std::size_t>(desc - controls.data());
            std::size_t first = at;
            while (first > 0 && !controls[first].groupStart && controls[first - 1].kind == ControlKind::Radio) --first;
            for (std::size_t i = first; i < controls.size() && controls[i].kind == ControlKind::Radio; ++i) {
              if (i > first && controls[i].groupStart) break;
              if (controls[i].id != a.id) dialog.CheckDlgButton(controls[i].id, false);
            }
          }
          dialog.OnControlChanged(a.id);
          break;
        }
        case DialogAction::Kind::Click:
          dialog.Click(a.id);
          break;
      }
    }
  });
}

void ScriptedBackend::AnswerDialogOk(std::vector<DialogAction> edits) {
  edits.push_back(DialogAction::Press(IDOK));
  AnswerDialog(std::move(edits));
}

void ScriptedBackend::HoldKey(int virtualKey, bool down) {
  if (down) held_.insert(virtualKey);
  else held_.erase(virtualKey);
}

// ProcessEvents counts before it compares: with polls_ at 5 and n = 2 the target is 7, reached at
// the second poll from now.
void ScriptedBackend::PressStopAtPoll(int n) { stopAtPoll_ = polls_ + n; }

std::string ScriptedBackend::MessageLog() const {
  std::string log;
  for (const auto& m : messages_) log += "[" + m.caption + "] " + m.text + "\n";
  return log;
}

// Forgets what was shown but keeps queued answers, the clipboard, timers, the poll count and
// stopShows_.
void ScriptedBackend::ClearRecords() {
  messages_.clear();
  dialogs_.clear();
  menus_.clear();
  fileRequests_.clear();
  printJobs_.clear();
  printSetups_ = 0;
  mainWindowTexts_.clear();
  unscripted_ = 0;
}

// A box with only an OK button neither takes a queued answer nor counts as unscripted, so a notice
// cannot use up the answer meant for a later question.
int ScriptedBackend::MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
                                bool owned) {
  int answer = DefaultAnswer(buttons);
  if (!messageAnswers_.empty() && buttons != Buttons::OK) {
    answer = messageAnswers_.front();
    messageAnswers_.pop_front();
  } else if (buttons != Buttons::OK) {
    ++unscripted_;
  }
  messages_.push_back({text, caption, buttons, icon, owned, answer, stopVisible_});
  return answer;
}

int ScriptedBackend::RunModal(Dialog& dialog) {
  dialog.BeginModal();
  dialog.OnInitDialog();
  if (!dialog.Ended()) {
    if (dialogSessions_.empty()) {
      ++unscripted_;
      dialog.Click(IDOK);
    } else {
      // The session leaves the queue before it runs, so a dialog opened from inside it takes the
      // next session and not this one again.
      auto session = std::move(dialogSessions_.front());
      dialogSessions_.pop_front();
      session(dialog);
    }
    // Still open after the script: the user closed it.
    if (!dialog.Ended()) dialog.Click(IDCANCEL);
    // A dialog may stay open after the Cancel click; EndDialog then ends it directly.
    if (!dialog.Ended()) dialog.EndDialog(IDCANCEL);
  }
  ShownDialog shown;
  shown.resourceId = dialog.ResourceId();
  shown.caption = dialog.Caption();
  shown.result = dialog.Result();
  for (const auto& c : dialog.Controls())
    if (c.id != 0) shown.finalStates[c.id] = dialog.State(c.id);
  dialogs_.push_back(std::move(shown));
  return dialog.Result();
}

int ScriptedBackend::TrackPopupMenu(const Menu& menu, int, int) {
  menus_.push_back(menu);
  if (menuAnswers_.empty()) {
    ++unscripted_;
    return 0;
  }
  int id = menuAnswers_.front();
  menuAnswers_.pop_front();
  // A disabled item cannot be chosen.
  if (id != 0) {
    const MenuItem* item = menu.Find(id);
    // The queued answer is used up all the same, and the program sees 0, as with no choice made.
    if (!item || !item->enabled) return 0;
  }
  return id;
}

std::optional<std::string> ScriptedBackend::FileDialog(const FileDialogRequest& request) {
  fileRequests_.push_back(request);
  if (fileAnswers_.empty()) {
    ++unscripted_;
    return std::nullopt;
  }
  auto answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  if (!answer) return std::nullopt;
  std::string path = ApplyDefaultExtension(*answer, request.defaultExtension);
  if (request.open && request.fileMustExist && !FileExists(path)) return std::nullopt;
  if (!request.open && request.overwritePrompt && FileExists(path)) {
    // This question takes the next queued message answer and is recorded among the messages. With
    // nothing queued, the default IDYES lets the save go on.
    int reply = MessageBox(OverwriteQuestion(path), request.title.empty() ? "Save As" : request.title,
                           Buttons::YesNo, Icon::Warning, true);
    if (reply != IDYES) return std::nullopt;
  }
  return path;
}

bool ScriptedBackend::NextPrintAnswer() {
  if (printAnswers_.empty()) {
    ++unscripted_;
    return true;
  }
  const bool ok = printAnswers_.front();
  printAnswers_.pop_front();
  return ok;
}

// A job with a pdfFile needs neither a printer nor a dialog answer. Without one, Direct depends on
// printerInstalled_ and Dialog on NextPrintAnswer. Jobs that fail are recorded too, with no pages.
PrintResult ScriptedBackend::Print(const PrintJob& job, PrintMode mode) {
  PrintedJob printed{job.title, mode, job.pdfFile, PrintResult::Printed, {}};
  if (job.pdfFile.empty() && mode == PrintMode::Direct && !printerInstalled_) printed.result = PrintResult::NoPrinter;
  else if (job.pdfFile.empty() && mode == PrintMode::Dialog && !NextPrintAnswer()) printed.result = PrintResult::Cancelled;
  if (printed.result == PrintResult::Printed && job.drawPage) {
    for (int i = 0; i < job.pageCount; ++i) {
      printed.pages.emplace_back(kPageSize.cx, kPageSize.cy);
      job.drawPage(printed.pages.back(), i);
    }
  }
  printJobs_.push_back(std::move(printed));
  return printJobs_.back().result;
}

bool ScriptedBackend::PrintSetup() {
  ++printSetups_;
  return NextPrintAnswer();
}

void ScriptedBackend::SetClipboardText(const std::string& text) { clipboard_ = text; }

std::optional<std::string> ScriptedBackend::GetClipboardText() { return clipboard_; }

bool ScriptedBackend::QueryKey(int virtualKey) {
  bool down = held_.count(virtualKey) > 0;
  // Erased in a statement of its own, so the press is used up even while the key is held.
  bool wasPressed = pressed_.erase(virtualKey) > 0;
  return down || wasPressed;
}

void ScriptedBackend::ProcessEvents() {
  ++polls_;
  if (stopAtPoll_ >= 0 && polls_ >= stopAtPoll_) {
    StopFlag() = 1;
    stopAtPoll_ = -1;
  }
}

void ScriptedBackend::ShowStopWindow(const std::string&) {
  ++stopShows_;
  stopVisible_ = true;
}

void ScriptedBackend::HideStopWindow() { stopVisible_ = false; }

int ScriptedBackend::StartTimer(int, std::function<void()> callback) {
  int id = nextTimer_++;
  timers_[id] = std::move(callback);
  return id;
}

void ScriptedBackend::StopTimer(int id) { timers_.erase(id); }

bool ScriptedBackend::FireTimer(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // A copy, because the callback may stop its own timer, which would destroy the stored function
  // while it runs.
  auto callback = it->second;
  callback();
  return true;
}

std::vector<int> ScriptedBackend::ActiveTimers() const {
  std::vector<int> ids;
  for (const auto& [id, cb] : timers_) ids.push_back(id);
  return ids;
}

double ScriptedBackend::NowMilliseconds() {
  clock_ += 10.0;
  return clock_;
}

}  // namespace platform
