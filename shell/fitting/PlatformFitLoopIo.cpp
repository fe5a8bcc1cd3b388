/*
 * Fills the fit loop's callbacks with platform calls, once in a plain form and once with a shared
 * FitStopCheck behind the keys, STOP and the stop hint. In the second form key polls and stop
 * questions both read the keyboard, so the check carries a key from one to the other.
 */
#include "shell/fitting/PlatformFitLoopIo.h"

#include <utility>

#include "core/settings/VudSettings.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/System.h"
#include "shell/frame/MainFrame.h"

namespace {

void AddPrompts(FitLoopIo& io) {
  io.showText = [](int x, int y, const std::string& text) { platform::Current().ShowMainWindowText(x, y, text); };
  io.askDouble = [](double& value, const std::string& prompt) { return InputQuery().AskDouble(value, prompt); };
  io.askInt = [](int& value, const std::string& prompt) { return InputQuery().AskInt(value, prompt); };
}

}  // namespace

FitLoopIo PlatformFitLoopIo(VudSettings& settings) {
  FitLoopIo io;
  io.settings = &settings;
  // The pollKey lambda keeps this pointer, so the settings must outlive the returned FitLoopIo.
  VudSettings* s = &settings;
  io.pollKey = [s] {
    if (!s->AllowKeyboardInput) return 0;
    platform::Current().ProcessEvents();
    return PollKey();
  };
  io.flushKeys = [] { FlushKeys(100); };
  io.stopPressed = [] { return platform::PollStop(); };
  AddPrompts(io);
  return io;
}

FitStopCheck::FitStopCheck(const VudSettings& settings)
    : settings_(settings), lastPass_(platform::Current().NowMilliseconds()) {}

void FitStopCheck::PassEvents() {
  platform::Backend& ui = platform::Current();
  const double now = ui.NowMilliseconds();
  if (now - lastPass_ < kFitEventPassMs) return;
  // Set before the events run, so that a question asked while they are handled finds a fresh
  // interval and returns at once.
  lastPass_ = now;
  ui.ProcessEvents();
}

int FitStopCheck::PollKey() {
  PassEvents();
  if (!settings_.AllowKeyboardInput) return 0;
  // The exchange empties the slot, so a held key is delivered once and Stopped may read the
  // keyboard again.
  const int key = heldKey_ != 0 ? std::exchange(heldKey_, 0) : ::PollKey();
  if (key == 's') stopped_ = true;
  return key;
}

bool FitStopCheck::Stopped() {
  PassEvents();
  // There is one slot: reading on while it is full would overwrite a key that PollKey has not
  // delivered yet.
  if (settings_.AllowKeyboardInput && heldKey_ == 0) {
    const int key = ::PollKey();
    if (key == 's') stopped_ = true;
    else heldKey_ = key;
  }
  stopped_ = stopped_ || StopButton();
  return stopped_;
}

bool FitStopCheck::StopButton() const {
  const CMainFrame* frame = TheMainFrame();
  if (frame && !frame->StopWindowShown()) return false;
  return platform::StopFlag().load() != 0;
}

std::string FitStopCheck::Hint() const {
  const CMainFrame* frame = TheMainFrame();
  return FitStopHint(frame && frame->StopWindowShown(), settings_.AllowKeyboardInput != 0);
}

FitLoopIo LiveFitLoopIo(VudSettings& settings, std::shared_ptr<FitStopCheck> check) {
  // The lambdas share ownership, so they see one stop state and one held key, and the check lives
  // as long as they do.
  if (!check) check = std::make_shared<FitStopCheck>(settings);
  FitLoopIo io;
  io.settings = &settings;
  io.pollKey = [check] { return check->PollKey(); };
  io.flushKeys = [] { FlushKeys(100); };
  io.stopPressed = [check] { return check->Stopped(); };
  io.stopCheck = [check] { return check->Stopped(); };
  io.stopHint = [check] { return check->Hint(); };
  AddPrompts(io);
  return io;
}
