// The frames of Frames.h on Qt: splitters of QSplitter, the multiple-document
// main window (QMainWindow with a QMdiArea, a menu bar, shortcuts, a toolbar
// and a status bar, all built from platform data), its child windows, and a
// plain top-level frame.
#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QToolBar>
#include <memory>
#include <vector>

#include "platform/Frames.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/QtWindowHost.h"

class QAction;
class QKeyEvent;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QShortcut;
class QSplitter;

namespace platform {

class QtSplitter : public Splitter {
 public:
  QtSplitter(int rows, int columns, QWidget* parent);
  ~QtSplitter() override;

  QWidget* Widget() const;

  int Rows() const override { return rows_; }
  int Columns() const override { return columns_; }
  void SetPane(int row, int column, Window& pane, Size initial) override;
  Splitter& SplitCell(int row, int column, int rows, int columns) override;
  Window* GetPane(int row, int column) const override;
  Splitter* GetNested(int row, int column) const override;
  void SetRowInfo(int row, int ideal, int minimum) override;
  void SetRowShare(int row, double share) override;
  void SetColumnInfo(int column, int ideal, int minimum) override;
  void GetRowInfo(int row, int& current, int& minimum) const override;
  void GetColumnInfo(int column, int& current, int& minimum) const override;
  void RecalcLayout() override;

  // Pane widgets in placing order, nested splitters included.
  void CollectPanes(std::vector<QtPaneWidget*>& panes) const;

 private:
  struct Info {
    int ideal = 0;
    int minimum = 0;
    double share = 0.0;  // of the height, while above 0
  };
  struct Cell {
    QPointer<QWidget> container;
    QPointer<QtPaneWidget> pane;
    std::unique_ptr<QtSplitter> nested;
    int order = 0;
  };
  Cell& At(int row, int column);
  const Cell& At(int row, int column) const;
  QSplitter* RowSplitter() const;     // splits the rows (nullptr for one row)
  QSplitter* ColumnSplitter(int row) const;  // splits the columns of a row (nullptr for one column)
  static void Apply(QSplitter* splitter, const std::vector<Info>& infos);
  // The rows with a share take it of the row splitter's new height.
  void ApplyRowShares();

  int rows_;
  int columns_;
  QPointer<QSplitter> root_;
  std::vector<QPointer<QSplitter>> rowSplitters_;
  std::vector<Cell> cells_;
  std::vector<Info> rowInfo_;
  std::vector<Info> columnInfo_;
  int placed_ = 0;
};

// A QMainWindow whose close box asks the frame first.
class FrameMainWindow : public MainWindow {
 public:
  std::function<bool()> onClose;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool closePending_ = false;
};

// Menus, shortcuts, toolbar and command routing of a top-level frame.
class QtFrameBase : public WindowHost {
 public:
  explicit QtFrameBase(Window& owner);
  ~QtFrameBase() override;

  FrameMainWindow* MainWidget() const { return window_.get(); }
  const std::vector<QShortcut*>& Shortcuts() const { return shortcuts_; }

  void Invalidate(const Rect* rect, bool erase) override;
  void Update() override;
  void SetCapture() override {}
  void ReleaseCapture() override {}
  bool HasCapture() const override { return false; }
  Rect ClientRect() const override;
  void SetTimer(int id, int milliseconds) override;
  void KillTimer(int id) override;
  void SetCursor(CursorShape shape) override {}
  void SetFocus() override;
  bool HasFocus() const override;
  void ShowWindow(bool visible) override;
  bool IsWindowVisible() const override;
  Point ClientToScreen(Point point) const override;
  void MoveWindow(const Rect& rect) override;

 protected:
  void WindowGone() override;
  virtual Menu* ShownMenu() = 0;
  virtual const std::vector<ToolbarButton>* Buttons() const { return nullptr; }
  virtual Window* ActivePaneWindow() const = 0;
  virtual Window* ActiveChildOwner() const { return nullptr; }
  virtual QWidget* ClientWidget() const = 0;

