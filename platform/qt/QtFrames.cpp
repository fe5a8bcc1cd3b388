/*
 * Builds the top-level windows of the program on Qt: a frame with MDI children, a plain frame with
 * one content pane, and the splitters that divide a child into panes. Menu entries, toolbar
 * buttons, shortcuts and keypad keys all end in QtFrameBase::Dispatch, which refuses disabled
 * commands and commands issued during a running one, then routes the rest. A close asks the owner
 * through OnClose first; OnDestroy follows once the close is granted. Qt can delete widgets by
 * itself, so links to them are largely QPointers tested before use.
 */
#include "platform/qt/QtFrames.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <numeric>
#include <stdexcept>

#include "platform/Backend.h"
#include "platform/CommandState.h"
#include "platform/FrameSupport.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtControls.h"

namespace platform {

namespace {

// The zero margins and spacing let the widget put inside fill the container to its edges.
QWidget* MakeContainer(QWidget* parent) {
  auto* container = new QWidget(parent);
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return container;
}

// The container must have a layout, as those from MakeContainer do. The explicit show matters for
// a widget added while the window is already on screen.
void PutInto(QWidget* container, QWidget* widget) {
  container->layout()->addWidget(widget);
  widget->show();
}

// Hands every key press of the application to a handler, which may take it.
class KeyPressFilter : public QObject {
 public:
  explicit KeyPressFilter(std::function<bool(QObject*, const QKeyEvent&)> handler) : handler_(std::move(handler)) {
    // Installed on the application object, so the filter sees the keys of all windows and its
    // handler has to sort out those that concern it. Without an application object it stays idle.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning true swallows the key: the watched object never receives it.
    if (event->type() == QEvent::KeyPress && handler_(watched, static_cast<const QKeyEvent&>(*event))) return true;
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<bool(QObject*, const QKeyEvent&)> handler_;
};

// Tells whether a typed + or - would be text for this widget. A read-only field does not count, so
// accelerators still work there. A null widget gives false, because each cast then yields null.
bool TakesTyping(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->isReadOnly();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
  return qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

bool IsKeypadAccelerator(const Accelerator& accelerator) {
  // For a character entry the key is a character code, which may have the same number as a virtual
  // key. In the Windows numbering VK_ADD is 0x6B, which as a character is 'k'.
  if (accelerator.modifiers & Accelerator::kCharCode) return false;
  return accelerator.key == VK_ADD || accelerator.key == VK_SUBTRACT;
}

}  // namespace

// ---------------------------------------------------------------- splitter

QtSplitter::QtSplitter(int rows, int columns, QWidget* parent)
    : rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      cells_(rows_ * columns_),
      rowInfo_(rows_),
      columnInfo_(columns_) {
  // One row: the root splits columns. Otherwise the root splits rows, and
  // each row splits its columns when there are several.
  root_ = new QSplitter(rows_ == 1 ? Qt::Horizontal : Qt::Vertical, parent);
  root_->setObjectName(QStringLiteral("splitter"));
  root_->setChildrenCollapsible(false);
  // With 2 rows and 3 columns the root gets two horizontal splitters of three containers each.
  // With 3 rows and 1 column the containers go straight into the root, and rowSplitters_ stays
  // empty.
  for (int r = 0; r < rows_; ++r) {
    QSplitter* row = root_;
    if (rows_ > 1 && columns_ > 1) {
      row = new QSplitter(Qt::Horizontal);
      row->setChildrenCollapsible(false);
      root_->addWidget(row);
      rowSplitters_.push_back(row);
    }
    for (int c = 0; c < columns_; ++c) {
      QWidget* container = MakeContainer(nullptr);
      if (rows_ > 1 && columns_ == 1) root_->addWidget(container);
      else row->addWidget(container);
      At(r, c).container = container;
    }
  }
}

QtSplitter::~QtSplitter() {
  // Nested splitters go first, since their widgets sit inside containers that are deleted with
  // root_. If the parent widget has already deleted root_, the pointer is null and the delete does
  // nothing.
  for (Cell& cell : cells_) cell.nested.reset();
  delete root_.data();
}

QWidget* QtSplitter::Widget() const { return root_; }

// Cells lie row by row: in a splitter of 2 rows and 3 columns, row 1 and column 2 give index 1 * 3
// + 2 = 5. A position outside the grid throws, so callers need no check of their own.
QtSplitter::Cell& QtSplitter::At(int row, int column) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) throw std::out_of_range("splitter cell");
  return cells_[row * columns_ + column];
}

const QtSplitter::Cell& QtSplitter::At(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) throw std::out_of_range("splitter cell");
  return cells_[row * columns_ + column];
}

// Null with a single row, because the root then divides columns and must not be given row sizes.
QSplitter* QtSplitter::RowSplitter() const { return rows_ > 1 ? root_.data() : nullptr; }

// Null with a single column. With several rows each row has a splitter of its own, and a row out
// of range throws.
QSplitter* QtSplitter::ColumnSplitter(int row) const {
  if (columns_ == 1) return nullptr;
  return rows_ == 1 ? root_.data() : rowSplitters_.at(row).data();
}

// Replaces whatever the cell held, be it a pane or a nested splitter.
void QtSplitter::SetPane(int row, int column, Window& pane, Size initial) {
  Cell& cell = At(row, column);
  cell.nested.reset();
  delete cell.pane.data();
  auto* widget = new QtPaneWidget(pane, cell.container);
  cell.pane = widget;
  cell.order = ++placed_;
  PutInto(cell.container, widget);
  // The initial size counts just while no ideal is set. If the first pane of a column brings a
  // width of 200 and a second one below it 150, the column keeps 200.
  if (columnInfo_[column].ideal == 0) columnInfo_[column].ideal = initial.cx;
  if (rowInfo_[row].ideal == 0) rowInfo_[row].ideal = initial.cy;
  // Called with the widget in its container, so that the pane finds its host when it creates its
  // controls.
  pane.OnCreate();
  RecalcLayout();
}

// The cell owns the nested splitter. The returned reference ends when the cell is split again or
// given a pane, or when this splitter is destroyed.
Splitter& QtSplitter::SplitCell(int row, int column, int rows, int columns) {
  Cell& cell = At(row, column);
  delete cell.pane.data();
  cell.nested = std::make_unique<QtSplitter>(rows, columns, cell.container);
  // One counter numbers panes and nested splitters alike; CollectPanes sorts by it.
  cell.order = ++placed_;
  PutInto(cell.container, cell.nested->Widget());
  return *cell.nested;
}

