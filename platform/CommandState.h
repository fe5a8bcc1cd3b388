// Whether a command is running, and work that must wait until none runs.
//
// A command runs from the moment a menu item, key or button starts it until
// it returns. A long computation inside one (a fit, a noise analysis) also
// lets the window system's events in while it polls STOP and the keys, so
// that the windows repaint; from there a click or a timer could otherwise
// close the recording the computation works on, or start a second command.
// So while a computation is busy, only STOP, the polled keys and repainting
// reach the program; closing a window and freeing closed recordings wait.
//
//   platform::CommandScope command;    // around every handler call
//   platform::BusyScope busy;          // around a long computation or a poll
//   if (platform::Busy()) ...          // refuse, or defer with AfterCommands
#pragma once

#include <functional>

namespace platform {

class CommandScope {
 public:
  CommandScope();
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;
};

// A busy computation is also a running command.
class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CommandScope command_;
};

// Some command is on the stack (also inside a dialog or box it shows).
bool CommandRunning();
// A long computation is running: user input other than STOP and the
// polled keys is held back.
bool Busy();

// Runs `work` now when no command runs; otherwise from the event loop once
// the last running command has returned, in the order given.
void AfterCommands(std::function<void()> work);

}  // namespace platform
