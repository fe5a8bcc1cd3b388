// The in-memory window system of the tests. Frames, splitters, hosts and
// controls keep their state as data that a test reads, and offer "User..."
// functions that act as the user would (select a tree item, type into an
// edit, click a button, press a key on the main window), firing the same
// notifications as the Qt controls do.
//
//   platform::ScriptedBackend backend;
//   platform::ScopedBackend guard(backend);
//   auto& windows = backend.Screen();
//   MyPane pane;
//   windows.Attach(pane, {300, 200});           // placed: OnCreate runs
//   auto* tree = windows.Find<platform::ScriptedTree>(pane, 110);
//   tree->UserSelect(tree->GetChildItem(tree->GetRootItem()));
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/WindowFactory.h"

namespace platform {

class ScriptedWindows;
class ScriptedButton;
class ScriptedMdiChild;

// Something that can hold the keyboard focus.
class FocusHolder {
 public:
  virtual ~FocusHolder() = default;
  virtual void FocusGained() {}
  virtual void FocusLost() {}
  // The window the focus is in (a host's window, a control's parent).
  virtual Window* FocusWindow() const = 0;
};

class ScriptedHost : public WindowHost, public FocusHolder {
 public:
  ScriptedHost(ScriptedWindows& windows, Window& window, Rect rect, ScriptedHost* parent);
  ~ScriptedHost() override;

  Window* GetWindow() const { return window_; }
  ScriptedHost* Parent() const { return parent_; }
  Rect Geometry() const { return rect_; }
  // Moves and resizes; OnSize when the size changed.
  void SetGeometry(const Rect& rect);

  // What the window asked for.
  int InvalidateCount() const { return invalidations_; }
  bool LastEraseFlag() const { return lastErase_; }
  const std::set<int>& Timers() const { return timers_; }
  CursorShape Cursor() const { return cursor_; }
  // Fires a timer the window has set; false when it has none of that id.
  bool FireTimer(int id);

  void Invalidate(const Rect* rect, bool erase) override;
  void Update() override {}
  void SetCapture() override;
  void ReleaseCapture() override;
  bool HasCapture() const override;
  Rect ClientRect() const override;
  void SetTimer(int id, int milliseconds) override { timers_.insert(id); }
  void KillTimer(int id) override { timers_.erase(id); }
  void SetCursor(CursorShape shape) override { cursor_ = shape; }
  void SetFocus() override;
  bool HasFocus() const override;
  void ShowWindow(bool visible) override { visible_ = visible; }
  bool IsWindowVisible() const override { return visible_; }
  Point ClientToScreen(Point point) const override;
  void MoveWindow(const Rect& rect) override { SetGeometry(rect); }

  void FocusGained() override;
  void FocusLost() override;
  Window* FocusWindow() const override { return window_; }

 protected:
  void WindowGone() override { window_ = nullptr; }

 private:
  ScriptedWindows& windows_;
  Window* window_;
  ScriptedHost* parent_;
  Rect rect_;
  bool visible_ = true;
  int invalidations_ = 0;
  bool lastErase_ = false;
  std::set<int> timers_;
  CursorShape cursor_ = CursorShape::Arrow;
};

// --- controls ---

// State every scripted control has; Interface is the control's platform
// interface.
template <typename Interface>
class ScriptedControl : public Interface, public FocusHolder {
 public:
  ScriptedControl(ScriptedWindows& windows, Window& parent, int id, const Rect& rect);
  ~ScriptedControl() override;

  Window& Parent() const { return parent_; }
  const Font& GetFont() const { return font_; }

  int GetDlgCtrlID() const override { return id_; }
  void Enable(bool enabled) override { enabled_ = enabled; }
  bool IsEnabled() const override { return enabled_; }
  void Show(bool visible) override { visible_ = visible; }
  bool IsVisible() const override { return visible_; }
  void MoveWindow(const Rect& rect) override { rect_ = rect; }
  Rect GetRect() const override { return rect_; }
  void SetFocus() override;
  bool HasFocus() const override;
  void SetFont(const Font& font) override { font_ = font; }
  Window* FocusWindow() const override { return &parent_; }

  // A right click on the control.
  void UserRightClick(Point screen);

 protected:
  // The user can act on it: enabled and visible.
  bool Usable() const { return enabled_ && visible_; }
  ScriptedWindows& windows_;