// Null for an empty cell and for one that was split; GetNested answers for the latter.
Window* QtSplitter::GetPane(int row, int column) const {
  const Cell& cell = At(row, column);
  return cell.pane ? cell.pane->GetWindow() : nullptr;
}

Splitter* QtSplitter::GetNested(int row, int column) const { return At(row, column).nested.get(); }

// Sets the share back to 0, so a fixed height replaces an earlier share. The minimum reaches the
// containers at once, the ideal height with the next RecalcLayout.
void QtSplitter::SetRowInfo(int row, int ideal, int minimum) {
  rowInfo_.at(row) = {ideal, minimum, 0.0};
  for (int c = 0; c < columns_; ++c)
    if (QWidget* container = At(row, c).container) container->setMinimumHeight(std::max(minimum, 0));
}

// The first call installs the watchers and applies the shares. Later calls just store the new
// share, which takes effect with the next resize.
void QtSplitter::SetRowShare(int row, double share) {
  rowInfo_.at(row).share = std::clamp(share, 0.0, 1.0);
  QSplitter* splitter = RowSplitter();
  // The property marks a splitter that already has its watchers, so they are not connected a
  // second time. A single row has no row splitter and nothing to share.
  if (!splitter || splitter->property("vudShares").isValid()) return;
  splitter->setProperty("vudShares", true);
  // A divider the user dragged stays where he put it.
  QObject::connect(splitter, &QSplitter::splitterMoved, splitter, [this] {
    // splitterMoved comes from dragging and not from setSizes, so ApplyRowShares does not wipe the
    // shares itself. One drag ends the shares of all rows.
    for (Info& info : rowInfo_) info.share = 0.0;
  });
  // The tap belongs to the splitter and is deleted with it. It answers false because it merely
  // watches the resize.
  new QtEventTap(splitter, [this](QEvent* event) {
    if (event->type() == QEvent::Resize) ApplyRowShares();
    return false;
  });
  ApplyRowShares();
}

void QtSplitter::ApplyRowShares() {
  QSplitter* splitter = RowSplitter();
  // Before the first layout there is no height to take a share of; the resize event brings the
  // shares in later.
  if (!splitter || splitter->height() <= 0) return;
  bool shared = false;
  for (Info& info : rowInfo_)
    if (info.share > 0) {
      // Overwrites the stored ideal. A share of 0.25 in a splitter 401 pixels high gives 100, the
      // fraction being cut off.
      info.ideal = static_cast<int>(info.share * splitter->height());
      shared = true;
    }
  if (shared) Apply(splitter, rowInfo_);
}

void QtSplitter::SetColumnInfo(int column, int ideal, int minimum) {
  columnInfo_.at(column) = {ideal, minimum};
  for (int r = 0; r < rows_; ++r)
    if (QWidget* container = At(r, column).container) container->setMinimumWidth(std::max(minimum, 0));
}

// Gives the height on screen once the splitter has one, and the stored ideal before that. A single
// row has the whole height of the root.
void QtSplitter::GetRowInfo(int row, int& current, int& minimum) const {
  const Info& info = rowInfo_.at(row);
  minimum = info.minimum;
  current = info.ideal;
  if (QSplitter* splitter = RowSplitter(); splitter && splitter->height() > 0) current = splitter->sizes().value(row);
  else if (!splitter && root_ && root_->height() > 0) current = root_->height();
}

void QtSplitter::GetColumnInfo(int column, int& current, int& minimum) const {
  const Info& info = columnInfo_.at(column);
  minimum = info.minimum;
  current = info.ideal;
  // Reads the first row for all. RecalcLayout gives each row the same widths, but the rows have
  // separate dividers, and one dragged in another row does not show here.
  if (QSplitter* splitter = ColumnSplitter(0); splitter && splitter->width() > 0) current = splitter->sizes().value(column);
  else if (!splitter && root_ && root_->width() > 0) current = root_->width();
}

// Gives each pane its ideal size, or its minimum if that is larger, and the last one what remains.
// With a total of 600 and ideals of 200 and 150 before the last pane, the sizes are 200, 150 and
// 250.
void QtSplitter::Apply(QSplitter* splitter, const std::vector<Info>& infos) {
  if (!splitter || infos.size() < 2) return;
  const int total = splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height();
  QList<int> sizes;
  int used = 0;
  for (size_t i = 0; i + 1 < infos.size(); ++i) {
    sizes << std::max(infos[i].ideal, infos[i].minimum);
    used += sizes.back();
  }
  // The last pane takes the rest, now and when the splitter grows.
  sizes << std::max(total > 0 ? total - used : infos.back().ideal, std::max(infos.back().minimum, 1));
  // Stretch factor 0 holds the other panes at their size when the splitter is resized.
  for (int i = 0; i < splitter->count(); ++i) splitter->setStretchFactor(i, i == splitter->count() - 1 ? 1 : 0);
  splitter->setSizes(sizes);
}

// Lays out the dividers of this splitter alone; a nested splitter has its own RecalcLayout.
void QtSplitter::RecalcLayout() {
  Apply(RowSplitter(), rowInfo_);
  for (int r = 0; r < rows_; ++r) Apply(ColumnSplitter(r), columnInfo_);
}

// Lists the panes in the order their cells were filled, not by position. A nested splitter stands
// at the place where its cell was split: if that came before a neighbouring pane, its panes come
// first even when they were added later.
void QtSplitter::CollectPanes(std::vector<QtPaneWidget*>& panes) const {
  std::vector<const Cell*> ordered;
  for (const Cell& cell : cells_)
    if (cell.pane || cell.nested) ordered.push_back(&cell);
  std::sort(ordered.begin(), ordered.end(), [](const Cell* a, const Cell* b) { return a->order < b->order; });
  for (const Cell* cell : ordered) {
    if (cell->pane) panes.push_back(cell->pane);
    if (cell->nested) cell->nested->CollectPanes(panes);
  }
}

// ---------------------------------------------------------------- frame base

