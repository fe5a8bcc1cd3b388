// Gives a variable its value back when the scope ends, however it ends:
// commands that change a setting for a while (cursor positions, the
// parameter array) hold one.
#pragma once

#include <utility>

template <typename T>
class ScopedRestore {
 public:
  explicit ScopedRestore(T& target) : target_(target), saved_(target) {}
  ~ScopedRestore() { target_ = std::move(saved_); }
  ScopedRestore(const ScopedRestore&) = delete;
  ScopedRestore& operator=(const ScopedRestore&) = delete;

 private:
  T& target_;
  T saved_;
};