 private:
  Window& parent_;
  int id_;
  Rect rect_;
  bool enabled_ = true;
  bool visible_ = true;
  Font font_;
};

class ScriptedTree : public ScriptedControl<TreeControl> {
 public:
  using ScriptedControl::ScriptedControl;

  void SetImageList(std::vector<Picture> images) override { images_ = std::move(images); }
  const std::vector<Picture>& Images() const { return images_; }
  TreeItem InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent = TVI_ROOT,
                      TreeItem after = TVI_LAST) override;
  bool DeleteItem(TreeItem item) override;
  void DeleteAllItems() override;
  int GetCount() const override { return static_cast<int>(nodes_.size()); }
  std::string GetItemText(TreeItem item) const override;
  bool SetItemText(TreeItem item, const std::string& text) override;
  bool GetItemImage(TreeItem item, int& image, int& selectedImage) const override;
  bool SetItemImage(TreeItem item, int image, int selectedImage) override;
  int GetItemData(TreeItem item) const override;
  bool SetItemData(TreeItem item, int data) override;
  TreeItem GetRootItem() const override { return top_.empty() ? 0 : top_.front(); }
  TreeItem GetParentItem(TreeItem item) const override;
  TreeItem GetChildItem(TreeItem item) const override;
  TreeItem GetNextSiblingItem(TreeItem item) const override;
  TreeItem GetPrevSiblingItem(TreeItem item) const override;
  bool Expand(TreeItem item, TreeExpand how) override;
  bool IsExpanded(TreeItem item) const override;
  TreeItem GetSelectedItem() const override { return caret_; }
  bool SelectItem(TreeItem item) override;
  void EnsureVisible(TreeItem item) override {}
  TreeItem HitTest(Point client) const override { return 0; }
  bool EditLabel(TreeItem item) override;
  bool IsEditingLabel() const override { return editing_ != 0; }
  void EndEditLabelNow(bool cancel) override;

  // --- the user ---
  bool UserSelect(TreeItem item);
  bool UserExpand(TreeItem item, bool expand);
  void UserClick(TreeItem item);
  void UserDoubleClick(TreeItem item);
  void UserRightClickItem(TreeItem item, Point screen);
  void UserPressReturn();
  // Starts the in-place editor on the item (as a click on the selected
  // item), types `text` and confirms it (or cancels). False when the editor
  // did not open.
  bool UserEditLabel(TreeItem item, const std::string& text, bool cancel = false);
  // While the editor is open: what the user has typed so far.
  void UserTypeLabel(const std::string& text) { editText_ = text; }

  // The items as an indented outline, one "text [data]" line per item, for
  // a quick comparison in a test.
  std::string Outline() const;

 private:
  struct Node {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    int data = 0;
    TreeItem parent = 0;
    std::vector<TreeItem> children;
    bool expanded = false;
  };
  std::vector<TreeItem>& SiblingsOf(TreeItem parent);
  const std::vector<TreeItem>* SiblingsOf(TreeItem parent) const;
  const Node* FindNode(TreeItem item) const;
  Node* FindNode(TreeItem item);
  void Erase(TreeItem item);
  void MoveCaret(TreeItem item, bool byUser);
  void OutlineOf(const std::vector<TreeItem>& items, int depth, std::string& out) const;

  std::map<TreeItem, Node> nodes_;
  std::vector<TreeItem> top_;
  std::vector<Picture> images_;
  TreeItem caret_ = 0;
  TreeItem next_ = 1;
  TreeItem editing_ = 0;
  std::string editText_;
};

class ScriptedEdit : public ScriptedControl<EditControl> {
 public:
  ScriptedEdit(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, EditKind kind);

  EditKind Kind() const override { return kind_; }
  void SetText(const std::string& text) override;
  std::string GetText() const override { return text_; }
  void SetReadOnly(bool readOnly) override { readOnly_ = readOnly; }
  bool IsReadOnly() const override { return readOnly_; }
  void SetSel(int start, int end) override;
  void GetSel(int& start, int& end) const override;
  void ReplaceSel(const std::string& text) override;
  int GetLineCount() const override;
  std::string GetLine(int index) const override;
  int LineIndex(int index) const override;
  void Copy() override;
  void Cut() override;
  void Paste() override;
  void Clear() override;
  void Undo() override;
  bool CanUndo() const override { return !undo_.empty(); }

  // --- the user ---
  // Types over the selection (nothing in a read-only or disabled edit).
  void UserType(const std::string& text);
  void UserPressReturn();
  // The focus moves away.
  void UserLeave();

