// What a test program allocates: the largest single allocation and the peak
// of the bytes held at once since the last Reset. Replaces the global
// operator new and delete of the program, so exactly one source file of a
// test program includes it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace vudtest {

class AllocationWatch {
 public:
  static void Reset() {
    largest_ = 0;
    base_ = held_.load();
    peak_ = base_.load();
  }
  static std::size_t Largest() { return largest_; }
  // The most bytes held at once beyond those held at the last Reset.
  static std::size_t Peak() { return peak_ - base_; }

  static void* Allocate(std::size_t n) {
    // The size goes in front of the block so that delete knows it.
    auto* block = static_cast<std::size_t*>(std::malloc(kHeader + (n ? n : 1)));
    if (!block) throw std::bad_alloc();
    *block = n;
    Raise(largest_, n);
    Raise(peak_, held_ += n);
    return reinterpret_cast<char*>(block) + kHeader;
  }
  static void Free(void* p) {
    if (!p) return;
    auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - kHeader);
    held_ -= *block;
    std::free(block);
  }

 private:
  static constexpr std::size_t kHeader = alignof(std::max_align_t);
  static void Raise(std::atomic<std::size_t>& to, std::size_t value) {
    std::size_t seen = to.load();
    while (value > seen && !to.compare_exchange_weak(seen, value)) {
    }
  }
  static inline std::atomic<std::size_t> largest_{0};
  static inline std::atomic<std::size_t> held_{0};
  static inline std::atomic<std::size_t> peak_{0};
  static inline std::atomic<std::size_t> base_{0};
};

}  // namespace vudtest

void* operator new(std::size_t n) { return vudtest::AllocationWatch::Allocate(n); }
void* operator new[](std::size_t n) { return vudtest::AllocationWatch::Allocate(n); }
void operator delete(void* p) noexcept { vudtest::AllocationWatch::Free(p); }
void operator delete[](void* p) noexcept { vudtest::AllocationWatch::Free(p); }
void operator delete(void* p, std::size_t) noexcept { vudtest::AllocationWatch::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { vudtest::AllocationWatch::Free(p); }
