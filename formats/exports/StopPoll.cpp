#include "formats/exports/StopPoll.h"

#include <algorithm>

#include "platform/Backend.h"
#include "platform/System.h"

namespace {

// Values between two event pumps: a few microseconds of writing, so the
// STOP window answers at once while the poll stays a load and a decrement.
constexpr unsigned kPumpInterval = 4096;

}  // namespace

StopPoll::StopPoll(std::atomic<int>* flag, std::function<void()> pump, unsigned interval)
    : flag_(flag), pump_(std::move(pump)), interval_(std::max(1u, interval)), countdown_(interval_) {}

StopPoll StopPoll::ForStopWindow(bool shown) {
  if (!shown) return {};
  return StopPoll(&platform::StopFlag(), [] { platform::Current().ProcessEvents(); }, kPumpInterval);
}
