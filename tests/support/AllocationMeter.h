// What operator new handed out while a piece of code ran, for tests that
// show a reader allocating no more than a file can justify. Test programs
// that use it are built with AllocationMeter.cpp (see tests/CMakeLists.txt);
// memory taken by malloc or calloc directly is not seen.
#pragma once

#include <cstdint>
#include <functional>

namespace allocation_meter {

struct Allocations {
  // The most bytes held at once beyond those held when the run started.
  std::uint64_t peak = 0;
  // The largest single allocation.
  std::uint64_t largest = 0;
};

Allocations During(const std::function<void()>& run);

}  // namespace allocation_meter
