// The fit loop's desktop: keys, the STOP button, texts in the main window
// and the prompts of the 'i' key, all through the platform layer; and the
// stop check that keeps the window answering while a long fit runs.
#pragma once

#include <memory>
#include <string>

#include "fitting/FitLoop.h"

class VudSettings;

// Keys through PollKey while settings.AllowKeyboardInput is on (pending
// events are processed first, so that a key typed during the fit arrives),
// STOP through platform::PollStop, texts and prompts through the platform.
FitLoopIo PlatformFitLoopIo(VudSettings& settings);

// How often a running fit lets the window take its events: repaints, the
// STOP window, the keys it polls (ms of the backend's clock).
inline constexpr double kFitEventPassMs = 100.0;

// The stop check of one fit command. Asking it is cheap: it lets the
// window take its events only when kFitEventPassMs have passed since its
// last pass, so a fit asks it between any two pieces of its work, however
// small, and the window repaints and sees STOP and the keys while the fit
// runs, on inputs of any size.
//
// The user stops the fit with STOP (while the STOP window is up, which
// "Show Stop Button" asks for; without a main frame, the stop flag alone)
// or the key s (while "AllowKeyboardInput" is on). A stop, once seen,
// stays: every later question gets true, so that each phase of the fit
// ends in turn and keeps its best point.
class FitStopCheck {
 public:
  explicit FitStopCheck(const VudSettings& settings);

  // Lets the window take its pending events when they are due.
  void PassEvents();
  // PassEvents, then the key pressed (0 when none, and always 0 with the
  // keyboard off); a key that Stopped saw first comes now. An s also
  // counts as a stop from now on.
  int PollKey();
  // PassEvents, then whether the user has stopped the fit (STOP or s). A
  // key other than s that comes now is held for PollKey.
  bool Stopped();
  // Whether a stop was seen, without asking again.
  bool StopSeen() const { return stopped_; }
  // What the fit's progress text says of how to stop it (FitStopHint):
  // s while the keyboard is on, STOP while its window is up.
  std::string Hint() const;

 private:
  bool StopButton() const;

  const VudSettings& settings_;
  double lastPass_ = 0.0;
  int heldKey_ = 0;
  bool stopped_ = false;
};

// The fit loop's desktop for a fit command: as PlatformFitLoopIo, but the
// keys, STOP and the window's events go through `check` (a new one when
// null), the loop's stopCheck asks it between the fit's long pieces of
// work, and its progress names how to stop it.
FitLoopIo LiveFitLoopIo(VudSettings& settings, std::shared_ptr<FitStopCheck> check = {});
