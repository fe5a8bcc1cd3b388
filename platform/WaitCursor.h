// The wait cursor for the lifetime of the object, so that every exit of a
// long command restores the arrow.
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
