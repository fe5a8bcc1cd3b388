/*
 * Wraps Qt widgets as the program's own controls: tree, edits, buttons, labels, slider, spin and
 * scroll bar. QtControl holds the widget, places it and takes it apart again; each control class
 * makes its widget, connects the Qt signals to lambdas and passes them on to handlers such as
 * onChange or onScroll. The widget may die before its control, so methods test for it before use.
 * The tree and the edits count quiet_ up around changes made by code, so that their signal
 * handlers report only what the user did. The scroll bar blocks its widget's signals for the same
 * purpose.
 */
#include "platform/qt/QtControls.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/FrameSupport.h"
#include "platform/Window.h"
#include "platform/qt/QtWindowHost.h"

namespace platform {

// ---------------------------------------------------------------- common

namespace {
// The name of the event taps among a widget's children (they have no meta
// object of their own to find them by).
const QString kTapName = QStringLiteral("vudEventTap");
}  // namespace

// The tap belongs to the owner, or to the watched object if none is given, and is deleted with it.
// Deleting a tap also ends its filtering, which the control's destructor relies on.
QtEventTap::QtEventTap(QObject* watched, std::function<bool(QEvent*)> handler, QObject* owner)
    : QObject(owner ? owner : watched), handler_(std::move(handler)) {
  setObjectName(kTapName);
  watched->installEventFilter(this);
}

// When the handler returns true the event stops here and the watched widget never sees it.
bool QtEventTap::eventFilter(QObject* watched, QEvent* event) {
  return handler_(event) || QObject::eventFilter(watched, event);
}

// Takes a widget already made with its parent, places and names it, and taps it for right clicks.
// It runs before the derived class has connected any signals.
template <typename Interface>
QtControl<Interface>::QtControl(Window& parent, int id, QWidget* widget, const Rect& rect)
    : parent_(parent), id_(id), widget_(widget) {
  widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  widget->setObjectName(QStringLiteral("control%1").arg(id));
  // A right click goes to onContextMenu when someone listens.
  const auto contextMenu = [this](QEvent* event) {
    // Tested at each event and not once at the start, so the handler may be set or removed at any
    // time.
    if (!this->onContextMenu) return false;
    // A text edit ignores the right button, so that its press would go on
    // to the pane below and open the pane's menu before the control's own.
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
        type == QEvent::MouseButtonDblClick) {
      // Left and middle clicks pass through untouched.
      if (static_cast<QMouseEvent*>(event)->button() != Qt::RightButton) return false;
      event->accept();
      return true;
    }
    if (type != QEvent::ContextMenu) return false;
    const QPoint at = static_cast<QContextMenuEvent*>(event)->globalPos();
    this->onContextMenu({at.x(), at.y()});
    return true;
  };
  // Not a leak: the tap is a child of the widget, which deletes it.
  new QtEventTap(widget, contextMenu);
  // A scrolled widget (the text edits) gets the right click on its viewport,
  // which would otherwise show Qt's own edit menu. The tap stays the
  // widget's child, so that the destructor finds it.
  if (auto* scrolled = qobject_cast<QAbstractScrollArea*>(widget)) new QtEventTap(scrolled->viewport(), contextMenu, widget);
  // A child made after its parent is on screen stays hidden until it is shown.
  widget->show();
}

// Deletes the widget if it still exists; a parent that died first has already taken it along and
// left widget_ null. Taps and connections go before the widget does, because their lambdas hold a
// pointer to this half-destroyed control.
template <typename Interface>
QtControl<Interface>::~QtControl() {
  QWidget* widget = widget_.data();
  if (!widget) return;
  // Nothing the dying widget does (losing the focus, say) reaches the handlers.
  qDeleteAll(widget->findChildren<QObject*>(kTapName, Qt::FindDirectChildrenOnly));
  // The control's own connections use the sender as their context.
  QObject::disconnect(widget, nullptr, widget, nullptr);
  // Inner widgets can be senders too, such as the two buttons of the spin control, whose lambdas
  // also point at the control.
  for (QObject* child : widget->findChildren<QObject*>()) QObject::disconnect(child, nullptr, child, nullptr);
  delete widget;
}

template <typename Interface>
void QtControl<Interface>::Enable(bool enabled) {
  if (widget_) widget_->setEnabled(enabled);
}

template <typename Interface>
bool QtControl<Interface>::IsEnabled() const {
  return widget_ && widget_->isEnabled();
}

template <typename Interface>
void QtControl<Interface>::Show(bool visible) {
  if (widget_) widget_->setVisible(visible);
}

// Tells whether the control itself was hidden, not whether it can be seen: inside a hidden parent
// it still counts as visible.
template <typename Interface>
bool QtControl<Interface>::IsVisible() const {
  return widget_ && !widget_->isHidden();
}