  void FocusLost() override;

 private:
  void Replace(const std::string& text, bool byUser);
  std::string Normalized(const std::string& text) const;

  EditKind kind_;
  std::string text_;
  int selStart_ = 0;
  int selEnd_ = 0;
  bool readOnly_ = false;
  std::vector<std::string> undo_;
};

class ScriptedButton : public ScriptedControl<ButtonControl> {
 public:
  ScriptedButton(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, ButtonKind kind,
                 std::string caption, int group);

  ButtonKind Kind() const override { return kind_; }
  void SetText(const std::string& caption) override { caption_ = caption; }
  std::string GetText() const override { return caption_; }
  void SetCheck(bool checked) override { checked_ = checked; }
  bool GetCheck() const override { return checked_; }
  void SetPictures(Picture first, Picture second) override;
  void ShowPicture(int index) override { shown_ = index == 1 ? 1 : 0; }
  int ShownPicture() const override { return shown_; }
  const Picture& GetPicture(int index) const { return pictures_[index == 1 ? 1 : 0]; }
  int Group() const { return group_; }

  // --- the user ---
  void UserClick();

 private:
  ButtonKind kind_;
  std::string caption_;
  int group_;
  bool checked_ = false;
  Picture pictures_[2];
  int shown_ = 0;
};

class ScriptedStatic : public ScriptedControl<StaticControl> {
 public:
  ScriptedStatic(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, std::string text)
      : ScriptedControl(windows, parent, id, rect), text_(std::move(text)) {}
  void SetText(const std::string& text) override { text_ = text; }
  std::string GetText() const override { return text_; }

 private:
  std::string text_;
};

class ScriptedSlider : public ScriptedControl<SliderControl> {
 public:
  ScriptedSlider(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, bool vertical)
      : ScriptedControl(windows, parent, id, rect), vertical_(vertical) {}
  bool IsVertical() const { return vertical_; }
  void SetRange(int minimum, int maximum) override;
  int GetRangeMin() const override { return min_; }
  int GetRangeMax() const override { return max_; }
  void SetPageSize(int page) override { page_ = page; }
  void SetPos(int position) override;
  int GetPos() const override { return pos_; }

  // --- the user: a line or page step, top or bottom, or a drag to `position`
  void UserScroll(int code);
  void UserDrag(int position);

 private:
  bool vertical_;
  int min_ = 0;
  int max_ = 100;
  int page_ = 10;
  int pos_ = 0;
};

class ScriptedSpin : public ScriptedControl<SpinControl> {
 public:
  ScriptedSpin(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, EditControl* buddy);
  void SetRange(int lower, int upper) override;
  void GetRange(int& lower, int& upper) const override;
  void SetPos(int position) override;
  int GetPos() const override;
  void SetBuddy(EditControl* buddy) override { buddy_ = buddy; }
  EditControl* GetBuddy() const override { return buddy_; }

  // --- the user: the up or the down arrow
  void UserUp() { Step(+1); }
  void UserDown() { Step(-1); }

 private:
  void Step(int delta);
  int Clamp(int position) const;
  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;
  EditControl* buddy_;
};

class ScriptedScrollBar : public ScriptedControl<ScrollBarControl> {
 public:
  ScriptedScrollBar(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, bool vertical)
      : ScriptedControl(windows, parent, id, rect), vertical_(vertical) {}
  bool IsVertical() const { return vertical_; }
  void SetScrollRange(int minimum, int maximum) override;
  void GetScrollRange(int& minimum, int& maximum) const override;
  void SetPageSize(int page) override;
  int GetPageSize() const override { return page_; }
  void SetScrollPos(int position) override;
  int GetScrollPos() const override { return pos_; }

  // --- the user: a step (no thumb position), or a drag that ends at
  // `position` (SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL).
  void UserScroll(int code);
  void UserDrag(int position);

 private:
  bool vertical_;
  int min_ = 0;
  int max_ = 100;
  int page_ = 0;
  int pos_ = 0;
};

// --- splitters and frames ---

class ScriptedSplitter : public Splitter {
 public:
  ScriptedSplitter(ScriptedWindows& windows, int rows, int columns, ScriptedHost* parentHost);
  ~ScriptedSplitter() override;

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

  // Lays the cells out in `area`: every row and column but the last gets its
  // ideal size (at least its minimum), the last one the rest.
  void Layout(const Rect& area);
  // The pane windows of this splitter and its nested ones, in placing order.
  void CollectPanes(std::vector<Window*>& panes) const;
  ScriptedHost* HostOf(const Window& pane) const;
  // Before the splitter goes: each pane gets OnDestroy.
  void DestroyPanes();

