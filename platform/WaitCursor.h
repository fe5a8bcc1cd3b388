// Shows the wait cursor for the life of the object.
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
