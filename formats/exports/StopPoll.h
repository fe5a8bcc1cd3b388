// The STOP button as the export writers poll it: once per value, so a poll
// costs next to nothing. It reads the shared flag on every call and lets the
// window system process its pending events (the STOP window's click among
// them) only every `interval` calls.
#pragma once

#include <atomic>
#include <functional>

class StopPoll {
 public:
  // A poll that is never pressed (no STOP window is shown).
  StopPoll() = default;
  StopPoll(std::atomic<int>* flag, std::function<void()> pump, unsigned interval);

  // The poll of the STOP window while it is shown (platform::StopFlag, with
  // the backend's event processing), else one that is never pressed.
  static StopPoll ForStopWindow(bool shown);

  bool Pressed() {
    if (!flag_) return false;
    if (--countdown_ == 0) {
      countdown_ = interval_;
      if (pump_) pump_();
    }
    return flag_->load(std::memory_order_relaxed) != 0;
  }

 private:
  std::atomic<int>* flag_ = nullptr;
  std::function<void()> pump_;
  unsigned interval_ = 1;
  unsigned countdown_ = 1;
};