template <typename Interface>
void QtControl<Interface>::MoveWindow(const Rect& rect) {
  if (widget_) widget_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

// Right and bottom lie just past the last pixel, unlike QRect::right(). A widget at left 10 with
// width 50 gives right 60, where QRect::right() would say 59. MoveWindow with the result therefore
// changes nothing.
template <typename Interface>
Rect QtControl<Interface>::GetRect() const {
  if (!widget_) return {};
  const QRect r = widget_->geometry();
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

template <typename Interface>
void QtControl<Interface>::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

template <typename Interface>
bool QtControl<Interface>::HasFocus() const {
  return widget_ && widget_->hasFocus();
}

// Likewise the font it has: a new one, even an equal one, lays it out anew.
template <typename Interface>
void QtControl<Interface>::SetFont(const Font& font) {
  if (!widget_) return;
  const QFont value = ToQFont(font);
  // An equal font that is merely inherited from the parent is still set, so that a later change of
  // the parent's font does not reach this control.
  if (!(widget_->font() == value && widget_->testAttribute(Qt::WA_SetFont))) widget_->setFont(value);
}

// The member bodies stand in this source file, so each interface in use must be instantiated here;
// a new kind of control needs its own line or it will not link.
template class QtControl<TreeControl>;
template class QtControl<EditControl>;
template class QtControl<ButtonControl>;
template class QtControl<StaticControl>;
template class QtControl<SliderControl>;
template class QtControl<SpinControl>;
template class QtControl<ScrollBarControl>;

// ---------------------------------------------------------------- tree

namespace {
// What the control knows about an item is kept in the item itself, in column 0 under these roles,
// and so it goes when the item is deleted. The handle leads back from a Qt item to the number
// callers use.
constexpr int kHandleRole = Qt::UserRole;
constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kSelectedImageRole = Qt::UserRole + 3;
}  // namespace

// The tree view: a right click does not move the caret, Return is reported,
// and in-place editing asks the control first.
class QtTree::View : public QTreeWidget {
 public:
  View(QtTree& control, QWidget* parent) : QTreeWidget(parent), control_(control) {
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setRootIsDecorated(true);
  }

  // state() is protected in Qt, so the owning control asks through this.
  bool Editing() const { return state() == QAbstractItemView::EditingState; }

  // Ends the open editor, keeping or dropping what was typed.
  // The open editor (closed ones linger hidden until deleted).
  QLineEdit* Editor() const {
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>())
      if (!editor->isHidden()) return editor;
    return nullptr;
  }

  void FinishEditing(bool cancel) {
    QWidget* editor = Editor();
    if (!editor || state() != QAbstractItemView::EditingState) return;
    // closeEditor does not save the typed text by itself, so it is committed first. The commit
    // changes the item and so leads to QtTree::Edited, while editing_ still names the item.
    if (!cancel) commitData(editor);
    closeEditor(editor, cancel ? QAbstractItemDelegate::RevertModelCache : QAbstractItemDelegate::NoHint);
  }

 protected:
  // Edits started by a click or key ask MayEdit first and are dropped if it refuses. An editItem
  // call from code arrives with AllEditTriggers and passes unasked, since EditLabel has done the
  // asking by then.
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    // Qt offers every current change and key press as a trigger; only the
    // ones this view edits on ask the owner.
    if (trigger != QAbstractItemView::AllEditTriggers && trigger != QAbstractItemView::NoEditTriggers &&
        (editTriggers() & trigger)) {
      if (!control_.MayEdit(itemFromIndex(index))) return false;
    }
    return QTreeWidget::edit(index, trigger, event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    // A right press is not handed to QTreeWidget, which would move the caret to the item under the
    // mouse.
    if (event->button() != Qt::RightButton) return QTreeWidget::mousePressEvent(event);
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (control_.onRightClick) {
      const QPoint at = event->globalPosition().toPoint();
      // Over empty space the item is null and the handle reported is 0.
      control_.onRightClick(control_.HandleOf(item), {at.x(), at.y()});
    }
    event->accept();
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    // Mouse right clicks were reported on the press.
    if (event->reason() == QContextMenuEvent::Keyboard && control_.onRightClick) {
      control_.onRightClick(control_.HandleOf(currentItem()), {event->globalPos().x(), event->globalPos().y()});
    }
    event->accept();
  }

  void keyPressEvent(QKeyEvent* event) override {
    // While an editor is open Return is left to Qt's normal handling and is not reported.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && state() != EditingState) {
      if (control_.onReturn) control_.onReturn();
      event->accept();
      return;
    }
    QTreeWidget::keyPressEvent(event);
  }

 private:
  QtTree& control_;
};

