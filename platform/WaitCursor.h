// The wait cursor for the time of a scope: shown by the constructor, taken
// back by the destructor (also when the scope is left early).
#pragma once

#include "platform/Backend.h"

namespace platform {

class WaitCursor {
 public:
  WaitCursor() { Current().BeginWaitCursor(); }
  ~WaitCursor() { Current().EndWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace platform