namespace {

void SayCommandRunning() {
  // On another backend the cast gives null and nothing is said.
  if (auto* qt = dynamic_cast<QtBackend*>(&Current())) qt->SayCommandRunning();
}

// A window asked to close while a computation runs closes once it has
// ended (the close may still be refused then, by a Cancel). True when the
// close was put off.
bool PutOffClose(QWidget* window, bool& pending) {
  if (!Busy()) return false;
  SayCommandRunning();
  // A second attempt to close repeats the message but queues no second close.
  if (pending) return true;
  pending = true;
  // The flag is a member of the window and is captured by reference. The window must therefore be
  // tested before the flag is touched.
  AfterCommands([window = QPointer<QWidget>(window), &pending] {
    if (!window) return;
    // Cleared before the call, because close() comes back through the close event, which may have
    // to put the close off again.
    pending = false;
    window->close();
  });
  return true;
}

}  // namespace

// The running computation is checked first, so the owner is not asked while one is under way. A
// window without an onClose handler simply closes.
void FrameMainWindow::closeEvent(QCloseEvent* event) {
  if (PutOffClose(this, closePending_)) event->ignore();
  else if (onClose && !onClose()) event->ignore();
  else event->accept();
}

QtFrameBase::QtFrameBase(Window& owner)
    : owner_(&owner), window_(std::make_unique<FrameMainWindow>()), timers_(window_.get()) {
  keypadFilter_ = std::make_unique<KeyPressFilter>([this](QObject* watched, const QKeyEvent& event) {
    // The key goes to the focus widget of this frame's window, where a
    // text field may want it as a character.
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the keys of other windows and of objects that are no widgets. The window
    // comparison keeps a key from setting off commands in a frame that does not have it.
    if (!widget || widget->window() != window_.get() || TakesTyping(widget)) return false;
    return KeypadKey(event);
  });
  Bind(owner);
}

// Timers and shortcuts call back into this object, so they end before anything else. After
// WindowGone there is no owner left to release.
QtFrameBase::~QtFrameBase() {
  timers_.KillAll();
  for (QShortcut* shortcut : shortcuts_) delete shortcut;
  if (owner_) Release(*owner_);
}

// From here on Dispatch refuses commands, and the close and timer code skips the owner, since each
// tests owner_.
void QtFrameBase::WindowGone() {
  timers_.KillAll();
  owner_ = nullptr;
}

// The rectangle is ignored and the whole window is marked for painting. The painting itself waits
// for the event loop, whereas Update paints before it returns.
void QtFrameBase::Invalidate(const Rect*, bool) { window_->update(); }

void QtFrameBase::Update() { window_->repaint(); }

Rect QtFrameBase::ClientRect() const {
  QWidget* client = ClientWidget();
  return client ? Rect{0, 0, client->width(), client->height()} : Rect{};
}

void QtFrameBase::SetTimer(int id, int milliseconds) {
  timers_.Set(id, milliseconds, [this, id] {
    if (owner_) owner_->OnTimer(id);
  });
}

void QtFrameBase::KillTimer(int id) { timers_.Kill(id); }

void QtFrameBase::SetFocus() { window_->setFocus(Qt::OtherFocusReason); }

// Holds for a focus on any widget inside the frame, but not inside a dialog, because isAncestorOf
// does not look beyond its own window.
bool QtFrameBase::HasFocus() const { return window_->isAncestorOf(QApplication::focusWidget()); }

void QtFrameBase::ShowWindow(bool visible) { window_->setVisible(visible); }

// Asks whether the window was hidden, not whether the user can see it: a minimised or covered
// window counts as visible.
bool QtFrameBase::IsWindowVisible() const { return !window_->isHidden(); }

// Without a client widget the point comes back unchanged.
Point QtFrameBase::ClientToScreen(Point point) const {
  QWidget* client = ClientWidget();
  const QPoint global = client ? client->mapToGlobal(QPoint(point.x, point.y)) : QPoint(point.x, point.y);
  return {global.x(), global.y()};
}

// setGeometry on a top-level window leaves out the title bar and borders, so the rectangle
// describes the inner area.
void QtFrameBase::MoveWindow(const Rect& rect) { window_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height()); }

// Calls itself for submenus. The menu data can change while a menu is closed, so each menu brings
// its actions up to date just before it opens.
void QtFrameBase::AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items) {
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this] { SyncActions(); });
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    // '&' marks the mnemonic and '\t' starts the shortcut column in Qt as in
    // the stored texts; the keys themselves are the accelerators' shortcuts.
    const QString text = ToQString(item.text);
    if (!item.submenu.empty()) {
      QMenu* submenu = menu->addMenu(text);
      submenu->setEnabled(item.enabled);
      AddMenuItems(submenu, item.submenu);
      continue;
    }
    QAction* action = menu->addAction(text);
    // Copied, because the connection outlives the reference to the item.
    const int id = item.id;
    action->setData(id);
    action->setEnabled(item.enabled);
    // An action is checkable just if its item is checked now; SyncActions makes others checkable
    // when they need it.
    action->setCheckable(item.checked);
    action->setChecked(item.checked);
    QObject::connect(action, &QAction::triggered, action, [this, id] {
      Dispatch(id);
      SyncActions();  // a checkable action toggled itself; the menu data decides
    });
    menuActions_.push_back(action);
  }
}

// Rebuilds the whole bar from the menu shown at present. It can run in the middle of a command
// that came from the old bar.
void QtFrameBase::BuildMenuBar() {
  QMenuBar* bar = window_->menuBar();
  // Only the menus of the bar's own items: the bar keeps a menu of its own
  // for the "»" button that shows the items it has no room for, and that
  // one must stay a popup of the bar.
  QList<QMenu*> old;
  for (QAction* action : bar->actions())
    if (QMenu* menu = action->menu(); menu && menu->parent() == bar) old.push_back(menu);
  bar->clear();
  // The menu bar changes when a menu command opens or closes a window, while
  // the menu that issued it may still be finishing its own event. A deferred
  // delete is not enough: inside a message box that the command shows, it
  // would run in the box's event loop, under the menu's own code. So they go
  // once no command runs; until then the window keeps them, and frees them if
  // it goes first.
  for (QMenu* menu : old) {
    // The flags are passed along because setParent without them would turn the popup into an
    // ordinary child widget.
    menu->setParent(window_.get(), menu->windowFlags());
    AfterCommands([menu = QPointer<QMenu>(menu)] {
      if (menu) menu->deleteLater();
    });
  }
  // Forgets the old actions before the new ones are collected, so SyncActions works on the current
  // bar.
  menuActions_.clear();
  const Menu* menu = ShownMenu();
  if (!menu) return;
  for (const MenuItem& top : menu->items) {
    if (top.separator) continue;
    // An entry without a submenu sits in the bar as a command of its own.
    if (top.submenu.empty()) {
      QAction* action = bar->addAction(ToQString(top.text));
      const int id = top.id;
      action->setData(id);
      action->setEnabled(top.enabled);
      QObject::connect(action, &QAction::triggered, action, [this, id] { Dispatch(id); });
      menuActions_.push_back(action);
      continue;
    }
    QMenu* popup = bar->addMenu(ToQString(top.text));
    popup->setEnabled(top.enabled);
    AddMenuItems(popup, top.submenu);
  }
}

