// Held by a long command for its whole run: shows the STOP window (when
// ShowStopButton is on) and forgets STOP and the keys pressed before it at
// the start (BeginPolling), removes the window at the end, also when the
// command ends by an exception. Guards nest: the window stays until the
// outermost guard ends.
#pragma once

#include "platform/CommandState.h"

class CMainFrame;

class StopButtonGuard {
 public:
  // Uses TheMainFrame(); without a main frame the guard does nothing.
  StopButtonGuard();
  explicit StopButtonGuard(CMainFrame* frame);
  ~StopButtonGuard();
  StopButtonGuard(const StopButtonGuard&) = delete;
  StopButtonGuard& operator=(const StopButtonGuard&) = delete;

 private:
  // While it runs, closing windows and other commands wait for it.
  platform::BusyScope busy_;
  CMainFrame* frame_;
};