// The view is made before the QtTree object is fully built, so its constructor may store the
// reference but must not call through it.
QtTree::QtTree(Window& parent, int id, const Rect& rect)
    : QtControl(parent, id, new View(*this, WidgetOf(parent)), rect) {
  QTreeWidget* tree = Tree();
  // Each connection names the tree as its context as well as its sender; the destructors find and
  // cut the connections by that pair.
  QObject::connect(tree, &QTreeWidget::currentItemChanged, tree,
                   [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { CurrentChanged(current, previous); });
  QObject::connect(tree, &QTreeWidget::itemExpanded, tree, [this](QTreeWidgetItem* item) {
    // Expanding from code, as Expand and SelectItem do, raises quiet_ and is not reported.
    if (!quiet_ && onItemExpanded) onItemExpanded(HandleOf(item), true);
  });
  QObject::connect(tree, &QTreeWidget::itemCollapsed, tree, [this](QTreeWidgetItem* item) {
    if (!quiet_ && onItemExpanded) onItemExpanded(HandleOf(item), false);
  });
  QObject::connect(tree, &QTreeWidget::itemClicked, tree, [this](QTreeWidgetItem* item, int) {
    if (onClick) onClick(HandleOf(item));
  });
  QObject::connect(tree, &QTreeWidget::itemDoubleClicked, tree, [this](QTreeWidgetItem* item, int) {
    if (onDoubleClick) onDoubleClick(HandleOf(item));
  });
  // Qt sends itemChanged for any change of text, icon or data, not just for an edited label;
  // Edited sorts them out.
  QObject::connect(tree, &QTreeWidget::itemChanged, tree, [this](QTreeWidgetItem* item, int) { Edited(item); });
}

QtTree::~QtTree() {
  // The widget goes with the base; its signals must not reach this any more.
  if (QTreeWidget* tree = Tree()) QObject::disconnect(tree, nullptr, tree, nullptr);
}

// The cast holds because the constructor always makes a View. Null once the widget is gone.
QTreeWidget* QtTree::Tree() const { return static_cast<QTreeWidget*>(widget_.data()); }

// Looks the handle up and never trusts it: one that was deleted or never given out yields null,
// and the calling method then reports failure.
QTreeWidgetItem* QtTree::ItemOf(TreeItem item) const {
  const auto found = items_.find(item);
  return found == items_.end() ? nullptr : found->second;
}

// No item is handle 0, so callers can pass on whatever Qt returns, null included.
TreeItem QtTree::HandleOf(const QTreeWidgetItem* item) const { return item ? item->data(0, kHandleRole).toInt() : 0; }

// Builds the item's icon from its two picture numbers. A number outside the list adds no picture,
// so the item may end up with an empty icon. Setting it raises itemChanged, hence callers raise
// quiet_ first.
void QtTree::ApplyIcon(QTreeWidgetItem* item) const {
  const int image = item->data(0, kImageRole).toInt();
  const int selected = item->data(0, kSelectedImageRole).toInt();
  QIcon icon;
  if (image >= 0 && image < static_cast<int>(icons_.size())) icon = icons_[image];
  // The second picture joins the same icon under the Selected mode, and Qt then switches between
  // the two by itself when the row is selected.
  if (selected != image && selected >= 0 && selected < static_cast<int>(icons_.size())) {
    for (const QSize& size : icons_[selected].availableSizes())
      icon.addPixmap(icons_[selected].pixmap(size), QIcon::Selected);
  }
  item->setIcon(0, icon);
}

void QtTree::SetImageList(std::vector<Picture> images) {
  icons_.clear();
  QSize size;
  for (const Picture& picture : images) {
    icons_.push_back(ToIcon(picture));
    // Grows to the largest width and the largest height: pictures of 16 by 20 and 24 by 12 give 24
    // by 20.
    size = size.expandedTo(QSize(picture.size.cx, picture.size.cy));
  }
  if (!Tree()) return;
  if (size.isValid()) Tree()->setIconSize(size);
  // Items inserted earlier hold only picture numbers, so their icons are built again from the new
  // list.
  ++quiet_;
  for (const auto& [handle, item] : items_) ApplyIcon(item);
  --quiet_;
}

// Adds an item and returns its new handle, or 0 if the parent is unknown or the widget is gone.
// TVI_FIRST and TVI_LAST choose an end; otherwise the item goes right behind the given sibling.
TreeItem QtTree::InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent, TreeItem after) {
  QTreeWidget* tree = Tree();
  QTreeWidgetItem* parentItem = parent == TVI_ROOT ? nullptr : ItemOf(parent);
  if (!tree || (parent != TVI_ROOT && !parentItem)) return 0;
  ++quiet_;
  auto* item = new QTreeWidgetItem;
  // The counter only goes up here, so a handle kept after its item was deleted does not come to
  // mean a newer item.
  const TreeItem handle = next_++;
  item->setText(0, ToQString(text));
  item->setData(0, kHandleRole, handle);
  item->setData(0, kDataRole, 0);
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  ApplyIcon(item);
  const int count = parentItem ? parentItem->childCount() : tree->topLevelItemCount();
  // The end is the fallback, also when the given sibling is unknown or has another parent. Among
  // A, B and C, inserting after B gives index 1 + 1 = 2.
  int index = count;
  if (after == TVI_FIRST) {
    index = 0;
  } else if (QTreeWidgetItem* sibling = after != TVI_LAST ? ItemOf(after) : nullptr;
             sibling && sibling->parent() == parentItem) {
    index = (parentItem ? parentItem->indexOfChild(sibling) : tree->indexOfTopLevelItem(sibling)) + 1;
  }
  if (parentItem) parentItem->insertChild(index, item);
  else tree->insertTopLevelItem(index, item);
  items_[handle] = item;
  --quiet_;
  return handle;
}

// Removes an item and everything below it from the map. It must run before the items are deleted,
// because the handles are read from them. An edit in progress on one of them is forgotten as well.
void QtTree::Forget(QTreeWidgetItem* item) {
  for (int i = 0; i < item->childCount(); ++i) Forget(item->child(i));
  const TreeItem handle = HandleOf(item);
  if (handle == editing_) editing_ = 0;
  items_.erase(handle);
}

bool QtTree::DeleteItem(TreeItem handle) {
  QTreeWidgetItem* item = ItemOf(handle);
  QTreeWidget* tree = Tree();
  if (!item || !tree) return false;
  // Read now, since after the deletion the current item can no longer give its handle.
  const TreeItem caret = GetSelectedItem();
  bool caretGone = false;
  // Walks up from the caret, so that deleting any of its ancestors counts as losing it too.
  for (QTreeWidgetItem* at = tree->currentItem(); at; at = at->parent())
    if (at == item) caretGone = true;
  ++quiet_;
  Forget(item);
  delete item;
  // The caret leaves a deleted item for nothing (Qt would move it on).
  if (caretGone) tree->setCurrentItem(nullptr);
  --quiet_;
  // Reported once the tree is in its final state. The old handle is already unknown by then, so
  // the handler can compare it but not look it up. The false marks a change made by code.
  if (caretGone && onSelChanged) onSelChanged(caret, 0, false);
  return true;
}

// Clears widget and map together, so that no handle is left pointing at a deleted item, and
// reports the lost caret once at the end.
void QtTree::DeleteAllItems() {
  QTreeWidget* tree = Tree();
  if (!tree) return;
  const TreeItem caret = GetSelectedItem();
  ++quiet_;
  tree->clear();
  items_.clear();
  editing_ = 0;
  --quiet_;
  if (caret != 0 && onSelChanged) onSelChanged(caret, 0, false);
}

std::string QtTree::GetItemText(TreeItem handle) const {
  const QTreeWidgetItem* item = ItemOf(handle);
  return item ? FromQString(item->text(0)) : std::string();
}

bool QtTree::SetItemText(TreeItem handle, const std::string& text) {
  QTreeWidgetItem* item = ItemOf(handle);
  if (!item) return false;
  // Without the quiet count a new text for the item being edited would pass for the end of that
  // edit.
  ++quiet_;
  item->setText(0, ToQString(text));
  --quiet_;
  return true;
}