// Copies the enabled and checked state from the menu data to the Qt actions, matching them by
// command id. Actions that are gone or whose id is no longer in the menu are passed over.
void QtFrameBase::SyncActions() {
  const Menu* menu = ShownMenu();
  if (!menu) return;
  for (const QPointer<QAction>& action : menuActions_) {
    if (!action) continue;
    const MenuItem* item = menu->Find(action->data().toInt());
    if (!item) continue;
    action->setEnabled(item->enabled);
    // Has to come before setChecked, which does nothing on an action that is not checkable.
    if (item->checked) action->setCheckable(true);
    action->setChecked(item->checked);
  }
}

// Translates an accelerator into Qt key sequences. There can be two where different keys give the
// same character, and none for a key without a counterpart; the caller then installs no shortcut.
QList<QKeySequence> KeySequencesOf(const Accelerator& accelerator) {
  if (accelerator.modifiers & Accelerator::kCharCode) {
    // Control characters, as the keys that type them.
    const int c = accelerator.key;
    // The codes 1 to 26 stand for Ctrl+A to Ctrl+Z: code 3 gives Key_A + 2, which is Ctrl+C.
    if (c >= 1 && c <= 26) return {QKeySequence(Qt::ControlModifier | Qt::Key(Qt::Key_A + c - 1))};
    if (c == 28) return {QKeySequence(Qt::ControlModifier | Qt::Key_Backslash), QKeySequence(Qt::ControlModifier | Qt::Key_Less)};
    if (c == 31) return {QKeySequence(Qt::ControlModifier | Qt::Key_Minus), QKeySequence(Qt::ControlModifier | Qt::Key_Underscore)};
    if (c >= 0x20 && c < 0x7f) return {QKeySequence(Qt::Key(c))};
    return {};
  }
  Qt::KeyboardModifiers modifiers;
  if (accelerator.modifiers & Accelerator::kShift) modifiers |= Qt::ShiftModifier;
  if (accelerator.modifiers & Accelerator::kControl) modifiers |= Qt::ControlModifier;
  if (accelerator.modifiers & Accelerator::kAlt) modifiers |= Qt::AltModifier;
  const int vk = accelerator.key;
  int key = 0;
  // Both numberings run without gaps, so the distance from F1 carries over: VK_F1 + 4 becomes
  // Key_F5. Digits and capital letters have the same codes on both sides.
  if (vk >= VK_F1 && vk <= VK_F1 + 23) key = Qt::Key_F1 + (vk - VK_F1);
  else if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) key = vk;
  else {
    switch (vk) {
      case VK_BACK: key = Qt::Key_Backspace; break;
      case VK_TAB: key = Qt::Key_Tab; break;
      case VK_RETURN: key = Qt::Key_Return; break;
      case VK_ESCAPE: key = Qt::Key_Escape; break;
      case VK_SPACE: key = Qt::Key_Space; break;
      case VK_PRIOR: key = Qt::Key_PageUp; break;
      case VK_NEXT: key = Qt::Key_PageDown; break;
      case VK_END: key = Qt::Key_End; break;
      case VK_HOME: key = Qt::Key_Home; break;
      case VK_LEFT: key = Qt::Key_Left; break;
      case VK_UP: key = Qt::Key_Up; break;
      case VK_RIGHT: key = Qt::Key_Right; break;
      case VK_DOWN: key = Qt::Key_Down; break;
      case VK_INSERT: key = Qt::Key_Insert; break;
      case VK_DELETE: key = Qt::Key_Delete; break;
      // InstallAccelerators keeps these away from shortcuts, but FreeAcceleratorKeys asks for the
      // sequences of every accelerator, so they are translated as well.
      case VK_ADD:
        key = Qt::Key_Plus;
        modifiers |= Qt::KeypadModifier;
        break;
      case VK_SUBTRACT:
        key = Qt::Key_Minus;
        modifiers |= Qt::KeypadModifier;
        break;
      default: return {};
    }
  }
  return {QKeySequence(QKeyCombination(modifiers, Qt::Key(key)))};
}

// Replaces the whole table. The full list stays in accelerators_, where Enabled and
// FreeAcceleratorKeys use it; the keypad entries go to a list of their own for KeypadKey, since a
// shortcut would take the key before a text field could.
void QtFrameBase::InstallAccelerators(std::vector<Accelerator> accelerators) {
  for (QShortcut* shortcut : shortcuts_) delete shortcut;
  shortcuts_.clear();
  keypadAccelerators_.clear();
  accelerators_ = std::move(accelerators);
  for (const Accelerator& accelerator : accelerators_) {
    if (IsKeypadAccelerator(accelerator)) {
      keypadAccelerators_.push_back(accelerator);
      continue;
    }
    for (const QKeySequence& keys : KeySequencesOf(accelerator)) {
      auto* shortcut = new QShortcut(keys, window_.get());
      shortcut->setContext(Qt::WindowShortcut);
      // Fixed at installation. Dispatch checks the command again when the key is pressed.
      shortcut->setEnabled(accelerator.enabled);
      const int id = accelerator.commandId;
      QObject::connect(shortcut, &QShortcut::activated, shortcut, [this, id] { Dispatch(id); });
      shortcuts_.push_back(shortcut);
    }
  }
}

// Returns true when the key is used up, even if Dispatch then refuses the command. The keypad flag
// is required so that + and - on the main keyboard do not trigger these accelerators.
bool QtFrameBase::KeypadKey(const QKeyEvent& event) {
  if (!event.modifiers().testFlag(Qt::KeypadModifier) || keypadAccelerators_.empty()) return false;
  const int key = VirtualKeyOf(event.key(), true);
  int modifiers = 0;
  if (event.modifiers() & Qt::ShiftModifier) modifiers |= Accelerator::kShift;
  if (event.modifiers() & Qt::ControlModifier) modifiers |= Accelerator::kControl;
  if (event.modifiers() & Qt::AltModifier) modifiers |= Accelerator::kAlt;
  const Accelerator* accelerator = FindAccelerator(keypadAccelerators_, key, modifiers);
  if (!accelerator || !accelerator->enabled) return false;
  Dispatch(accelerator->commandId);
  return true;
}

