// Replaces the global operator new and delete of the test program that
// links it by ones that count the bytes held (malloc_usable_size gives the
// size back at delete, with or without AddressSanitizer).
#include "support/AllocationMeter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free on purpose; GCC cannot see
// that once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::int64_t> gHeld{0};
std::atomic<std::int64_t> gPeak{0};
std::atomic<std::uint64_t> gLargest{0};

template <typename T>
void RaiseTo(std::atomic<T>& mark, T value) {
  T seen = mark.load();
  while (value > seen && !mark.compare_exchange_weak(seen, value)) {
  }
}

void* Allocate(std::size_t n) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) return nullptr;
  RaiseTo(gLargest, std::uint64_t{n});
  RaiseTo(gPeak, gHeld += static_cast<std::int64_t>(malloc_usable_size(p)));
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  gHeld -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace allocation_meter {

Allocations During(const std::function<void()>& run) {
  const std::int64_t start = gHeld.load();
  gPeak = start;
  gLargest = 0;
  run();
  return {static_cast<std::uint64_t>(std::max<std::int64_t>(0, gPeak.load() - start)), gLargest.load()};
}

}  // namespace allocation_meter
