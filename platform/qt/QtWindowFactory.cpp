/*
 * Creates the Qt widgets behind the abstract windows and controls. Most calls only pass their
 * arguments to the matching Qt class and hand the result to the caller. Child windows differ in
 * that their widget belongs to its Qt parent, and radio buttons in that the factory remembers a
 * current group for each parent widget. That memory makes the order in which radio buttons are
 * created decide which of them belong together.
 */
#include "platform/qt/QtWindowFactory.h"

#include <QAbstractButton>
#include <algorithm>

#include "platform/qt/QtControls.h"
#include "platform/qt/QtFrames.h"
#include "platform/qt/QtWindowHost.h"

namespace platform {

std::unique_ptr<MdiFrame> QtWindowFactory::CreateMdiFrame(Window& owner) { return std::make_unique<QtMdiFrame>(owner); }

std::unique_ptr<SdiFrame> QtWindowFactory::CreateFrame(Window& owner) { return std::make_unique<QtSdiFrame>(owner); }

void QtWindowFactory::CreateChildWindow(Window& parent, Window& child, const Rect& rect) {
  // Nothing is returned to own this widget: the parent widget deletes it.
  auto* widget = new QtPaneWidget(child, WidgetOf(parent));
  widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  widget->show();
  // Comes last, so that the child already has its widget, geometry and visibility when OnCreate
  // runs.
  child.OnCreate();
}

std::unique_ptr<TreeControl> QtWindowFactory::CreateTree(Window& parent, int id, const Rect& rect) {
  return std::make_unique<QtTree>(parent, id, rect);
}

std::unique_ptr<EditControl> QtWindowFactory::CreateEdit(Window& parent, int id, const Rect& rect, EditKind kind) {
  return std::make_unique<QtEdit>(parent, id, rect, kind);
}

std::unique_ptr<ButtonControl> QtWindowFactory::CreateButton(Window& parent, int id, const Rect& rect, ButtonKind kind,
                                                             const std::string& caption, bool groupStart) {
  // Stays null for button kinds other than Radio.
  std::shared_ptr<RadioGroup> group;
  if (kind == ButtonKind::Radio) {
    // Groups whose parent widget has gone are forgotten.
    std::erase_if(radioGroups_, [](const GroupOfParent& g) { return !g.parent; });
    QWidget* widget = WidgetOf(parent);
    auto at = std::find_if(radioGroups_.begin(), radioGroups_.end(),
                           [widget](const GroupOfParent& g) { return g.parent == widget; });
    // The iterator is taken from insert because growing the vector can invalidate the old one.
    if (at == radioGroups_.end()) at = radioGroups_.insert(radioGroups_.end(), {widget, nullptr});
    // A parent's first radio button opens a group even without groupStart. With flags true, false,
    // true, the first two buttons share a group and the third gets a new one; the old group object
    // is left unchanged.
    if (groupStart || !at->group) at->group = std::make_shared<RadioGroup>();
    group = at->group;
  }
  return std::make_unique<QtButton>(parent, id, rect, kind, caption, group);
}

std::unique_ptr<StaticControl> QtWindowFactory::CreateStatic(Window& parent, int id, const Rect& rect,
                                                             const std::string& text) {
  return std::make_unique<QtStatic>(parent, id, rect, text);
}

std::unique_ptr<SliderControl> QtWindowFactory::CreateSlider(Window& parent, int id, const Rect& rect, bool vertical) {
  return std::make_unique<QtSlider>(parent, id, rect, vertical);
}

std::unique_ptr<SpinControl> QtWindowFactory::CreateSpin(Window& parent, int id, const Rect& rect, EditControl* buddy) {
  return std::make_unique<QtSpin>(parent, id, rect, buddy);
}

std::unique_ptr<ScrollBarControl> QtWindowFactory::CreateScrollBar(Window& parent, int id, const Rect& rect,
                                                                   bool vertical) {
  return std::make_unique<QtScrollBar>(parent, id, rect, vertical);
}

}  // namespace platform