// On an unknown handle the two outputs keep the values they had.
bool QtTree::GetItemImage(TreeItem handle, int& image, int& selectedImage) const {
  const QTreeWidgetItem* item = ItemOf(handle);
  if (!item) return false;
  image = item->data(0, kImageRole).toInt();
  selectedImage = item->data(0, kSelectedImageRole).toInt();
  return true;
}

bool QtTree::SetItemImage(TreeItem handle, int image, int selectedImage) {
  QTreeWidgetItem* item = ItemOf(handle);
  if (!item) return false;
  ++quiet_;
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  ApplyIcon(item);
  --quiet_;
  return true;
}

// Returns 0 both for an unknown handle and for an item whose data is 0; the two cannot be told
// apart here.
int QtTree::GetItemData(TreeItem handle) const {
  const QTreeWidgetItem* item = ItemOf(handle);
  return item ? item->data(0, kDataRole).toInt() : 0;
}

bool QtTree::SetItemData(TreeItem handle, int data) {
  QTreeWidgetItem* item = ItemOf(handle);
  if (!item) return false;
  ++quiet_;
  item->setData(0, kDataRole, data);
  --quiet_;
  return true;
}

TreeItem QtTree::GetRootItem() const {
  QTreeWidget* tree = Tree();
  return tree && tree->topLevelItemCount() > 0 ? HandleOf(tree->topLevelItem(0)) : 0;
}

// A top-level item has no Qt parent and gives 0, not TVI_ROOT.
TreeItem QtTree::GetParentItem(TreeItem handle) const {
  const QTreeWidgetItem* item = ItemOf(handle);
  return item ? HandleOf(item->parent()) : 0;
}

// TVI_ROOT is accepted as a parent, so a walk over the whole tree can start with it and treat the
// top level like any other.
TreeItem QtTree::GetChildItem(TreeItem handle) const {
  if (handle == TVI_ROOT) return GetRootItem();
  const QTreeWidgetItem* item = ItemOf(handle);
  return item && item->childCount() > 0 ? HandleOf(item->child(0)) : 0;
}

// Top-level items have no parent item to ask for their index, so the tree itself is asked for
// those. The last sibling gives 0.
TreeItem QtTree::GetNextSiblingItem(TreeItem handle) const {
  QTreeWidgetItem* item = ItemOf(handle);
  QTreeWidget* tree = Tree();
  if (!item || !tree) return 0;
  if (QTreeWidgetItem* parent = item->parent()) {
    const int index = parent->indexOfChild(item) + 1;
    return index < parent->childCount() ? HandleOf(parent->child(index)) : 0;
  }
  const int index = tree->indexOfTopLevelItem(item) + 1;
  return index < tree->topLevelItemCount() ? HandleOf(tree->topLevelItem(index)) : 0;
}

TreeItem QtTree::GetPrevSiblingItem(TreeItem handle) const {
  QTreeWidgetItem* item = ItemOf(handle);
  QTreeWidget* tree = Tree();
  if (!item || !tree) return 0;
  if (QTreeWidgetItem* parent = item->parent()) {
    const int index = parent->indexOfChild(item) - 1;
    return index >= 0 ? HandleOf(parent->child(index)) : 0;
  }
  const int index = tree->indexOfTopLevelItem(item) - 1;
  return index >= 0 ? HandleOf(tree->topLevelItem(index)) : 0;
}

// Returns true for any known item, even if it was already in the wanted state.
bool QtTree::Expand(TreeItem handle, TreeExpand how) {
  QTreeWidgetItem* item = ItemOf(handle);
  if (!item) return false;
  ++quiet_;
  item->setExpanded(how == TreeExpand::Toggle ? !item->isExpanded() : how == TreeExpand::Expand);
  --quiet_;
  return true;
}

bool QtTree::IsExpanded(TreeItem handle) const {
  const QTreeWidgetItem* item = ItemOf(handle);
  return item && item->isExpanded();
}

TreeItem QtTree::GetSelectedItem() const {
  QTreeWidget* tree = Tree();
  return tree ? HandleOf(tree->currentItem()) : 0;
}

// Moves the caret from code; handle 0 clears it, while an unknown handle changes nothing and
// returns false. Qt's own signal is kept quiet and a single report follows, and only if the caret
// really moved.
bool QtTree::SelectItem(TreeItem handle) {
  QTreeWidget* tree = Tree();
  QTreeWidgetItem* item = ItemOf(handle);
  if (!tree || (handle != 0 && !item)) return false;
  const TreeItem old = GetSelectedItem();
  ++quiet_;
  // Opens every ancestor, so that the selected item does not sit inside a closed branch.
  for (QTreeWidgetItem* at = item ? item->parent() : nullptr; at; at = at->parent()) at->setExpanded(true);
  tree->setCurrentItem(item);
  --quiet_;
  if (old != handle && onSelChanged) onSelChanged(old, handle, false);
  return true;
}

// Reports caret moves that came from the view, with true as the last argument; SelectItem and the
// deleting methods send their own reports with false.
void QtTree::CurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  if (quiet_ || !onSelChanged) return;
  onSelChanged(HandleOf(previous), HandleOf(current), true);
}

void QtTree::EnsureVisible(TreeItem handle) {
  if (QTreeWidgetItem* item = ItemOf(handle); item && Tree()) Tree()->scrollToItem(item);
}

TreeItem QtTree::HitTest(Point client) const {
  QTreeWidget* tree = Tree();
  if (!tree) return 0;
  // The point is relative to the whole widget, but itemAt counts from the viewport, which begins
  // inside the frame.
  const QPoint inViewport = tree->viewport()->mapFrom(tree, QPoint(client.x, client.y));
  return HandleOf(tree->itemAt(inViewport));
}

