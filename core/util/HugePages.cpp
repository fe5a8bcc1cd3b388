/*
 * Rounds the start of the array up and its end down to 2 MB boundaries and passes madvise what
 * lies between; an array without one whole aligned block makes no call.
 */
#include "core/util/HugePages.h"

#include <cstdint>

#include <sys/mman.h>

void AdviseHugePages(const void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
