// A small picture that the program draws itself (toolbar buttons, tree
// icons, bitmap buttons): its size and the drawing, replayed on whatever
// canvas the backend shows it with.
#pragma once

#include <functional>

#include "platform/Canvas.h"

namespace platform {

struct Picture {
  Size size;
  std::function<void(Canvas&)> draw;

  bool Empty() const { return !draw || size.cx <= 0 || size.cy <= 0; }
};

}  // namespace platform