bool QtFrameBase::Enabled(int id) const {
  // ShownMenu is not const because other callers need a Menu they can change; here the menu is
  // passed on just to be looked up.
  auto* self = const_cast<QtFrameBase*>(this);
  return CommandEnabled(id, self->ShownMenu(), accelerators_, Buttons());
}

// False means the command did not run here: no owner, disabled, or another one still running.
// Otherwise the result is that of the routing.
bool QtFrameBase::Dispatch(int id) {
  if (!owner_ || !Enabled(id)) return false;
  // A timer, or a key that slipped through, while a computation runs: the
  // new command would run inside it, on data the first one holds.
  if (Busy()) {
    SayCommandRunning();
    return false;
  }
  // It has to be a named object. An unnamed temporary would end with this statement, before the
  // command is routed.
  const CommandScope command;
  return RouteCommand(id, ActivePaneWindow(), ActiveChildOwner(), *owner_, fallback_);
}

namespace {

// Every menu of the bar in sight: a window opens at least as wide as its
// menu bar wants, as far as the screen allows, and maximised it fills the
// screen even where no window manager maximises it.
void MakeRoomForMenuBar(QMainWindow& window, bool maximized) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  if (maximized) {
    window.setGeometry(available);
    return;
  }
  // Widens the window but never narrows it. If the bar wants 900 pixels, the window has 640 and
  // the screen offers 800, the width becomes 800.
  const int wanted = window.menuBar()->sizeHint().width();
  if (window.width() >= wanted) return;
  window.resize(std::min(wanted, available.width()), std::min(window.height(), available.height()));
}

}  // namespace

// The size is set before the window is shown, so it opens at its final width.
void QtFrameBase::ApplyShowState(ShowState state) {
  switch (state) {
    case ShowState::Hidden: window_->hide(); break;
    case ShowState::Normal:
      MakeRoomForMenuBar(*window_, false);
      window_->showNormal();
      break;
    case ShowState::Maximized:
      MakeRoomForMenuBar(*window_, true);
      window_->showMaximized();
      break;
    case ShowState::Minimized: window_->showMinimized(); break;
  }
}

// The order of the tests matters: a hidden window keeps its minimised or maximised state, and a
// minimised one can be maximised at the same time.
ShowState QtFrameBase::CurrentShowState() const {
  if (window_->isHidden()) return ShowState::Hidden;
  if (window_->isMinimized()) return ShowState::Minimized;
  if (window_->isMaximized()) return ShowState::Maximized;
  return ShowState::Normal;
}

// ---------------------------------------------------------------- MDI child

// The sub-window asks the child's owner before it closes.
class QtMdiChild::SubWindowWidget : public QMdiSubWindow {
 public:
  // With WA_DeleteOnClose Qt frees the sub-window after an accepted close, so nobody else may
  // delete it on that path.
  explicit SubWindowWidget(QtMdiChild* child) : child_(child) { setAttribute(Qt::WA_DeleteOnClose); }
  // Cuts the link when the child object goes first. A later close event then neither asks nor
  // removes anything.
  void Forget() { child_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (child_ && PutOffClose(this, closePending_)) {
      event->ignore();
      return;
    }
    if (child_ && !child_->AllowClose()) {
      event->ignore();
      return;
    }
    // The member is cleared before RemoveChild frees the child, so nothing that runs from there on
    // can reach the child through this window.
    if (QtMdiChild* child = child_) {
      child_ = nullptr;
      child->frame_.RemoveChild(child);  // deletes the child object, not this
    }
    QMdiSubWindow::closeEvent(event);
  }

 private:
  QtMdiChild* child_;
  bool closePending_ = false;
};

// Builds the sub-window with an empty client container, which CreateSplitter or SetContent fills
// later. The connections capture this object although the sub-window is their context, so the
// destructor has to cut them itself.
QtMdiChild::QtMdiChild(QtMdiFrame& frame, Window& owner, const std::string& title)
    : frame_(frame), owner_(&owner), title_(title) {
  auto* sub = new SubWindowWidget(this);
  sub_ = sub;
  client_ = MakeContainer(nullptr);
  client_->setObjectName(QStringLiteral("childClient"));
  sub->setWidget(client_);
  sub->setWindowTitle(ToQString(title));
  sub->setObjectName(QStringLiteral("childWindow"));
  frame.Area()->addSubWindow(sub);
  stateWatch_ = QObject::connect(sub, &QMdiSubWindow::windowStateChanged, sub,
                                 [this](Qt::WindowStates, Qt::WindowStates now) {
                                   if (!(now & (Qt::WindowMaximized | Qt::WindowMinimized))) TakeFirstNormalSize();
                                   if (frame_.active_ == this) frame_.RefreshTitle();
                                 });
  timers_ = std::make_unique<QtTimers>(sub);
  focusWatch_ =
      QObject::connect(qApp, &QApplication::focusChanged, sub, [this](QWidget*, QWidget* now) { FocusMoved(now); });
  Bind(owner);
}

// The watchers are cut first, because tearing down moves the focus and changes states. After
// RemoveChild sub_ is null, and the sub-window that is still handling its close event is left
// alone.
QtMdiChild::~QtMdiChild() {
  QObject::disconnect(focusWatch_);
  QObject::disconnect(stateWatch_);
  timers_->KillAll();
  Teardown();
  if (auto* sub = static_cast<SubWindowWidget*>(sub_.data())) {
    sub->Forget();
    delete sub;
  }
}

QMdiSubWindow* QtMdiChild::SubWindow() const { return sub_; }

void QtMdiChild::SetTitle(const std::string& title) {
  title_ = title;
  if (sub_) sub_->setWindowTitle(ToQString(title));
  frame_.RefreshTitle();
}

// A child shows either a splitter or a single content pane, so each of the two setters removes
// what the other one made. The returned reference lasts until one of them is called again.
Splitter& QtMdiChild::CreateSplitter(int rows, int columns) {
  delete content_.data();
  splitter_ = std::make_unique<QtSplitter>(rows, columns, client_);
  PutInto(client_, splitter_->Widget());
  return *splitter_;
}

