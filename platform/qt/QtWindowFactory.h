// The Qt backend's WindowFactory (QtBackend::Windows()).
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/WindowFactory.h"

class QAbstractButton;

namespace platform {

// Keeps no list of the controls it makes; its only state is the radio grouping, which CreateButton
// reads and updates.
class QtWindowFactory : public WindowFactory {
 public:
  std::unique_ptr<MdiFrame> CreateMdiFrame(Window& owner) override;
  std::unique_ptr<SdiFrame> CreateFrame(Window& owner) override;
  // Returns nothing because the new widget is owned by the parent's widget, unlike the controls,
  // which the caller owns.
  void CreateChildWindow(Window& parent, Window& child, const Rect& rect) override;
  std::unique_ptr<TreeControl> CreateTree(Window& parent, int id, const Rect& rect) override;
  std::unique_ptr<EditControl> CreateEdit(Window& parent, int id, const Rect& rect, EditKind kind) override;
  // groupStart matters only for radio buttons: it makes this button the first of a new group.
  std::unique_ptr<ButtonControl> CreateButton(Window& parent, int id, const Rect& rect, ButtonKind kind,
                                              const std::string& caption, bool groupStart = false) override;
  std::unique_ptr<StaticControl> CreateStatic(Window& parent, int id, const Rect& rect,
                                              const std::string& text) override;
  std::unique_ptr<SliderControl> CreateSlider(Window& parent, int id, const Rect& rect, bool vertical) override;
  std::unique_ptr<SpinControl> CreateSpin(Window& parent, int id, const Rect& rect, EditControl* buddy) override;
  std::unique_ptr<ScrollBarControl> CreateScrollBar(Window& parent, int id, const Rect& rect,
                                                    bool vertical) override;

 private:
  using RadioGroup = std::vector<QPointer<QAbstractButton>>;
  struct GroupOfParent {
    // Turns null when the widget is destroyed, which marks the entry for removal and keeps a later
    // widget at the same address from matching it.
    QPointer<QWidget> parent;
    // Null only between the entry's insertion and the creation of its first group, both within one
    // CreateButton call.
    std::shared_ptr<RadioGroup> group;
  };
  // The group the next radio button of a parent joins, by the parent's widget.
  std::vector<GroupOfParent> radioGroups_;
};

}  // namespace platform
