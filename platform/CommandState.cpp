#include "platform/CommandState.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/Backend.h"

namespace platform {

namespace {

int gCommands = 0;
int gBusy = 0;

std::vector<std::function<void()>>& Waiting() {
  static std::vector<std::function<void()>> work;
  return work;
}

void RunWaiting() {
  // A command that one of them starts makes the rest wait for it again.
  while (!Waiting().empty() && gCommands == 0) {
    std::function<void()> work = std::move(Waiting().front());
    Waiting().erase(Waiting().begin());
    work();
  }
}

// The work runs from the event loop, not from the end of the command's own
// handler, which may still use its window on the way out. A command running
// when the timer fires schedules it again as it ends.
void ScheduleWaiting() {
  if (Waiting().empty()) return;
  auto id = std::make_shared<int>(0);
  *id = Current().StartTimer(0, [id] {
    Current().StopTimer(*id);
    if (gCommands == 0) RunWaiting();
  });
}

}  // namespace

CommandScope::CommandScope() { ++gCommands; }

CommandScope::~CommandScope() {
  if (--gCommands == 0) ScheduleWaiting();
}

BusyScope::BusyScope() { ++gBusy; }

BusyScope::~BusyScope() { --gBusy; }

bool CommandRunning() { return gCommands > 0; }

bool Busy() { return gBusy > 0; }

void AfterCommands(std::function<void()> work) {
  // Work still waiting for its timer goes first, so that nothing overtakes it.
  if (gCommands == 0 && Waiting().empty()) {
    work();
    return;
  }
  Waiting().push_back(std::move(work));
  if (gCommands == 0) ScheduleWaiting();
}

}  // namespace platform