  void BuildMenuBar();
  void SyncActions();
  void InstallAccelerators(std::vector<Accelerator> accelerators);
  bool Enabled(int id) const;
  bool Dispatch(int id);
  // A key pressed in the window that an accelerator of the keypad names:
  // its command runs, unless an editable text field has the focus.
  bool KeypadKey(const QKeyEvent& event);
  void ApplyShowState(ShowState state);
  ShowState CurrentShowState() const;
  void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items);

  Window* owner_;
  std::unique_ptr<FrameMainWindow> window_;
  std::string title_;
  Menu menu_;
  std::vector<Accelerator> accelerators_;
  std::vector<QShortcut*> shortcuts_;
  // Accelerators of the keypad (Num +, Num -). Qt's shortcuts miss keypad
  // keys on X11, so a filter of the window's key presses runs them.
  std::vector<Accelerator> keypadAccelerators_;
  std::unique_ptr<QObject> keypadFilter_;
  std::vector<QPointer<QAction>> menuActions_;
  std::function<bool(int)> fallback_;
  QtTimers timers_;
  bool closed_ = false;
};

class QtMdiFrame;

class QtMdiChild : public MdiChild, public WindowHost {
 public:
  QtMdiChild(QtMdiFrame& frame, Window& owner, const std::string& title);
  ~QtMdiChild() override;

  QMdiSubWindow* SubWindow() const;
  QtPaneWidget* PaneWidget(const Window& pane) const;

  Window& Owner() const override { return *owner_; }
  void SetTitle(const std::string& title) override;
  std::string Title() const override { return title_; }
  Splitter& CreateSplitter(int rows, int columns) override;
  Splitter* GetSplitter() const override { return splitter_.get(); }
  void SetContent(Window& content) override;
  std::vector<Window*> Panes() const override;
  Window* ActivePane() const override { return activePane_; }
  void SetActivePane(Window& pane) override;
  void Activate() override;
  void Maximize() override;
  void Restore() override;
  bool IsMaximized() const override;
  bool Close() override;

  // --- WindowHost of the owner ---
  void Invalidate(const Rect* rect, bool erase) override;
  void Update() override;
  void SetCapture() override {}
  void ReleaseCapture() override {}
  bool HasCapture() const override { return false; }
  Rect ClientRect() const override;
  void SetTimer(int id, int milliseconds) override;
  void KillTimer(int id) override;
  void SetCursor(CursorShape shape) override {}
  void SetFocus() override;
  bool HasFocus() const override;
  void ShowWindow(bool visible) override;
  bool IsWindowVisible() const override;
  Point ClientToScreen(Point point) const override;
  void MoveWindow(const Rect& rect) override;

 protected:
  void WindowGone() override { owner_ = nullptr; }

 private:
  friend class QtMdiFrame;
  class SubWindowWidget;
  std::vector<QtPaneWidget*> PaneWidgets() const;
  void FocusMoved(QWidget* now);
  // Asks the owner, unless the frame has asked already for a close of all.
  bool AllowClose();
  // Takes the child off the screen: panes, then the owner, get OnDestroy;
  // the Qt windows are left to delete themselves.
  void Teardown();
  // A window opened maximised has for its normal size only what its panes
  // ask for, a strip about a hundred pixels wide: the first time it is
  // restored it takes a usable share of the area instead.
  void TakeFirstNormalSize();
  static constexpr int kUsableWidth = 400;
  static constexpr int kUsableHeight = 300;

  QtMdiFrame& frame_;
  Window* owner_;
  std::string title_;
  QPointer<QMdiSubWindow> sub_;
  QPointer<QWidget> client_;
  std::unique_ptr<QtSplitter> splitter_;
  QPointer<QtPaneWidget> content_;
  Window* activePane_ = nullptr;
  std::unique_ptr<QtTimers> timers_;
  QMetaObject::Connection focusWatch_;
  QMetaObject::Connection stateWatch_;
  bool tornDown_ = false;
  bool closeAllowed_ = false;
  // It has been restored once, or placed by the program.
  bool hasNormalSize_ = false;
};

class QtMdiFrame : public MdiFrame, public QtFrameBase {
 public:
  explicit QtMdiFrame(Window& owner);
  ~QtMdiFrame() override;

  QMdiArea* Area() const { return area_; }
  QToolBar* ToolBar() const { return toolbar_; }

