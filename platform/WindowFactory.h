// Makes frames, windows and controls for plain C++ code that does not know
// the backend: `platform::Current().Windows()` is the factory of the
// installed backend (Qt in the program, in-memory in the tests).
//
//   auto& windows = platform::Current().Windows();
//   tree_ = windows.CreateTree(*this, 110, {10, 1, 160, 300});
//   tree_->onSelChanged = [this](TreeItem, TreeItem item, bool) { ... };
//
// Controls need a parent that has been placed (in OnCreate or later); a
// parent without a host is a programming error (std::logic_error).
#pragma once

#include <memory>
#include <string>

#include "platform/Controls.h"
#include "platform/Frames.h"

namespace platform {

class WindowFactory {
 public:
  virtual ~WindowFactory() = default;

  virtual std::unique_ptr<MdiFrame> CreateMdiFrame(Window& owner) = 0;
  virtual std::unique_ptr<SdiFrame> CreateFrame(Window& owner) = 0;
  // Places `child` inside `parent` at `rect` (parent client coordinates).
  virtual void CreateChildWindow(Window& parent, Window& child, const Rect& rect) = 0;

  virtual std::unique_ptr<TreeControl> CreateTree(Window& parent, int id, const Rect& rect) = 0;
  virtual std::unique_ptr<EditControl> CreateEdit(Window& parent, int id, const Rect& rect, EditKind kind) = 0;
  // Radio buttons form a group from one with groupStart up to the next.
  virtual std::unique_ptr<ButtonControl> CreateButton(Window& parent, int id, const Rect& rect, ButtonKind kind,
                                                      const std::string& caption, bool groupStart = false) = 0;
  virtual std::unique_ptr<StaticControl> CreateStatic(Window& parent, int id, const Rect& rect,
                                                      const std::string& text) = 0;
  virtual std::unique_ptr<SliderControl> CreateSlider(Window& parent, int id, const Rect& rect, bool vertical) = 0;
  virtual std::unique_ptr<SpinControl> CreateSpin(Window& parent, int id, const Rect& rect, EditControl* buddy) = 0;
  virtual std::unique_ptr<ScrollBarControl> CreateScrollBar(Window& parent, int id, const Rect& rect,
                                                            bool vertical) = 0;
};

}  // namespace platform