// Decides whether a label may be edited and, if so, notes the item and its present text, which
// Edited needs to recognise the item and to undo a refused change.
bool QtTree::MayEdit(QTreeWidgetItem* item) {
  if (!item) return false;
  const TreeItem handle = HandleOf(item);
  if (!asked_ && onBeginLabelEdit && !onBeginLabelEdit(handle)) return false;
  editing_ = handle;
  editOld_ = FromQString(item->text(0));
  return true;
}

// Starts editing from code. The owner is asked here, and asked_ keeps MayEdit from asking a second
// time while it notes the item. Returns true only if an editor really opened.
bool QtTree::EditLabel(TreeItem handle) {
  QTreeWidgetItem* item = ItemOf(handle);
  QTreeWidget* tree = Tree();
  if (!item || !tree) return false;
  if (onBeginLabelEdit && !onBeginLabelEdit(handle)) return false;
  asked_ = true;
  const bool opened = MayEdit(item);
  asked_ = false;
  if (!opened) return false;
  tree->editItem(item, 0);
  // Forgets the item if no editor came up, or a later change of it would be taken for the user's
  // input.
  if (!IsEditingLabel()) editing_ = 0;
  return editing_ != 0;
}

bool QtTree::IsEditingLabel() const {
  auto* view = static_cast<View*>(Tree());
  return view && view->Editing();
}

// The order matters: a kept text reaches Edited during FinishEditing and needs editing_ still set.
// Clearing it afterwards covers a cancelled or unchanged edit, where Edited does not run.
void QtTree::EndEditLabelNow(bool cancel) {
  if (auto* view = static_cast<View*>(Tree())) view->FinishEditing(cancel);
  editing_ = 0;
}

// Finishes a label edit: asks the owner about the new text and puts the old one back if it is
// refused. Changes by code and changes of other items are passed over.
void QtTree::Edited(QTreeWidgetItem* item) {
  if (quiet_ || HandleOf(item) != editing_ || editing_ == 0) return;
  const TreeItem handle = editing_;
  // Cleared before the handler runs, so that a change it makes to the item is not taken for
  // another finished edit.
  editing_ = 0;
  const std::string text = FromQString(item->text(0));
  if (onEndLabelEdit && !onEndLabelEdit(handle, text)) {
    ++quiet_;
    item->setText(0, ToQString(editOld_));
    --quiet_;
  }
}

// ---------------------------------------------------------------- edits

namespace {

QWidget* MakeEditWidget(EditKind kind, QWidget* parent) {
  switch (kind) {
    case EditKind::SingleLine: return new QLineEdit(parent);
    case EditKind::MultiLine: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setLineWrapMode(QPlainTextEdit::NoWrap);
      return edit;
    }
    case EditKind::Rich: {
      auto* edit = new QTextEdit(parent);
      // Pasted text loses its formatting, so the box holds plain text as the other two kinds do.
      edit->setAcceptRichText(false);
      edit->setLineWrapMode(QTextEdit::NoWrap);
      return edit;
    }
  }
  return nullptr;
}

// The operations that QPlainTextEdit and QTextEdit share.
template <typename TextWidget>
void SetSelection(TextWidget* edit, int start, int end) {
  QTextCursor cursor = edit->textCursor();
  // The first call sets the anchor and the second drags the caret, so the caret ends up at the end
  // position.
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  edit->setTextCursor(cursor);
}

}  // namespace

// One of line_, plain_ and rich_ matches the widget and the others stay null, as qobject_cast
// gives null for another class. The other methods choose their branch by testing these three.
QtEdit::QtEdit(Window& parent, int id, const Rect& rect, EditKind kind)
    : QtControl(parent, id, MakeEditWidget(kind, WidgetOf(parent)), rect), kind_(kind) {
  QWidget* widget = widget_;
  line_ = qobject_cast<QLineEdit*>(widget);
  plain_ = qobject_cast<QPlainTextEdit*>(widget);
  rich_ = qobject_cast<QTextEdit*>(widget);
  if (line_) {
    // textEdited stays silent on setText, whereas the textChanged used for the larger boxes is
    // sent for changes by code as well; there quiet_ has to hold it back.
    QObject::connect(line_, &QLineEdit::textEdited, line_, [this](const QString&) {
      if (!quiet_ && onChange) onChange();
    });
    QObject::connect(line_, &QLineEdit::returnPressed, line_, [this] {
      if (onReturn) onReturn();
    });
  } else if (plain_) {
    QObject::connect(plain_, &QPlainTextEdit::textChanged, plain_, [this] {
      if (!quiet_ && onChange) onChange();
    });
  } else if (rich_) {
    QObject::connect(rich_, &QTextEdit::textChanged, rich_, [this] {
      if (!quiet_ && onChange) onChange();
    });
  }
  // Only listens: returning false lets the widget handle losing the focus as usual.
  new QtEventTap(widget, [this](QEvent* event) {
    if (event->type() == QEvent::FocusOut && onKillFocus) onKillFocus();
    return false;
  });
}

// Runs a change without reporting it through onChange. A count rather than a flag, so that nested
// calls stay quiet until the outermost one ends.
template <typename Act>
void QtEdit::Quietly(Act act) {
  ++quiet_;
  act();
  --quiet_;
}

// The text it holds already is not set again: setting it lays the box out
// anew and paints it (and the pane under it), which a page that fills its
// box at every paint would otherwise repeat for ever; the box also keeps
// where it was scrolled to.
void QtEdit::SetText(const std::string& text) {
  Quietly([&] {
    if (line_) {
      // A single-line box keeps only what comes before the first line break: "one\r\ntwo" becomes
      // "one".
      const size_t end = text.find_first_of("\r\n");
      const QString value = ToQString(end == std::string::npos ? text : text.substr(0, end));
      if (line_->text() != value) line_->setText(value);
    } else if (plain_) {
      // Converted before the comparison, because the widget gives its text back with plain line
      // feeds and a text with \r\n would never match.
      const QString value = ToQString(ToLf(text));
      if (plain_->toPlainText() != value) plain_->setPlainText(value);
    } else if (rich_) {
      const QString value = ToQString(ToLf(text));
      if (rich_->toPlainText() != value) rich_->setPlainText(value);
    }
  });
}

