// Where an exponential fit leaves its results in an entry's result slots:
// the time constants (s) from kFirstTauSlot on, the constant and then the
// amplitudes (physical units) from kFirstCoefficientSlot on.
#pragma once

namespace exp_fit_slots {
inline constexpr int kValueAtZeroSlot = 3;
inline constexpr int kFirstTauSlot = 14;
inline constexpr int kTauSlots = 30;
inline constexpr int kFirstCoefficientSlot = 44;
inline constexpr int kCoefficientSlots = 30;
}  // namespace exp_fit_slots