 private:
  struct Info {
    int ideal = 0;
    int minimum = 0;
    int current = 0;
    double share = 0.0;  // of the height, while above 0
  };
  struct Cell {
    std::unique_ptr<ScriptedHost> host;
    std::unique_ptr<ScriptedSplitter> nested;
    int order = 0;
  };
  Cell& At(int row, int column);
  const Cell& At(int row, int column) const;
  static void Distribute(std::vector<Info>& infos, int total);

  ScriptedWindows& windows_;
  int rows_;
  int columns_;
  ScriptedHost* parentHost_;
  std::vector<Cell> cells_;
  std::vector<Info> rowInfo_;
  std::vector<Info> columnInfo_;
  Rect area_;
  int placed_ = 0;
};

class ScriptedMdiFrame;

class ScriptedMdiChild : public MdiChild, public WindowHost {
 public:
  ScriptedMdiChild(ScriptedWindows& windows, ScriptedMdiFrame& frame, Window& owner, std::string title);
  ~ScriptedMdiChild() override;

  Window& Owner() const override { return *owner_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  Splitter& CreateSplitter(int rows, int columns) override;
  Splitter* GetSplitter() const override { return splitter_.get(); }
  void SetContent(Window& content) override;
  std::vector<Window*> Panes() const override;
  Window* ActivePane() const override { return activePane_; }
  void SetActivePane(Window& pane) override;
  void Activate() override;
  void Maximize() override { maximized_ = true; }
  void Restore() override { maximized_ = false; }
  bool IsMaximized() const override { return maximized_; }
  bool Close() override;

  ScriptedHost* HostOf(const Window& pane) const;
  // A pane (or a control on it) got the focus.
  void PaneFocused(Window& pane);
  // Client size of the child window; the panes are laid out again.
  void Resize(Size size);
  int InvalidateCount() const { return invalidations_; }

  // --- WindowHost of the owner ---
  void Invalidate(const Rect* rect, bool erase) override;
  void Update() override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  bool HasCapture() const override { return false; }
  Rect ClientRect() const override { return {0, 0, size_.cx, size_.cy}; }
  void SetTimer(int id, int milliseconds) override { timers_.insert(id); }
  void KillTimer(int id) override { timers_.erase(id); }
  void SetCursor(CursorShape shape) override {}
  void SetFocus() override;
  bool HasFocus() const override;
  void ShowWindow(bool visible) override {}
  bool IsWindowVisible() const override { return true; }
  Point ClientToScreen(Point point) const override { return point; }
  void MoveWindow(const Rect& rect) override {}

  // Takes the child off the screen: panes, then the owner, get OnDestroy.
  void Destroy();

 protected:
  void WindowGone() override { owner_ = nullptr; }

 private:
  friend class ScriptedMdiFrame;
  void Relayout();

  ScriptedWindows& windows_;
  ScriptedMdiFrame& frame_;
  Window* owner_;
  std::string title_;
  std::unique_ptr<ScriptedSplitter> splitter_;
  std::unique_ptr<ScriptedHost> content_;
  Window* activePane_ = nullptr;
  bool maximized_ = true;
  Size size_{800, 600};
  std::set<int> timers_;
  int invalidations_ = 0;
  bool destroyed_ = false;
  // The frame has asked the owner already, for a close of all windows.
  bool closeAllowed_ = false;
};

// Behaviour of the main frame and the plain frame, over their menus,
// accelerators and routing.
class ScriptedFrameBase : public WindowHost {
 public:
  ScriptedFrameBase(ScriptedWindows& windows, Window& owner);
  ~ScriptedFrameBase() override;

  Window& OwnerWindow() const { return *owner_; }
  int MenuChanges() const { return menuChanges_; }
  // As the user pressing a key on the frame (modifiers: Accelerator::kShift,
  // kControl, kAlt): the accelerator's command, if any; true when handled.
  bool UserPressKey(int virtualKey, int modifiers = 0);