// Line breaks go out as \r\n in the larger boxes. Positions in SetSel, GetSel and LineIndex count
// in this form of the text.
std::string QtEdit::GetText() const {
  if (line_) return FromQString(line_->text());
  if (plain_) return ToCrLf(FromQString(plain_->toPlainText()));
  if (rich_) return ToCrLf(FromQString(rich_->toPlainText()));
  return {};
}

void QtEdit::SetReadOnly(bool readOnly) {
  if (line_) line_->setReadOnly(readOnly);
  if (plain_) plain_->setReadOnly(readOnly);
  if (rich_) rich_->setReadOnly(readOnly);
}

bool QtEdit::IsReadOnly() const {
  if (line_) return line_->isReadOnly();
  if (plain_) return plain_->isReadOnly();
  if (rich_) return rich_->isReadOnly();
  return false;
}

// Selects from start to end, counted in the text that GetText returns. An end that is negative or
// too large means the end of the text, so 0 and -1 select everything.
void QtEdit::SetSel(int start, int end) {
  const std::string text = GetText();
  const int size = static_cast<int>(text.size());
  // A negative start selects nothing and only places the caret: in a text of 5, -1 and -1 put it
  // at 5, and -1 and 3 put it at 3.
  if (start < 0) start = end = (end < 0 || end > size) ? size : end;
  if (end < 0 || end > size) end = size;
  start = std::min(start, size);
  if (line_) {
    // QLineEdit wants a length here, not an end position.
    line_->setSelection(start, end - start);
    return;
  }
  // The widgets count a line break as one character and callers count it as two. In "a\r\nb" the b
  // is at 3 for the caller and at 2 in the widget.
  const int from = CrLfToLfPosition(text, start);
  const int to = CrLfToLfPosition(text, end);
  if (plain_) SetSelection(plain_.data(), from, to);
  if (rich_) SetSelection(rich_.data(), from, to);
}

// Without a selection both outputs are the caret position; if the widget is gone both are 0.
void QtEdit::GetSel(int& start, int& end) const {
  start = end = 0;
  if (line_) {
    if (line_->hasSelectedText()) {
      start = line_->selectionStart();
      end = line_->selectionEnd();
    } else {
      start = end = line_->cursorPosition();
    }
    return;
  }
  const QTextCursor cursor = plain_ ? plain_->textCursor() : rich_ ? rich_->textCursor() : QTextCursor();
  // Needed to turn the cursor's positions, with one character per break, back into the callers'
  // count.
  const std::string lf = FromQString(plain_ ? plain_->toPlainText() : rich_ ? rich_->toPlainText() : QString());
  start = LfToCrLfPosition(lf, cursor.selectionStart());
  end = LfToCrLfPosition(lf, cursor.selectionEnd());
}

// Puts the text in place of the selection, or at the caret if nothing is selected. A single-line
// box again takes just the first line.
void QtEdit::ReplaceSel(const std::string& text) {
  Quietly([&] {
    if (line_) {
      const size_t end = text.find_first_of("\r\n");
      line_->insert(ToQString(end == std::string::npos ? text : text.substr(0, end)));
    } else if (plain_) {
      plain_->insertPlainText(ToQString(ToLf(text)));
    } else if (rich_) {
      rich_->insertPlainText(ToQString(ToLf(text)));
    }
  });
}

// Splits a fresh copy of the whole text at each call, as GetLine does; fetching many lines one by
// one costs a full copy for each.
int QtEdit::GetLineCount() const { return static_cast<int>(SplitLines(GetText()).size()); }

std::string QtEdit::GetLine(int index) const {
  const std::vector<std::string> lines = SplitLines(GetText());
  return index >= 0 && index < static_cast<int>(lines.size()) ? lines[index] : std::string();
}

int QtEdit::LineIndex(int index) const { return LineStart(GetText(), index); }

void QtEdit::Copy() {
  if (line_) line_->copy();
  if (plain_) plain_->copy();
  if (rich_) rich_->copy();
}

void QtEdit::Cut() {
  Quietly([&] {
    // The read-only test is made here for the line edit; the two text edits check it in their own
    // cut and paste.
    if (line_ && !line_->isReadOnly()) line_->cut();
    if (plain_) plain_->cut();
    if (rich_) rich_->cut();
  });
}

void QtEdit::Paste() {
  Quietly([&] {
    if (line_ && !line_->isReadOnly()) line_->paste();
    if (plain_) plain_->paste();
    if (rich_) rich_->paste();
  });
}

void QtEdit::Clear() {
  Quietly([&] {
    if (line_ && !line_->isReadOnly()) line_->del();
    // textCursor() returns a copy, but removing through it still changes the document, and a
    // cursor pays no heed to read-only. Hence the test here.
    if (plain_ && !plain_->isReadOnly()) plain_->textCursor().removeSelectedText();
    if (rich_ && !rich_->isReadOnly()) rich_->textCursor().removeSelectedText();
  });
}

void QtEdit::Undo() {
  Quietly([&] {
    if (line_) line_->undo();
    if (plain_) plain_->undo();
    if (rich_) rich_->undo();
  });
}

bool QtEdit::CanUndo() const {
  if (line_) return line_->isUndoAvailable();
  // The undo history belongs to the document behind the text edits, not to the widget.
  if (plain_) return plain_->document()->isUndoAvailable();
  if (rich_) return rich_->document()->isUndoAvailable();
  return false;
}