void QtMdiChild::SetContent(Window& content) {
  splitter_.reset();
  delete content_.data();
  content_ = new QtPaneWidget(content, client_);
  PutInto(client_, content_);
  // Comes last, when the pane widget is already in the client area.
  content.OnCreate();
}

std::vector<QtPaneWidget*> QtMdiChild::PaneWidgets() const {
  std::vector<QtPaneWidget*> panes;
  if (splitter_) splitter_->CollectPanes(panes);
  if (content_) panes.push_back(content_);
  return panes;
}

QtPaneWidget* QtMdiChild::PaneWidget(const Window& pane) const {
  for (QtPaneWidget* widget : PaneWidgets())
    if (widget->GetWindow() == &pane) return widget;
  return nullptr;
}

std::vector<Window*> QtMdiChild::Panes() const {
  std::vector<Window*> panes;
  for (QtPaneWidget* widget : PaneWidgets())
    if (widget->GetWindow()) panes.push_back(widget->GetWindow());
  return panes;
}

void QtMdiChild::SetActivePane(Window& pane) {
  QtPaneWidget* widget = PaneWidget(pane);
  if (!widget) return;
  // The new pane is stored before the two are notified, so a focus change they cause finds it
  // active and FocusMoved does not notify again. The old pane hears of the change first.
  if (activePane_ != &pane) {
    Window* old = activePane_;
    activePane_ = &pane;
    if (old) old->OnActivateView(false);
    pane.OnActivateView(true);
  }
  // The pane may have handed the focus to one of its controls.
  if (!widget->isAncestorOf(QApplication::focusWidget())) widget->setFocus(Qt::OtherFocusReason);
}

// Follows a focus change made by the user or by Qt. When the focus leaves the child or the whole
// program, the last pane stays active, so commands still have a target.
void QtMdiChild::FocusMoved(QWidget* now) {
  if (tornDown_ || !now || !client_ || !client_->isAncestorOf(now)) return;
  for (QtPaneWidget* widget : PaneWidgets()) {
    if (widget != now && !widget->isAncestorOf(now)) continue;
    Window* pane = widget->GetWindow();
    if (!pane || pane == activePane_) return;
    Window* old = activePane_;
    activePane_ = pane;
    if (old) old->OnActivateView(false);
    pane->OnActivateView(true);
    return;
  }
}

void QtMdiChild::Activate() { frame_.ActivateChild(this); }

void QtMdiChild::Maximize() {
  if (sub_) sub_->showMaximized();
}

void QtMdiChild::Restore() {
  if (sub_) sub_->showNormal();
}

bool QtMdiChild::IsMaximized() const { return sub_ && sub_->isMaximized(); }

// Runs once, when the child first has neither the maximised nor the minimised state; MoveWindow
// can settle the size before that.
void QtMdiChild::TakeFirstNormalSize() {
  if (hasNormalSize_ || !sub_ || !frame_.Area()) return;
  // The area maximises a window it activates while another is maximised,
  // and may report the change of state before the window is maximised: a
  // size given then would be lost with the maximised geometry, and the
  // window would restore to the few pixels it had before.
  if (sub_->isMaximized() || sub_->isMinimized()) return;
  hasNormalSize_ = true;
  // Three quarters of the area, stepped down and right by the window's
  // place among the others, as cascaded windows lie; never below what its
  // panes need.
  const QSize area = frame_.Area()->viewport()->size();
  // An area of 1000 by 600 gives 750 by 450, unless the usable limits or the minimum size hint ask
  // for more. The usable limits are themselves capped at the area.
  const QSize size = QSize(std::max(area.width() * 3 / 4, std::min(area.width(), kUsableWidth)),
                           std::max(area.height() * 3 / 4, std::min(area.height(), kUsableHeight)))
                         .expandedTo(sub_->minimumSizeHint());
  int place = 0;
  for (const auto& child : frame_.children_) {
    if (child.get() == this) break;
    ++place;
  }
  const int step = sub_->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub_) + 4;
  // The steps repeat after four windows: with a step of 30 the offsets are 0, 30, 60, 90 and then
  // 0 again.
  const int offset = step * (place % 4);
  // Keeps the window inside the area: in one 1000 pixels wide, a window of 950 moves right by 50
  // at most.
  const int left = std::min(offset, std::max(area.width() - size.width(), 0));
  const int top = std::min(offset, std::max(area.height() - size.height(), 0));
  sub_->setGeometry(left, top, size.width(), size.height());
}

// closeAllowed_ stands for a yes already given to the frame's Close, so the owner is not asked the
// same question twice.
bool QtMdiChild::AllowClose() { return closeAllowed_ || !owner_ || owner_->OnClose(); }

bool QtMdiChild::Close() {
  QPointer<QMdiSubWindow> sub = sub_;
  // The close event may delete this object.
  return sub && sub->close();
}

// Runs once, though both RemoveChild and the destructor call it. All panes hear OnDestroy while
// every pane is still attached to its host, and the owner comes last, so a pane can still use its
// neighbours and its owner.
void QtMdiChild::Teardown() {
  if (tornDown_) return;
  tornDown_ = true;
  const std::vector<QtPaneWidget*> panes = PaneWidgets();
  for (QtPaneWidget* widget : panes)
    if (Window* pane = widget->GetWindow()) pane->OnDestroy();
  for (QtPaneWidget* widget : panes) widget->Host().Detach();
  activePane_ = nullptr;
  if (owner_) {
    Window* owner = owner_;
    owner->OnDestroy();
    // Tested again, because the owner's OnDestroy may have cleared owner_.
    if (owner_) Release(*owner_);
    owner_ = nullptr;
  }
}

void QtMdiChild::Invalidate(const Rect*, bool) {
  if (client_) client_->update();
  for (QtPaneWidget* widget : PaneWidgets()) widget->update();
}

void QtMdiChild::Update() {
  for (QtPaneWidget* widget : PaneWidgets()) widget->repaint();
}

Rect QtMdiChild::ClientRect() const { return client_ ? Rect{0, 0, client_->width(), client_->height()} : Rect{}; }

void QtMdiChild::SetTimer(int id, int milliseconds) {
  timers_->Set(id, milliseconds, [this, id] {
    if (owner_) owner_->OnTimer(id);
  });
}

void QtMdiChild::KillTimer(int id) { timers_->Kill(id); }

// Goes through SetActivePane, so a control inside the active pane that already has the focus keeps
// it.
void QtMdiChild::SetFocus() {
  if (activePane_) SetActivePane(*activePane_);
  else if (sub_) sub_->setFocus(Qt::OtherFocusReason);
}