  // --- WindowHost of the owner ---
  void Invalidate(const Rect* rect, bool erase) override { ++invalidations_; }
  void Update() override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  bool HasCapture() const override { return false; }
  Rect ClientRect() const override { return {0, 0, size_.cx, size_.cy}; }
  void SetTimer(int id, int milliseconds) override { timers_.insert(id); }
  void KillTimer(int id) override { timers_.erase(id); }
  void SetCursor(CursorShape shape) override {}
  void SetFocus() override {}
  bool HasFocus() const override { return false; }
  void ShowWindow(bool visible) override { state_ = visible ? ShowState::Normal : ShowState::Hidden; }
  bool IsWindowVisible() const override { return state_ != ShowState::Hidden; }
  Point ClientToScreen(Point point) const override { return point; }
  void MoveWindow(const Rect& rect) override { size_ = {rect.Width(), rect.Height()}; }

 protected:
  void WindowGone() override { owner_ = nullptr; }
  virtual Menu* ShownMenu() = 0;
  virtual const std::vector<ToolbarButton>* Buttons() const { return nullptr; }
  virtual Window* ActivePaneWindow() const { return nullptr; }
  virtual Window* ActiveChildOwner() const { return nullptr; }
  bool Enabled(int id) const;
  bool Route(int id);

  ScriptedWindows& windows_;
  Window* owner_;
  std::string title_;
  Menu menu_;
  std::vector<Accelerator> accelerators_;
  std::function<bool(int)> fallback_;
  ShowState state_ = ShowState::Hidden;
  Size size_{1024, 720};
  std::set<int> timers_;
  int invalidations_ = 0;
  int menuChanges_ = 0;
  bool closed_ = false;
};

class ScriptedSdiFrame : public SdiFrame, public ScriptedFrameBase {
 public:
  ScriptedSdiFrame(ScriptedWindows& windows, Window& owner);
  ~ScriptedSdiFrame() override;

  Window& Owner() const override { return OwnerWindow(); }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  void SetMenu(const Menu& menu) override { menu_ = menu; }
  Menu& GetMenu() override { return menu_; }
  void MenuChanged() override { ++menuChanges_; }
  void SetAccelerators(std::vector<Accelerator> accelerators) override { accelerators_ = std::move(accelerators); }
  void Show(ShowState state) override { state_ = state; }
  ShowState GetShowState() const override { return state_; }
  void SetFallbackHandler(std::function<bool(int)> handler) override { fallback_ = std::move(handler); }
  bool IsCommandEnabled(int id) const override { return Enabled(id); }
  bool TriggerCommand(int id) override;
  bool Close() override;
  void SetContent(Window& content) override;
  Window* Content() const override { return content_ ? content_->GetWindow() : nullptr; }

 protected:
  Menu* ShownMenu() override { return &menu_; }
  Window* ActivePaneWindow() const override { return Content(); }

 private:
  std::unique_ptr<ScriptedHost> content_;
};

class ScriptedMdiFrame : public MdiFrame, public ScriptedFrameBase {
 public:
  ScriptedMdiFrame(ScriptedWindows& windows, Window& owner);
  ~ScriptedMdiFrame() override;

  Window& Owner() const override { return OwnerWindow(); }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  void SetMenu(const Menu& menu) override { menu_ = menu; }
  Menu& GetMenu() override { return *ShownMenu(); }
  void MenuChanged() override { ++menuChanges_; }
  void SetAccelerators(std::vector<Accelerator> accelerators) override { accelerators_ = std::move(accelerators); }
  void Show(ShowState state) override { state_ = state; }
  ShowState GetShowState() const override { return state_; }
  void SetFallbackHandler(std::function<bool(int)> handler) override { fallback_ = std::move(handler); }
  bool IsCommandEnabled(int id) const override { return Enabled(id); }
  bool TriggerCommand(int id) override;
  bool Close() override;

  void SetDocumentMenu(const Menu& menu) override;
  void SetToolbar(std::vector<ToolbarButton> buttons) override { toolbar_ = std::move(buttons); }
  const std::vector<ToolbarButton>& Toolbar() const override { return toolbar_; }
  void ShowToolbar(bool visible) override { toolbarVisible_ = visible; }
  bool IsToolbarVisible() const override { return toolbarVisible_; }
  void SetStatusText(const std::string& text) override { status_ = text; }
  std::string StatusText() const override { return status_; }
  MdiChild& CreateChild(Window& owner, const std::string& title) override;
  std::vector<MdiChild*> Children() const override;
  MdiChild* ActiveChild() const override { return active_; }
  MdiChild* FindChild(const Window& owner) const override;

  // As the user clicking a toolbar button; true when a handler took it.
  bool UserClickToolbar(int id);