// ---------------------------------------------------------------- buttons

namespace {

QWidget* MakeButtonWidget(ButtonKind kind, const std::string& caption, QWidget* parent) {
  QAbstractButton* button = nullptr;
  switch (kind) {
    case ButtonKind::Push:
    case ButtonKind::Bitmap: button = new QPushButton(parent); break;
    case ButtonKind::Check: button = new QCheckBox(parent); break;
    case ButtonKind::Radio: {
      auto* radio = new QRadioButton(parent);
      radio->setAutoExclusive(false);  // the group is ours: SetCheck touches no other button
      button = radio;
      break;
    }
  }
  // A picture button stays without a caption, even if one was given.
  if (kind != ButtonKind::Bitmap) button->setText(ToQString(caption));
  return button;
}

}  // namespace

// Radio buttons of one group share the list and each adds itself. A radio button must be given a
// group, as Clicked walks the list without testing for it. Entries turn null when their button
// dies, so nothing has to be removed.
QtButton::QtButton(Window& parent, int id, const Rect& rect, ButtonKind kind, const std::string& caption,
                   std::shared_ptr<std::vector<QPointer<QAbstractButton>>> group)
    : QtControl(parent, id, MakeButtonWidget(kind, caption, WidgetOf(parent)), rect),
      kind_(kind),
      group_(std::move(group)) {
  if (group_) group_->push_back(Button());
  // clicked comes from a click and not from setChecked, so SetCheck and the clearing of the other
  // radio buttons cause no further reports.
  QObject::connect(Button(), &QAbstractButton::clicked, Button(), [this] { Clicked(); });
}

QAbstractButton* QtButton::Button() const { return static_cast<QAbstractButton*>(widget_.data()); }

// Brings a radio group up to date first, so that the handler already reads the new state, then
// calls onClick or, if none is set, sends the button's id to the parent window.
void QtButton::Clicked() {
  if (kind_ == ButtonKind::Radio) {
    for (const auto& other : *group_)
      if (other && other != Button()) other->setChecked(false);
    // With auto-exclusion off, a click on a radio button that is already checked would uncheck it;
    // this sets it again.
    Button()->setChecked(true);
  }
  if (onClick) onClick();
  else parent_.OnCommand(id_);
}

void QtButton::SetText(const std::string& caption) {
  if (Button()) Button()->setText(ToQString(caption));
}

std::string QtButton::GetText() const { return Button() ? FromQString(Button()->text()) : std::string(); }

// Has no effect on push and picture buttons.
void QtButton::SetCheck(bool checked) {
  if (!Button()) return;
  if (kind_ == ButtonKind::Check || kind_ == ButtonKind::Radio) Button()->setChecked(checked);
}

bool QtButton::GetCheck() const { return Button() && Button()->isChecked(); }

// Both pictures share one icon size, the larger in each direction, so changing between them does
// not rescale the space. The one shown at the moment is set again to bring in the new picture.
void QtButton::SetPictures(Picture first, Picture second) {
  pictures_[0] = ToIcon(first);
  pictures_[1] = ToIcon(second);
  if (Button()) Button()->setIconSize(QSize(std::max(first.size.cx, second.size.cx), std::max(first.size.cy, second.size.cy)));
  ShowPicture(shown_);
}

// Any index other than 1 shows the first picture.
void QtButton::ShowPicture(int index) {
  shown_ = index == 1 ? 1 : 0;
  if (Button()) Button()->setIcon(pictures_[shown_]);
}

QtStatic::QtStatic(Window& parent, int id, const Rect& rect, const std::string& text)
    : QtControl(parent, id, new QLabel(ToQString(text), WidgetOf(parent)), rect) {}

void QtStatic::SetText(const std::string& text) {
  if (auto* label = static_cast<QLabel*>(widget_.data())) label->setText(ToQString(text));
}

std::string QtStatic::GetText() const {
  auto* label = static_cast<QLabel*>(widget_.data());
  return label ? FromQString(label->text()) : std::string();
}

// ---------------------------------------------------------------- slider, spin, scroll bar

namespace {

// Turns a Qt slider action into a scroll code; -1 marks an action that is not to be reported.
int CodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    case QAbstractSlider::SliderMove: return SB_THUMBTRACK;
    default: return -1;
  }
}

}  // namespace

QtSlider::QtSlider(Window& parent, int id, const Rect& rect, bool vertical)
    : QtControl(parent, id, new QSlider(vertical ? Qt::Vertical : Qt::Horizontal, WidgetOf(parent)), rect) {
  QSlider* slider = Slider();
  slider->setRange(0, 100);
  slider->setPageStep(10);
  QObject::connect(slider, &QAbstractSlider::actionTriggered, slider, [this](int action) {
    const int code = CodeOf(action);
    // The slider has moved but not yet told its value; GetPos reads the position.
    if (code >= 0 && onScroll) onScroll(code, GetPos());
  });
  // Dragging sends SB_THUMBTRACK for each move; letting go adds one SB_THUMBPOSITION with the
  // final place.
  QObject::connect(slider, &QAbstractSlider::sliderReleased, slider, [this] {
    if (onScroll) onScroll(SB_THUMBPOSITION, GetPos());
  });
}

QSlider* QtSlider::Slider() const { return static_cast<QSlider*>(widget_.data()); }

void QtSlider::SetRange(int minimum, int maximum) {
  // A maximum below the minimum is raised to it, which leaves a range of one value.
  if (Slider()) Slider()->setRange(minimum, std::max(minimum, maximum));
}

int QtSlider::GetRangeMin() const { return Slider() ? Slider()->minimum() : 0; }

int QtSlider::GetRangeMax() const { return Slider() ? Slider()->maximum() : 0; }