  Window& Owner() const override { return *owner_; }
  void SetTitle(const std::string& title) override;
  std::string Title() const override { return title_; }
  void SetMenu(const Menu& menu) override;
  Menu& GetMenu() override { return *ShownMenu(); }
  void MenuChanged() override { SyncActions(); }
  void SetAccelerators(std::vector<Accelerator> accelerators) override;
  void Show(ShowState state) override { ApplyShowState(state); }
  ShowState GetShowState() const override { return CurrentShowState(); }
  void SetFallbackHandler(std::function<bool(int)> handler) override { fallback_ = std::move(handler); }
  bool IsCommandEnabled(int id) const override { return Enabled(id); }
  bool TriggerCommand(int id) override { return Dispatch(id); }
  bool Close() override;

  void SetDocumentMenu(const Menu& menu) override;
  void SetToolbar(std::vector<ToolbarButton> buttons) override;
  const std::vector<ToolbarButton>& Toolbar() const override { return toolbarButtons_; }
  void ShowToolbar(bool visible) override;
  bool IsToolbarVisible() const override;
  void SetStatusText(const std::string& text) override;
  std::string StatusText() const override;
  MdiChild& CreateChild(Window& owner, const std::string& title) override;
  std::vector<MdiChild*> Children() const override;
  MdiChild* ActiveChild() const override { return active_; }
  MdiChild* FindChild(const Window& owner) const override;

 protected:
  Menu* ShownMenu() override;
  const std::vector<ToolbarButton>* Buttons() const override { return &toolbarButtons_; }
  Window* ActivePaneWindow() const override { return active_ ? active_->ActivePane() : nullptr; }
  Window* ActiveChildOwner() const override { return active_ ? active_->owner_ : nullptr; }
  QWidget* ClientWidget() const override;

 private:
  friend class QtMdiChild;
  void ActivateChild(QtMdiChild* child);
  void SubWindowActivated(QMdiSubWindow* window);
  void RemoveChild(QtMdiChild* child);
  void RefreshTitle();
  void RefreshMenuBar();
  // Qt's own keys of a sub-window (its system menu closes on Ctrl+W under
  // X11) give way to the accelerator table, so that no key is bound twice.
  void FreeAcceleratorKeys(QMdiSubWindow* sub) const;

  QPointer<QMdiArea> area_;
  QPointer<QToolBar> toolbar_;
  Menu documentMenu_;
  bool hasDocumentMenu_ = false;
  bool showingDocumentMenu_ = false;
  std::vector<ToolbarButton> toolbarButtons_;
  std::vector<std::unique_ptr<QtMdiChild>> children_;
  QtMdiChild* active_ = nullptr;
  // The title on the window: the frame's title with the active document's name.
  QString shownTitle_;
};

class QtSdiFrame : public SdiFrame, public QtFrameBase {
 public:
  explicit QtSdiFrame(Window& owner);
  ~QtSdiFrame() override;

  Window& Owner() const override { return *owner_; }
  void SetTitle(const std::string& title) override;
  std::string Title() const override { return title_; }
  void SetMenu(const Menu& menu) override;
  Menu& GetMenu() override { return menu_; }
  void MenuChanged() override { SyncActions(); }
  void SetAccelerators(std::vector<Accelerator> accelerators) override;
  void Show(ShowState state) override { ApplyShowState(state); }
  ShowState GetShowState() const override { return CurrentShowState(); }
  void SetFallbackHandler(std::function<bool(int)> handler) override { fallback_ = std::move(handler); }
  bool IsCommandEnabled(int id) const override { return Enabled(id); }
  bool TriggerCommand(int id) override { return Dispatch(id); }
  bool Close() override;
  void SetContent(Window& content) override;
  Window* Content() const override { return content_ ? content_->GetWindow() : nullptr; }

 protected:
  Menu* ShownMenu() override { return &menu_; }
  Window* ActivePaneWindow() const override { return Content(); }
  QWidget* ClientWidget() const override;

 private:
  QPointer<QtPaneWidget> content_;
};

// The Qt key sequences of an accelerator (a control character may have
// two: the keys that type it on different keyboards).
QList<QKeySequence> KeySequencesOf(const Accelerator& accelerator);

}  // namespace platform