bool QtMdiChild::HasFocus() const { return sub_ && sub_->isAncestorOf(QApplication::focusWidget()); }

void QtMdiChild::ShowWindow(bool visible) {
  if (sub_) sub_->setVisible(visible);
}

// A child that was not hidden itself counts as visible even while the frame is off the screen.
bool QtMdiChild::IsWindowVisible() const { return sub_ && !sub_->isHidden(); }

Point QtMdiChild::ClientToScreen(Point point) const {
  const QPoint global = client_ ? client_->mapToGlobal(QPoint(point.x, point.y)) : QPoint(point.x, point.y);
  return {global.x(), global.y()};
}

void QtMdiChild::MoveWindow(const Rect& rect) {
  if (!sub_) return;
  sub_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  // A size given on purpose must not be replaced by the cascade of TakeFirstNormalSize. While the
  // window is maximised or minimised the flag stays as it was.
  if (!sub_->isMaximized() && !sub_->isMinimized()) hasNormalSize_ = true;
}

// ---------------------------------------------------------------- MDI frame

QtMdiFrame::QtMdiFrame(Window& owner) : QtFrameBase(owner) {
  FrameMainWindow* main = window_.get();
  main->onClose = [this] { return Close(); };
  area_ = new QMdiArea(main);
  area_->setObjectName(QStringLiteral("mdiArea"));
  area_->setBackground(QBrush(QColor(128, 128, 128)));
  main->setCentralWidget(area_);
  toolbar_ = main->addToolBar(QStringLiteral("Toolbar"));
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setIconSize(QSize(16, 15));
  main->statusBar()->setObjectName(QStringLiteral("statusBar"));
  title_ = FromQString(main->windowTitle());
  shownTitle_ = main->windowTitle();
  // A maximised sub-window rewrites the main window's title by itself, and
  // not in every order of showing the windows; the frame's title stands.
  QObject::connect(main, &QWidget::windowTitleChanged, main, [this](const QString& title) {
    // Setting the title sends the signal again, now with the text of shownTitle_, so the second
    // call stops here.
    if (title != shownTitle_) window_->setWindowTitle(shownTitle_);
  });
  QObject::connect(area_, &QMdiArea::subWindowActivated, main,
                   [this](QMdiSubWindow* window) { SubWindowActivated(window); });
  owner.OnCreate();
}

QtMdiFrame::~QtMdiFrame() {
  // Children go without asking: the program is ending.
  active_ = nullptr;
  while (!children_.empty()) {
    std::unique_ptr<QtMdiChild> child = std::move(children_.back());
    children_.pop_back();
    child->Teardown();
  }
}

QWidget* QtMdiFrame::ClientWidget() const { return area_; }

void QtMdiFrame::SetTitle(const std::string& title) {
  title_ = title;
  RefreshTitle();
}

void QtMdiFrame::RefreshTitle() {
  // The active document's name follows the frame's own title: in brackets
  // while its window fills the frame, else after a dash.
  QString title = ToQString(title_);
  // With the title "Frame" and a child "One" the result is "Frame - [One]" when the child is
  // maximised and "Frame - One" otherwise. An untitled child adds nothing.
  if (active_ && !active_->title_.empty()) {
    const QString name = ToQString(active_->title_);
    title = active_->IsMaximized() ? QStringLiteral("%1 - [%2]").arg(title, name)
                                   : QStringLiteral("%1 - %2").arg(title, name);
  }
  // Stored before the window gets it; the watcher in the constructor would otherwise put the
  // previous title back.
  shownTitle_ = title;
  window_->setWindowTitle(title);
}

Menu* QtMdiFrame::ShownMenu() { return showingDocumentMenu_ ? &documentMenu_ : &menu_; }

// The document menu shows while there is a child and such a menu was set. The bar is rebuilt just
// when that choice changes or the bar is empty.
void QtMdiFrame::RefreshMenuBar() {
  const bool document = hasDocumentMenu_ && !children_.empty();
  if (document == showingDocumentMenu_ && !window_->menuBar()->actions().isEmpty()) return;
  showingDocumentMenu_ = document;
  BuildMenuBar();
}

// While the document menu is showing, the new menu is stored and appears once the last child is
// gone.
void QtMdiFrame::SetMenu(const Menu& menu) {
  menu_ = menu;
  if (!showingDocumentMenu_) BuildMenuBar();
  else RefreshMenuBar();
}

void QtMdiFrame::SetDocumentMenu(const Menu& menu) {
  documentMenu_ = menu;
  hasDocumentMenu_ = true;
  if (showingDocumentMenu_) BuildMenuBar();
  else RefreshMenuBar();
}