void QtSlider::SetPageSize(int page) {
  if (Slider()) Slider()->setPageStep(page);
}

void QtSlider::SetPos(int position) {
  if (Slider()) Slider()->setValue(position);
}

// Reads the slider position and not value(), which still holds the old number while
// actionTriggered is being handled.
int QtSlider::GetPos() const { return Slider() ? Slider()->sliderPosition() : 0; }

// Qt's own spin box brings its own edit field, so this is a bare widget with two arrow buttons
// that split its height and work on a separate edit, the buddy.
QtSpin::QtSpin(Window& parent, int id, const Rect& rect, EditControl* buddy)
    : QtControl(parent, id, new QWidget(WidgetOf(parent)), rect), buddy_(buddy) {
  auto* layout = new QVBoxLayout(widget_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* up = new QToolButton(widget_);
  auto* down = new QToolButton(widget_);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up, down}) {
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Holding a button down repeats its clicked signal, and so steps on.
    button->setAutoRepeat(true);
    layout->addWidget(button);
  }
  up_ = up;
  down_ = down;
  QObject::connect(up, &QToolButton::clicked, up, [this] { Step(+1); });
  QObject::connect(down, &QToolButton::clicked, down, [this] { Step(-1); });
}

// The range may run backwards, but std::clamp needs its limits in order, hence the min and max.
int QtSpin::Clamp(int position) const {
  return std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
}

// Pulls the position into the new range but leaves the buddy's text as it is until the next
// SetPos.
void QtSpin::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  pos_ = Clamp(pos_);
}

void QtSpin::GetRange(int& lower, int& upper) const {
  lower = lower_;
  upper = upper_;
}

void QtSpin::SetPos(int position) {
  pos_ = Clamp(position);
  if (buddy_) buddy_->SetText(std::to_string(pos_));
}

// What the user typed in the buddy wins if it is a number within the range. With 0 to 10, "7"
// gives 7, while "12" or "abc" falls back to the last position set.
int QtSpin::GetPos() const {
  if (buddy_) {
    bool valid = false;
    const int value = ToQString(buddy_->GetText()).trimmed().toInt(&valid);
    if (valid && value == Clamp(value)) return value;
  }
  return pos_;
}

// Up always moves towards the upper limit. With lower 100 and upper 0 the step is turned round, so
// up takes 50 to 49. At a limit the position stays, but onChange is still called.
void QtSpin::Step(int delta) {
  SetPos(GetPos() + (upper_ >= lower_ ? delta : -delta));
  if (onChange) onChange(pos_);
}

// The position callers see is pos_, not the widget's. The bar only proposes moves through
// onScroll, and the handler accepts one by calling SetScrollPos.
QtScrollBar::QtScrollBar(Window& parent, int id, const Rect& rect, bool vertical)
    : QtControl(parent, id, new QScrollBar(vertical ? Qt::Vertical : Qt::Horizontal, WidgetOf(parent)), rect) {
  Apply();
  QScrollBar* bar = Bar();
  QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this](int action) { Action(action); });
  QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this] {
    // The handler gets the place where the thumb was dropped and may set the position from it;
    // SB_ENDSCROLL then carries the resulting pos_. Apply comes last and puts the thumb back if
    // the handler did not take the move.
    if (onScroll) onScroll(SB_THUMBPOSITION, track_);
    if (onScroll) onScroll(SB_ENDSCROLL, pos_);
    Apply();
  });
}

QScrollBar* QtScrollBar::Bar() const { return static_cast<QScrollBar*>(widget_.data()); }

// Copies range, page and position to the widget. Signals are blocked, as these calls could
// otherwise come back through Action as if the user had scrolled.
void QtScrollBar::Apply() {
  QScrollBar* bar = Bar();
  if (!bar) return;
  const QSignalBlocker quiet(bar);
  bar->setRange(min_, ScrollLimit(min_, max_, page_));
  // The page size may be 0 here, but the widget gets a step of at least 1.
  bar->setPageStep(std::max(page_, 1));
  bar->setValue(pos_);
  bar->setSliderPosition(pos_);
}

// Reports what the user did on the bar. Arrow and page clicks pass the unchanged pos_ with their
// code, so the handler works out the new position itself.
void QtScrollBar::Action(int action) {
  const int code = CodeOf(action);
  if (code < 0) return;
  QScrollBar* bar = Bar();
  if (code == SB_THUMBTRACK) {
    // During a drag the thumb may run ahead of pos_; its place is kept in track_ for the report on
    // release.
    track_ = bar->sliderPosition();
    if (onScroll) onScroll(SB_THUMBTRACK, track_);
    return;
  }
  // The bar does not move by itself: the handler sets the position.
  bar->setSliderPosition(pos_);
  if (onScroll) onScroll(code, pos_);
}

// The highest position depends on both ends of the range and on the page, so pos_ is limited again
// whenever one of them changes, here and in SetPageSize.
void QtScrollBar::SetScrollRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = std::max(minimum, maximum);
  pos_ = std::clamp(pos_, min_, ScrollLimit(min_, max_, page_));
  Apply();
}

void QtScrollBar::GetScrollRange(int& minimum, int& maximum) const {
  minimum = min_;
  maximum = max_;
}

void QtScrollBar::SetPageSize(int page) {
  page_ = std::max(page, 0);
  pos_ = std::clamp(pos_, min_, ScrollLimit(min_, max_, page_));
  Apply();
}

// Limits the position and moves the thumb without calling onScroll, so a handler can call this
// without setting itself off again.
void QtScrollBar::SetScrollPos(int position) {
  pos_ = std::clamp(position, min_, ScrollLimit(min_, max_, page_));
  if (QScrollBar* bar = Bar()) {
    const QSignalBlocker quiet(bar);
    bar->setValue(pos_);
    bar->setSliderPosition(pos_);
  }
}

}  // namespace platform