 protected:
  Menu* ShownMenu() override;
  const std::vector<ToolbarButton>* Buttons() const override { return &toolbar_; }
  Window* ActivePaneWindow() const override { return active_ ? active_->ActivePane() : nullptr; }
  Window* ActiveChildOwner() const override;

 private:
  friend class ScriptedMdiChild;
  void ActivateChild(ScriptedMdiChild* child);
  void RemoveChild(ScriptedMdiChild& child);

  Menu documentMenu_;
  bool hasDocumentMenu_ = false;
  std::vector<ToolbarButton> toolbar_;
  bool toolbarVisible_ = true;
  std::string status_;
  std::vector<std::unique_ptr<ScriptedMdiChild>> children_;
  ScriptedMdiChild* active_ = nullptr;
};

// The factory, and the registry through which tests find controls.
class ScriptedWindows : public WindowFactory {
 public:
  ScriptedWindows();
  ~ScriptedWindows() override;

  std::unique_ptr<MdiFrame> CreateMdiFrame(Window& owner) override;
  std::unique_ptr<SdiFrame> CreateFrame(Window& owner) override;
  void CreateChildWindow(Window& parent, Window& child, const Rect& rect) override;
  std::unique_ptr<TreeControl> CreateTree(Window& parent, int id, const Rect& rect) override;
  std::unique_ptr<EditControl> CreateEdit(Window& parent, int id, const Rect& rect, EditKind kind) override;
  std::unique_ptr<ButtonControl> CreateButton(Window& parent, int id, const Rect& rect, ButtonKind kind,
                                              const std::string& caption, bool groupStart = false) override;
  std::unique_ptr<StaticControl> CreateStatic(Window& parent, int id, const Rect& rect,
                                              const std::string& text) override;
  std::unique_ptr<SliderControl> CreateSlider(Window& parent, int id, const Rect& rect, bool vertical) override;
  std::unique_ptr<SpinControl> CreateSpin(Window& parent, int id, const Rect& rect, EditControl* buddy) override;
  std::unique_ptr<ScrollBarControl> CreateScrollBar(Window& parent, int id, const Rect& rect,
                                                    bool vertical) override;

  // Places a window on its own (as if on the screen) with that client size;
  // OnCreate and OnSize run. The host lives as long as this factory.
  ScriptedHost& Attach(Window& window, Size size);
  ScriptedHost* HostOf(const Window& window) const;

  // The control with that id on that parent, or nullptr.
  template <typename T>
  T* Find(const Window& parent, int id) const {
    for (const Entry& e : controls_)
      if (e.parent == &parent && e.id == id)
        if (auto* found = dynamic_cast<T*>(e.control)) return found;
    return nullptr;
  }

  // Calls `act` for every radio button of that group on that parent.
  template <typename Act>
  void ForEachRadio(const Window& parent, int group, Act act) const {
    for (const Entry& e : controls_)
      if (e.parent == &parent)
        if (auto* button = dynamic_cast<ScriptedButton*>(e.control); button && button->Group() == group) act(*button);
  }

  // Keyboard focus and mouse capture. A pane of a child window that gets
  // the focus (or whose control does) becomes that child's active pane.
  FocusHolder* Focus() const { return focus_; }
  void SetFocus(FocusHolder* holder);
  WindowHost* Capture() const { return capture_; }
  void SetCapture(WindowHost* host) { capture_ = host; }

  // Bookkeeping of hosts and controls (used by the scripted classes).
  void Register(Control* control, const Window& parent, int id);
  void Forget(Control* control, FocusHolder* holder);
  void HostCreated(ScriptedHost* host) { hosts_.insert(host); }
  void HostGone(ScriptedHost* host);
  void ChildCreated(ScriptedMdiChild* child) { children_.push_back(child); }
  void ChildGone(ScriptedMdiChild* child);

 private:
  struct Entry {
    Control* control;
    const Window* parent;
    int id;
  };
  void RequireHost(const Window& parent) const;
  int RadioGroupFor(const Window& parent, bool groupStart);

  std::vector<Entry> controls_;
  std::set<ScriptedHost*> hosts_;
  std::vector<ScriptedMdiChild*> children_;
  std::vector<std::unique_ptr<ScriptedHost>> standalone_;
  std::map<const Window*, int> lastRadioGroup_;
  int nextRadioGroup_ = 1;
  FocusHolder* focus_ = nullptr;
  WindowHost* capture_ = nullptr;
};

}  // namespace platform