void QtMdiFrame::SetToolbar(std::vector<ToolbarButton> buttons) {
  toolbarButtons_ = std::move(buttons);
  // Taken before clear(), which removes the actions from the toolbar without deleting them.
  const QList<QAction*> old = toolbar_->actions();
  toolbar_->clear();
  qDeleteAll(old);
  for (const ToolbarButton& button : toolbarButtons_) {
    if (button.commandId == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* action = toolbar_->addAction(ToIcon(button.picture), ToQString(button.tooltip));
    action->setToolTip(ToQString(button.tooltip));
    action->setStatusTip(ToQString(button.tooltip));
    action->setData(button.commandId);
    action->setEnabled(button.enabled);
    const int id = button.commandId;
    QObject::connect(action, &QAction::triggered, action, [this, id] { Dispatch(id); });
  }
}

void QtMdiFrame::ShowToolbar(bool visible) { toolbar_->setVisible(visible); }

bool QtMdiFrame::IsToolbarVisible() const { return !toolbar_->isHidden(); }

void QtMdiFrame::SetStatusText(const std::string& text) { window_->statusBar()->showMessage(ToQString(text)); }

std::string QtMdiFrame::StatusText() const { return FromQString(window_->statusBar()->currentMessage()); }

// In Qt a key claimed by two shortcuts of one window is ambiguous and triggers neither. The
// sub-window's own actions, such as those of its system menu, therefore give up the keys that the
// accelerators use.
void QtMdiFrame::FreeAcceleratorKeys(QMdiSubWindow* sub) const {
  if (!sub) return;
  QList<QKeySequence> taken;
  for (const Accelerator& accelerator : accelerators_) taken += KeySequencesOf(accelerator);
  for (QAction* action : sub->findChildren<QAction*>()) {
    QList<QKeySequence> keys = action->shortcuts();
    const qsizetype before = keys.size();
    keys.removeIf([&](const QKeySequence& k) { return taken.contains(k); });
    if (keys.size() != before) action->setShortcuts(keys);
  }
}

void QtMdiFrame::SetAccelerators(std::vector<Accelerator> accelerators) {
  InstallAccelerators(std::move(accelerators));
  // Covers the children that exist now; CreateChild does the same for later ones.
  for (const auto& child : children_) FreeAcceleratorKeys(child->SubWindow());
}

// The child is in the list before the owner's OnCreate runs, so FindChild and Children already
// know it there. The menu bar is refreshed after that, since it depends on the list, and the
// activation comes last.
MdiChild& QtMdiFrame::CreateChild(Window& owner, const std::string& title) {
  children_.push_back(std::make_unique<QtMdiChild>(*this, owner, title));
  QtMdiChild* child = children_.back().get();
  FreeAcceleratorKeys(child->SubWindow());
  owner.OnCreate();
  child->SubWindow()->showMaximized();
  RefreshMenuBar();
  ActivateChild(child);
  return *child;
}

std::vector<MdiChild*> QtMdiFrame::Children() const {
  std::vector<MdiChild*> out;
  for (const auto& child : children_) out.push_back(child.get());
  return out;
}

MdiChild* QtMdiFrame::FindChild(const Window& owner) const {
  for (const auto& child : children_)
    if (child->owner_ == &owner) return child.get();
  return nullptr;
}

// A null child just deactivates the old one.
void QtMdiFrame::ActivateChild(QtMdiChild* child) {
  if (child && child->SubWindow() && area_->activeSubWindow() != child->SubWindow())
    area_->setActiveSubWindow(child->SubWindow());
  if (child == active_) return;
  QtMdiChild* old = active_;
  // Changed before the owners are told, so that a command or query from their handlers already
  // sees the new child.
  active_ = child;
  if (old && old->owner_) old->owner_->OnActivate(false);
  if (child && child->owner_) {
    child->owner_->OnActivate(true);
    child->owner_->OnSetFocus();
  }
  RefreshTitle();
}

void QtMdiFrame::SubWindowActivated(QMdiSubWindow* window) {
  if (!window) return;  // the area lost the focus; the active child stays
  for (const auto& child : children_)
    if (child->SubWindow() == window) return ActivateChild(child.get());
}

void QtMdiFrame::RemoveChild(QtMdiChild* child) {
  const auto at = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (at == children_.end()) return;
  if (active_ == child) {
    // The last of the other children becomes active, or none if this was the only one. It happens
    // while the leaving child still exists, so its owner can be told of the deactivation.
    QtMdiChild* next = nullptr;
    for (const auto& other : children_)
      if (other.get() != child) next = other.get();
    ActivateChild(next);
  }
  // Moved out of the list before the teardown, so the handlers that run there no longer find the
  // child. The local pointer keeps it alive until reset.
  std::unique_ptr<QtMdiChild> gone = std::move(*at);
  children_.erase(at);
  gone->Teardown();
  // The sub-window is closing and deletes itself.
  if (auto* sub = static_cast<QtMdiChild::SubWindowWidget*>(gone->sub_.data())) sub->Forget();
  // Without this the child's destructor would delete the sub-window in the middle of its own close
  // event.
  gone->sub_ = nullptr;
  gone.reset();
  RefreshMenuBar();
  RefreshTitle();
}

bool QtMdiFrame::Close() {
  // hide() and the OnDestroy handlers can lead back here; the second call then has nothing to do.
  if (closed_) return true;
  // Every window is asked before any closes, so that a Cancel keeps them all
  // open. The list is read afresh after each question: a question waits in
  // its own event loop.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    QtMdiChild* asked = children_[i].get();
    if (!asked->AllowClose()) {
      for (const auto& child : children_) child->closeAllowed_ = false;
      return false;
    }
    // Compared by address and not used directly, because the child may have been removed while its
    // question was open.
    for (const auto& child : children_)
      if (child.get() == asked) child->closeAllowed_ = true;
  }
  // Ends because each successful close takes the child off the list through RemoveChild. If one
  // fails, the permissions are withdrawn, and the next attempt asks again.
  while (!children_.empty())
    if (!children_.back()->Close()) {
      for (const auto& child : children_) child->closeAllowed_ = false;
      return false;
    }
  if (owner_ && !owner_->OnClose()) return false;
  // Set before the window is hidden and the owner is told, for the sake of a nested call.
  closed_ = true;
  window_->hide();
  if (owner_) owner_->OnDestroy();
  return true;
}

// ---------------------------------------------------------------- plain frame

QtSdiFrame::QtSdiFrame(Window& owner) : QtFrameBase(owner) {
  window_->setObjectName(QStringLiteral("frameWindow"));
  window_->onClose = [this] { return Close(); };
  title_ = FromQString(window_->windowTitle());
  owner.OnCreate();
}

QtSdiFrame::~QtSdiFrame() {
  // The pane widget belongs to the window, which the base class destroys later. The host is
  // detached here, while the widget still exists.
  if (content_) content_->Host().Detach();
}

QWidget* QtSdiFrame::ClientWidget() const { return window_->centralWidget(); }

void QtSdiFrame::SetTitle(const std::string& title) {
  title_ = title;
  window_->setWindowTitle(ToQString(title));
}

void QtSdiFrame::SetMenu(const Menu& menu) {
  menu_ = menu;
  BuildMenuBar();
}

void QtSdiFrame::SetAccelerators(std::vector<Accelerator> accelerators) { InstallAccelerators(std::move(accelerators)); }

void QtSdiFrame::SetContent(Window& content) {
  content_ = new QtPaneWidget(content, window_.get());
  // The main window takes ownership of the pane widget and disposes of the one it had before.
  window_->setCentralWidget(content_);
  content.OnCreate();
}

// The owner can refuse as long as nothing has changed. After that the content hears OnDestroy
// before the owner does, the same order as in an MDI child.
bool QtSdiFrame::Close() {
  if (closed_) return true;
  if (owner_ && !owner_->OnClose()) return false;
  closed_ = true;
  window_->hide();
  if (content_ && content_->GetWindow()) content_->GetWindow()->OnDestroy();
  if (owner_) owner_->OnDestroy();
  return true;
}

}  // namespace platform
