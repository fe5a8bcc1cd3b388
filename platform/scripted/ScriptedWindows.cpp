/*
 * Keeps windows, controls and frames purely in memory and lets a test act as the user through the
 * User... methods. Text, slider positions and tree expansion set by the program raise no change
 * callback; the same act done by the user does, unless the control is not Usable().
 * ScriptedWindows is both factory and shared registry: hosts, controls and child frames enter
 * themselves when built and leave when destroyed, and focus and capture are plain pointers held
 * there. A placed window hears OnCreate before its first OnSize. A focus change climbs from host
 * to parent host until a child frame recognises one of its panes and makes it active.
 */
#include "platform/scripted/ScriptedWindows.h"

#include <algorithm>
#include <stdexcept>

#include "platform/Backend.h"
#include "platform/FrameSupport.h"

namespace platform {

// ---------------------------------------------------------------- hosts

ScriptedHost::ScriptedHost(ScriptedWindows& windows, Window& window, Rect rect, ScriptedHost* parent)
    : windows_(windows), window_(&window), parent_(parent), rect_(rect) {
  Bind(window);
  windows_.HostCreated(this);
}

// Unregistering also clears focus and capture held by this host, so ScriptedWindows keeps no
// pointer to it. The window is not owned here and lives on.
ScriptedHost::~ScriptedHost() {
  windows_.HostGone(this);
  if (window_) Release(*window_);
}

// rect_ is stored before OnSize, so a handler that reads ClientRect() gets the new size. A pure
// move sends nothing: from {0, 0, 100, 50} to {20, 0, 120, 50} the size stays 100 by 50.
void ScriptedHost::SetGeometry(const Rect& rect) {
  const bool resized = rect.Width() != rect_.Width() || rect.Height() != rect_.Height();
  rect_ = rect;
  if (resized && window_) window_->OnSize(rect.Width(), rect.Height());
}

bool ScriptedHost::FireTimer(int id) {
  if (!window_ || timers_.count(id) == 0) return false;
  window_->OnTimer(id);
  return true;
}

void ScriptedHost::Invalidate(const Rect*, bool erase) {
  ++invalidations_;
  lastErase_ = erase;
}

void ScriptedHost::SetCapture() { windows_.SetCapture(this); }

void ScriptedHost::ReleaseCapture() {
  if (windows_.Capture() == this) windows_.SetCapture(nullptr);
}

bool ScriptedHost::HasCapture() const { return windows_.Capture() == this; }

Rect ScriptedHost::ClientRect() const { return {0, 0, rect_.Width(), rect_.Height()}; }

void ScriptedHost::SetFocus() { windows_.SetFocus(this); }

bool ScriptedHost::HasFocus() const { return windows_.Focus() == this; }

// Adds the offset of this host and then of each parent. Point (1, 2) in a host at (10, 20) whose
// parent sits at (100, 50) becomes (11, 22) and then (111, 72).
Point ScriptedHost::ClientToScreen(Point point) const {
  Point screen{point.x + rect_.left, point.y + rect_.top};
  return parent_ ? parent_->ClientToScreen(screen) : screen;
}

void ScriptedHost::FocusGained() {
  if (window_) window_->OnSetFocus();
}

void ScriptedHost::FocusLost() {
  if (window_) window_->OnKillFocus();
}

// ---------------------------------------------------------------- controls

template <typename Interface>
ScriptedControl<Interface>::ScriptedControl(ScriptedWindows& windows, Window& parent, int id, const Rect& rect)
    : windows_(windows), parent_(parent), id_(id), rect_(rect) {
  windows_.Register(this, parent, id);
}

template <typename Interface>
ScriptedControl<Interface>::~ScriptedControl() {
  windows_.Forget(this, this);
}

template <typename Interface>
void ScriptedControl<Interface>::SetFocus() {
  windows_.SetFocus(this);
}

template <typename Interface>
bool ScriptedControl<Interface>::HasFocus() const {
  return windows_.Focus() == this;
}

template <typename Interface>
void ScriptedControl<Interface>::UserRightClick(Point screen) {
  if (Usable() && this->onContextMenu) this->onContextMenu(screen);
}

// The template's members are defined in this file, so each interface has to be instantiated here;
// a new kind of control without its line would fail to link.
template class ScriptedControl<TreeControl>;
template class ScriptedControl<EditControl>;
template class ScriptedControl<ButtonControl>;
template class ScriptedControl<StaticControl>;
template class ScriptedControl<SliderControl>;
template class ScriptedControl<SpinControl>;
template class ScriptedControl<ScrollBarControl>;

// ---------------------------------------------------------------- tree

const ScriptedTree::Node* ScriptedTree::FindNode(TreeItem item) const {
  const auto found = nodes_.find(item);
  return found == nodes_.end() ? nullptr : &found->second;
}

ScriptedTree::Node* ScriptedTree::FindNode(TreeItem item) {
  const auto found = nodes_.find(item);
  return found == nodes_.end() ? nullptr : &found->second;
}

std::vector<TreeItem>& ScriptedTree::SiblingsOf(TreeItem parent) {
  return parent == TVI_ROOT ? top_ : nodes_.at(parent).children;
}

const std::vector<TreeItem>* ScriptedTree::SiblingsOf(TreeItem parent) const {
  if (parent == TVI_ROOT) return &top_;
  const Node* node = FindNode(parent);
  return node ? &node->children : nullptr;
}

// Returns 0 when the parent is unknown. With siblings 5 and 8, after = 5 gives 5, new, 8; an after
// that is not among the siblings appends. next_ keeps counting up, also across DeleteAllItems, so
// an old handle does not come to mean a newer item.
TreeItem ScriptedTree::InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent,
                                  TreeItem after) {
  if (parent != TVI_ROOT && !FindNode(parent)) return 0;
  std::vector<TreeItem>& siblings = SiblingsOf(parent);
  auto position = siblings.end();
  if (after == TVI_FIRST) {
    position = siblings.begin();
  } else if (after != TVI_LAST) {
    const auto found = std::find(siblings.begin(), siblings.end(), after);
    if (found != siblings.end()) position = found + 1;
  }
  const TreeItem item = next_++;
  siblings.insert(position, item);
  Node node;
  node.text = text;
  node.image = image;
  node.selectedImage = selectedImage;
  node.parent = parent;
  nodes_.emplace(item, std::move(node));
  return item;
}

// Drops the item and its whole subtree from nodes_, children first, and forgets a label edit open
// on one of them. The parent's child list is left alone; DeleteItem takes the item out of it
// beforehand.
void ScriptedTree::Erase(TreeItem item) {
  Node* node = FindNode(item);
  if (!node) return;
  const std::vector<TreeItem> children = node->children;
  for (TreeItem child : children) Erase(child);
  if (editing_ == item) editing_ = 0;
  nodes_.erase(item);
}

bool ScriptedTree::DeleteItem(TreeItem item) {
  const Node* node = FindNode(item);
  if (!node) return false;
  std::vector<TreeItem>& siblings = SiblingsOf(node->parent);
  siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
  // The caret leaves a deleted item for nothing, as the control's does.
  bool caretGone = false;
  // Climbs from the caret through its parents; meeting the item means that the caret sits in the
  // subtree to be deleted. This has to run before Erase, which removes the parent links it
  // follows.
  for (TreeItem at = caret_; at != 0; at = FindNode(at) ? FindNode(at)->parent : 0)
    if (at == item) caretGone = true;
  Erase(item);
  if (caretGone) MoveCaret(0, false);
  return true;
}

void ScriptedTree::DeleteAllItems() {
  nodes_.clear();
  top_.clear();
  editing_ = 0;
  if (caret_ != 0) MoveCaret(0, false);
}

std::string ScriptedTree::GetItemText(TreeItem item) const {
  const Node* node = FindNode(item);
  return node ? node->text : std::string();
}

bool ScriptedTree::SetItemText(TreeItem item, const std::string& text) {
  Node* node = FindNode(item);
  if (!node) return false;
  node->text = text;
  return true;
}

bool ScriptedTree::GetItemImage(TreeItem item, int& image, int& selectedImage) const {
  const Node* node = FindNode(item);
  if (!node) return false;
  image = node->image;
  selectedImage = node->selectedImage;
  return true;
}

bool ScriptedTree::SetItemImage(TreeItem item, int image, int selectedImage) {
  Node* node = FindNode(item);
  if (!node) return false;
  node->image = image;
  node->selectedImage = selectedImage;
  return true;
}

int ScriptedTree::GetItemData(TreeItem item) const {
  const Node* node = FindNode(item);
  return node ? node->data : 0;
}

bool ScriptedTree::SetItemData(TreeItem item, int data) {
  Node* node = FindNode(item);
  if (!node) return false;
  node->data = data;
  return true;
}

TreeItem ScriptedTree::GetParentItem(TreeItem item) const {
  const Node* node = FindNode(item);
  return node ? node->parent : 0;
}

TreeItem ScriptedTree::GetChildItem(TreeItem item) const {
  const std::vector<TreeItem>* children = SiblingsOf(item);
  return children && !children->empty() ? children->front() : 0;
}

TreeItem ScriptedTree::GetNextSiblingItem(TreeItem item) const {
  const Node* node = FindNode(item);
  if (!node) return 0;
  const std::vector<TreeItem>& siblings = *SiblingsOf(node->parent);
  const auto at = std::find(siblings.begin(), siblings.end(), item);
  return at + 1 < siblings.end() ? *(at + 1) : 0;
}

TreeItem ScriptedTree::GetPrevSiblingItem(TreeItem item) const {
  const Node* node = FindNode(item);
  if (!node) return 0;
  const std::vector<TreeItem>& siblings = *SiblingsOf(node->parent);
  const auto at = std::find(siblings.begin(), siblings.end(), item);
  return at > siblings.begin() ? *(at - 1) : 0;
}

bool ScriptedTree::Expand(TreeItem item, TreeExpand how) {
  Node* node = FindNode(item);
  if (!node) return false;
  node->expanded = how == TreeExpand::Toggle ? !node->expanded : how == TreeExpand::Expand;
  return true;
}

bool ScriptedTree::IsExpanded(TreeItem item) const {
  const Node* node = FindNode(item);
  return node && node->expanded;
}

// Caret changes in this file pass through here. caret_ is set before the callback, so a handler
// that asks for the selection gets the new item, and choosing the current item again raises
// nothing.
void ScriptedTree::MoveCaret(TreeItem item, bool byUser) {
  if (item == caret_) return;
  const TreeItem old = caret_;
  caret_ = item;
  if (onSelChanged) onSelChanged(old, item, byUser);
}

bool ScriptedTree::SelectItem(TreeItem item) {
  if (item != 0 && !FindNode(item)) return false;
  // Selecting shows the item: its ancestors open.
  for (TreeItem at = item ? FindNode(item)->parent : 0; at != 0; at = FindNode(at)->parent) FindNode(at)->expanded = true;
  MoveCaret(item, false);
  return true;
}

bool ScriptedTree::EditLabel(TreeItem item) {
  if (!FindNode(item)) return false;
  if (onBeginLabelEdit && !onBeginLabelEdit(item)) return false;
  editing_ = item;
  editText_ = GetItemText(item);
  return true;
}

// editing_ is cleared before onEndLabelEdit runs, so a handler that calls this again returns at
// once. The text is stored when there is no handler or when the handler returns true; a cancelled
// edit does not ask it.
void ScriptedTree::EndEditLabelNow(bool cancel) {
  const TreeItem item = editing_;
  if (item == 0) return;
  editing_ = 0;
  if (cancel) return;
  if (!onEndLabelEdit || onEndLabelEdit(item, editText_)) SetItemText(item, editText_);
}

bool ScriptedTree::UserSelect(TreeItem item) {
  if (!Usable() || !FindNode(item)) return false;
  MoveCaret(item, true);
  return true;
}

bool ScriptedTree::UserExpand(TreeItem item, bool expand) {
  Node* node = FindNode(item);
  if (!Usable() || !node || node->children.empty() || node->expanded == expand) return false;
  node->expanded = expand;
  if (onItemExpanded) onItemExpanded(item, expand);
  return true;
}

// Focus moves first, so an edit that loses it runs its onKillFocus before the selection changes.
// onClick comes even when the item was already selected.
void ScriptedTree::UserClick(TreeItem item) {
  if (!Usable() || !FindNode(item)) return;
  windows_.SetFocus(this);
  MoveCaret(item, true);
  if (onClick) onClick(item);
}

void ScriptedTree::UserDoubleClick(TreeItem item) {
  Node* node = FindNode(item);
  if (!Usable() || !node) return;
  MoveCaret(item, true);
  if (onDoubleClick) onDoubleClick(item);
  // A double click also opens or closes the item, as in the control.
  if (!node->children.empty()) {
    node->expanded = !node->expanded;
    if (onItemExpanded) onItemExpanded(item, node->expanded);
  }
}

void ScriptedTree::UserRightClickItem(TreeItem item, Point screen) {
  if (Usable() && onRightClick) onRightClick(FindNode(item) ? item : 0, screen);
}

void ScriptedTree::UserPressReturn() {
  if (Usable() && onReturn) onReturn();
}

// Runs a whole label edit through the same begin and end handlers that the program's own calls
// use. True says that the edit took place, not that the text was accepted.
bool ScriptedTree::UserEditLabel(TreeItem item, const std::string& text, bool cancel) {
  if (!Usable() || !EditLabel(item)) return false;
  editText_ = text;
  EndEditLabelNow(cancel);
  return true;
}

void ScriptedTree::OutlineOf(const std::vector<TreeItem>& items, int depth, std::string& out) const {
  for (TreeItem item : items) {
    const Node& node = nodes_.at(item);
    out += std::string(2 * depth, ' ') + node.text + " [" + std::to_string(node.data) + "]\n";
    OutlineOf(node.children, depth + 1, out);
  }
}

std::string ScriptedTree::Outline() const {
  std::string out;
  OutlineOf(top_, 0, out);
  return out;
}

// ---------------------------------------------------------------- edits

ScriptedEdit::ScriptedEdit(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, EditKind kind)
    : ScriptedControl(windows, parent, id, rect), kind_(kind) {}

std::string ScriptedEdit::Normalized(const std::string& text) const {
  if (kind_ != EditKind::SingleLine) return ToCrLf(text);
  // A one-line edit keeps the text up to its first line end.
  const size_t end = text.find_first_of("\r\n");
  return end == std::string::npos ? text : text.substr(0, end);
}

// A new text from the program drops the undo steps, which would otherwise bring back the earlier
// content.
void ScriptedEdit::SetText(const std::string& text) {
  text_ = Normalized(text);
  selStart_ = selEnd_ = 0;
  undo_.clear();
}

// Keeps 0 <= selStart_ <= selEnd_ <= size, which Replace relies on for its substr calls. In a text
// of 10 characters (2, -1) selects 2 to 10, (7, 3) selects 3 to 7 and (12, 20) puts the caret at
// 10. A negative start only places the caret: (-1, 4) at 4, (-1, -1) at 10.
void ScriptedEdit::SetSel(int start, int end) {
  const int size = static_cast<int>(text_.size());
  if (start < 0) {
    selStart_ = selEnd_ = std::clamp(end < 0 ? size : end, 0, size);
    return;
  }
  if (end < 0 || end > size) end = size;
  start = std::min(start, size);
  selStart_ = std::min(start, end);
  selEnd_ = std::max(start, end);
}

void ScriptedEdit::GetSel(int& start, int& end) const {
  start = selStart_;
  end = selEnd_;
}

// Typing, pasting, cutting and clearing all end here. The whole old text goes on undo_, so one
// Undo takes back one Replace. With "abcdef", selection 1 to 3 and "X" inserted, the text becomes
// "aXdef" and the caret 2. onChange runs only for user edits, so a handler that calls ReplaceSel
// does not trigger itself.
void ScriptedEdit::Replace(const std::string& text, bool byUser) {
  const std::string inserted = Normalized(text);
  undo_.push_back(text_);
  text_ = text_.substr(0, selStart_) + inserted + text_.substr(selEnd_);
  selStart_ = selEnd_ = selStart_ + static_cast<int>(inserted.size());
  if (byUser && onChange) onChange();
}

void ScriptedEdit::ReplaceSel(const std::string& text) { Replace(text, false); }

int ScriptedEdit::GetLineCount() const { return static_cast<int>(SplitLines(text_).size()); }

std::string ScriptedEdit::GetLine(int index) const {
  const std::vector<std::string> lines = SplitLines(text_);
  return index >= 0 && index < static_cast<int>(lines.size()) ? lines[index] : std::string();
}

int ScriptedEdit::LineIndex(int index) const { return LineStart(text_, index); }

void ScriptedEdit::Copy() {
  if (selEnd_ > selStart_) Current().SetClipboardText(text_.substr(selStart_, selEnd_ - selStart_));
}

void ScriptedEdit::Cut() {
  if (readOnly_ || selEnd_ <= selStart_) return;
  Copy();
  Replace("", false);
}

void ScriptedEdit::Paste() {
  if (readOnly_) return;
  if (const auto text = Current().GetClipboardText()) Replace(*text, false);
}

void ScriptedEdit::Clear() {
  if (!readOnly_ && selEnd_ > selStart_) Replace("", false);
}

// The stack holds texts without their selections, so the caret simply goes to the end. onChange is
// not called.
void ScriptedEdit::Undo() {
  if (undo_.empty()) return;
  text_ = undo_.back();
  undo_.pop_back();
  selStart_ = selEnd_ = static_cast<int>(text_.size());
}

void ScriptedEdit::UserType(const std::string& text) {
  if (!Usable() || readOnly_) return;
  windows_.SetFocus(this);
  Replace(text, true);
}

// In a one-line edit Return goes to onReturn, even when read-only; in the other kinds it types a
// line end.
void ScriptedEdit::UserPressReturn() {
  if (!Usable()) return;
  if (kind_ == EditKind::SingleLine) {
    if (onReturn) onReturn();
  } else if (!readOnly_) {
    Replace("\r\n", true);
  }
}

void ScriptedEdit::UserLeave() {
  if (windows_.Focus() == this) windows_.SetFocus(nullptr);
}

void ScriptedEdit::FocusLost() {
  if (onKillFocus) onKillFocus();
}

// ---------------------------------------------------------------- buttons

ScriptedButton::ScriptedButton(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, ButtonKind kind,
                               std::string caption, int group)
    : ScriptedControl(windows, parent, id, rect), kind_(kind), caption_(std::move(caption)), group_(group) {}

void ScriptedButton::SetPictures(Picture first, Picture second) {
  pictures_[0] = std::move(first);
  pictures_[1] = std::move(second);
}

// checked_ is settled before the handler runs, so the handler reads the state after the click. A
// radio stays checked when clicked again. Without an onClick handler the click reaches the parent
// window as a command with the control's id.
void ScriptedButton::UserClick() {
  if (!Usable()) return;
  if (kind_ == ButtonKind::Check) checked_ = !checked_;
  if (kind_ == ButtonKind::Radio) {
    // The other radios of the group go out.
    windows_.ForEachRadio(Parent(), group_, [this](ScriptedButton& other) {
      if (&other != this) other.checked_ = false;
    });
    checked_ = true;
  }
  const int id = GetDlgCtrlID();
  if (onClick) onClick();
  else Parent().OnCommand(id);
}

// ---------------------------------------------------------------- slider, spin, scroll bar

void ScriptedSlider::SetRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = std::max(minimum, maximum);
  pos_ = std::clamp(pos_, min_, max_);
}

void ScriptedSlider::SetPos(int position) { pos_ = std::clamp(position, min_, max_); }

// The position is clamped before onScroll: with range 0 to 100, page 10 and position 95,
// SB_PAGEDOWN gives 105, then 100. Codes not listed move nothing and raise nothing.
void ScriptedSlider::UserScroll(int code) {
  if (!Usable()) return;
  switch (code) {
    case SB_LINEUP: pos_ -= 1; break;
    case SB_LINEDOWN: pos_ += 1; break;
    case SB_PAGEUP: pos_ -= page_; break;
    case SB_PAGEDOWN: pos_ += page_; break;
    case SB_TOP: pos_ = min_; break;
    case SB_BOTTOM: pos_ = max_; break;
    default: return;
  }
  pos_ = std::clamp(pos_, min_, max_);
  if (onScroll) onScroll(code, pos_);
}

void ScriptedSlider::UserDrag(int position) {
  if (!Usable()) return;
  pos_ = std::clamp(position, min_, max_);
  if (onScroll) onScroll(SB_THUMBTRACK, pos_);
  if (onScroll) onScroll(SB_THUMBPOSITION, pos_);
}

ScriptedSpin::ScriptedSpin(ScriptedWindows& windows, Window& parent, int id, const Rect& rect, EditControl* buddy)
    : ScriptedControl(windows, parent, id, rect), buddy_(buddy) {}

int ScriptedSpin::Clamp(int position) const {
  return std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
}

// The buddy's text is not rewritten. With position and text at 80, SetRange(0, 50) makes pos_ 50
// while the edit still shows 80; GetPos then rejects 80 as out of range and returns 50.
void ScriptedSpin::SetRange(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
  pos_ = Clamp(pos_);
}

void ScriptedSpin::GetRange(int& lower, int& upper) const {
  lower = lower_;
  upper = upper_;
}

void ScriptedSpin::SetPos(int position) {
  pos_ = Clamp(position);
  if (buddy_) buddy_->SetText(std::to_string(pos_));
}

// The buddy's text wins, so a number typed there counts without any notice to the spin. It must be
// a whole number inside the range: "12x" leaves used at 2 of 3 characters and an empty text makes
// stoi throw, so both fall back to pos_.
int ScriptedSpin::GetPos() const {
  if (buddy_) {
    try {
      size_t used = 0;
      const std::string text = buddy_->GetText();
      const int value = std::stoi(text, &used);
      if (used == text.size() && value == Clamp(value)) return value;
    } catch (const std::exception&) {
    }
  }
  return pos_;
}

// Goes on from GetPos, so a typed value is the starting point. The range may run downwards: with
// lower_ 100 and upper_ 0, a delta of 1 at 40 gives 39.
void ScriptedSpin::Step(int delta) {
  if (!Usable()) return;
  // The up arrow moves towards the upper end of the range.
  SetPos(GetPos() + (upper_ >= lower_ ? delta : -delta));
  if (onChange) onChange(pos_);
}

void ScriptedScrollBar::SetScrollRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = std::max(minimum, maximum);
  pos_ = std::clamp(pos_, min_, ScrollLimit(min_, max_, page_));
}

void ScriptedScrollBar::GetScrollRange(int& minimum, int& maximum) const {
  minimum = min_;
  maximum = max_;
}

void ScriptedScrollBar::SetPageSize(int page) {
  page_ = std::max(page, 0);
  pos_ = std::clamp(pos_, min_, ScrollLimit(min_, max_, page_));
}

void ScriptedScrollBar::SetScrollPos(int position) { pos_ = std::clamp(position, min_, ScrollLimit(min_, max_, page_)); }

// Does not move the bar: the handler gets the code and the present position, and the bar moves
// only if SetScrollPos is called. The slider, by contrast, moves itself.
void ScriptedScrollBar::UserScroll(int code) {
  if (Usable() && onScroll) onScroll(code, pos_);
}

// pos_ is not touched here. The handler gets the dragged position twice, and SB_ENDSCROLL then
// carries pos_, which shows what the handler made of it.
void ScriptedScrollBar::UserDrag(int position) {
  if (!Usable()) return;
  const int track = std::clamp(position, min_, ScrollLimit(min_, max_, page_));
  if (onScroll) onScroll(SB_THUMBTRACK, track);
  if (onScroll) onScroll(SB_THUMBPOSITION, track);
  if (onScroll) onScroll(SB_ENDSCROLL, pos_);
}

// ---------------------------------------------------------------- splitter

ScriptedSplitter::ScriptedSplitter(ScriptedWindows& windows, int rows, int columns, ScriptedHost* parentHost)
    : windows_(windows),
      rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      parentHost_(parentHost),
      cells_(rows_ * columns_),
      rowInfo_(rows_),
      columnInfo_(columns_) {}

ScriptedSplitter::~ScriptedSplitter() = default;

ScriptedSplitter::Cell& ScriptedSplitter::At(int row, int column) {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) throw std::out_of_range("splitter cell");
  return cells_[row * columns_ + column];
}

const ScriptedSplitter::Cell& ScriptedSplitter::At(int row, int column) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_) throw std::out_of_range("splitter cell");
  return cells_[row * columns_ + column];
}

// An initial size counts only while the ideal of the row or column is 0, so it does not override
// an earlier pane or SetRowInfo. OnCreate has to come before Layout: the host starts with an empty
// rectangle, so Layout's SetGeometry sends the first OnSize.
void ScriptedSplitter::SetPane(int row, int column, Window& pane, Size initial) {
  Cell& cell = At(row, column);
  cell.nested.reset();
  cell.host = std::make_unique<ScriptedHost>(windows_, pane, Rect{}, parentHost_);
  cell.order = ++placed_;
  if (columnInfo_[column].ideal == 0) columnInfo_[column].ideal = initial.cx;
  if (rowInfo_[row].ideal == 0) rowInfo_[row].ideal = initial.cy;
  pane.OnCreate();
  Layout(area_);
}

// The nested splitter gets the same parentHost_, so its panes' rectangles count from the same
// origin as the outer ones. The cell owns it, and the returned reference lasts only until the cell
// is filled anew.
Splitter& ScriptedSplitter::SplitCell(int row, int column, int rows, int columns) {
  Cell& cell = At(row, column);
  cell.host.reset();
  cell.nested = std::make_unique<ScriptedSplitter>(windows_, rows, columns, parentHost_);
  cell.order = ++placed_;
  Layout(area_);
  return *cell.nested;
}

Window* ScriptedSplitter::GetPane(int row, int column) const {
  const Cell& cell = At(row, column);
  return cell.host ? cell.host->GetWindow() : nullptr;
}

Splitter* ScriptedSplitter::GetNested(int row, int column) const { return At(row, column).nested.get(); }

// A fixed height ends a share set by SetRowShare; otherwise the next Layout would overwrite ideal.
// Panes move only at that next layout, for example through RecalcLayout.
void ScriptedSplitter::SetRowInfo(int row, int ideal, int minimum) {
  Info& info = rowInfo_.at(row);
  info.ideal = ideal;
  info.minimum = minimum;
  info.share = 0.0;
}

void ScriptedSplitter::SetRowShare(int row, double share) { rowInfo_.at(row).share = std::clamp(share, 0.0, 1.0); }

void ScriptedSplitter::SetColumnInfo(int column, int ideal, int minimum) {
  Info& info = columnInfo_.at(column);
  info.ideal = ideal;
  info.minimum = minimum;
}

void ScriptedSplitter::GetRowInfo(int row, int& current, int& minimum) const {
  current = rowInfo_.at(row).current;
  minimum = rowInfo_.at(row).minimum;
}

void ScriptedSplitter::GetColumnInfo(int column, int& current, int& minimum) const {
  current = columnInfo_.at(column).current;
  minimum = columnInfo_.at(column).minimum;
}

void ScriptedSplitter::RecalcLayout() { Layout(area_); }

// Each entry but the last gets the larger of ideal and minimum, as far as there is room; the last
// takes the rest, whatever its own figures. With a total of 300, ideals of 100, 250 and 80 and no
// minimums, the result is 100, 200 and 0. The constructor allows no empty list, so back() exists.
void ScriptedSplitter::Distribute(std::vector<Info>& infos, int total) {
  int left = std::max(total, 0);
  for (size_t i = 0; i + 1 < infos.size(); ++i) {
    infos[i].current = std::min(std::max(infos[i].ideal, infos[i].minimum), left);
    left -= infos[i].current;
  }
  infos.back().current = left;
}

// Remembers the area for RecalcLayout. Shares must become heights before Distribute reads ideal:
// 0.25 of a height of 400 gives 100. Nested splitters then divide their own cell's rectangle in
// the same way.
void ScriptedSplitter::Layout(const Rect& area) {
  area_ = area;
  for (Info& info : rowInfo_)
    if (info.share > 0) info.ideal = static_cast<int>(info.share * area.Height());
  Distribute(rowInfo_, area.Height());
  Distribute(columnInfo_, area.Width());
  int top = area.top;
  for (int r = 0; r < rows_; ++r) {
    int left = area.left;
    for (int c = 0; c < columns_; ++c) {
      const Rect cellRect{left, top, left + columnInfo_[c].current, top + rowInfo_[r].current};
      Cell& cell = At(r, c);
      if (cell.host) cell.host->SetGeometry(cellRect);
      if (cell.nested) cell.nested->Layout(cellRect);
      left += columnInfo_[c].current;
    }
    top += rowInfo_[r].current;
  }
}

// Lists panes in the order in which the cells were filled, not by position: a right pane set
// before the left one comes first. A nested splitter's panes stand together at the place of its
// SplitCell call.
void ScriptedSplitter::CollectPanes(std::vector<Window*>& panes) const {
  std::vector<const Cell*> ordered;
  for (const Cell& cell : cells_)
    if (cell.host || cell.nested) ordered.push_back(&cell);
  std::sort(ordered.begin(), ordered.end(), [](const Cell* a, const Cell* b) { return a->order < b->order; });
  for (const Cell* cell : ordered) {
    if (cell->host && cell->host->GetWindow()) panes.push_back(cell->host->GetWindow());
    if (cell->nested) cell->nested->CollectPanes(panes);
  }
}

ScriptedHost* ScriptedSplitter::HostOf(const Window& pane) const {
  for (const Cell& cell : cells_) {
    if (cell.host && cell.host->GetWindow() == &pane) return cell.host.get();
    if (cell.nested)
      if (ScriptedHost* host = cell.nested->HostOf(pane)) return host;
  }
  return nullptr;
}

void ScriptedSplitter::DestroyPanes() {
  std::vector<Window*> panes;
  CollectPanes(panes);
  for (Window* pane : panes) pane->OnDestroy();
}

// ---------------------------------------------------------------- child frames

ScriptedMdiChild::ScriptedMdiChild(ScriptedWindows& windows, ScriptedMdiFrame& frame, Window& owner, std::string title)
    : windows_(windows), frame_(frame), owner_(&owner), title_(std::move(title)) {
  Bind(owner);
  windows_.ChildCreated(this);
  const Rect client = frame.ClientRect();
  size_ = {client.Width(), client.Height()};
}

ScriptedMdiChild::~ScriptedMdiChild() {
  windows_.ChildGone(this);
  // The panes' hosts go with the splitter; the owner outlives its host.
  splitter_.reset();
  content_.reset();
  if (owner_) Release(*owner_);
}

void ScriptedMdiChild::Relayout() {
  if (splitter_) splitter_->Layout(ClientRect());
  if (content_) content_->SetGeometry(ClientRect());
}

// A child holds either a splitter or a single content window; setting one drops the other. The
// null parent host makes pane rectangles count from the child's own client area.
Splitter& ScriptedMdiChild::CreateSplitter(int rows, int columns) {
  content_.reset();
  splitter_ = std::make_unique<ScriptedSplitter>(windows_, rows, columns, nullptr);
  Relayout();
  return *splitter_;
}

void ScriptedMdiChild::SetContent(Window& content) {
  splitter_.reset();
  content_ = std::make_unique<ScriptedHost>(windows_, content, ClientRect(), nullptr);
  content.OnCreate();
  // The host was created at its final size, so SetGeometry would see no change and send no OnSize;
  // it is sent by hand here.
  content.OnSize(size_.cx, size_.cy);
}

std::vector<Window*> ScriptedMdiChild::Panes() const {
  std::vector<Window*> panes;
  if (splitter_) splitter_->CollectPanes(panes);
  if (content_ && content_->GetWindow()) panes.push_back(content_->GetWindow());
  return panes;
}

ScriptedHost* ScriptedMdiChild::HostOf(const Window& pane) const {
  if (splitter_) return splitter_->HostOf(pane);
  return content_ && content_->GetWindow() == &pane ? content_.get() : nullptr;
}

// activePane_ changes before SetFocus, so the PaneFocused call that follows finds the pane already
// active and does not notify twice. The old pane hears false before the new one hears true. A
// window that is no pane of this child is ignored.
void ScriptedMdiChild::SetActivePane(Window& pane) {
  ScriptedHost* host = HostOf(pane);
  if (!host) return;
  if (activePane_ != &pane) {
    Window* old = activePane_;
    activePane_ = &pane;
    if (old) old->OnActivateView(false);
    pane.OnActivateView(true);
  }
  windows_.SetFocus(host);
}

// Called by ScriptedWindows::SetFocus. The focus is already inside the pane, perhaps on a control
// in it, so it is not moved to the pane's host as SetActivePane would do.
void ScriptedMdiChild::PaneFocused(Window& pane) {
  if (activePane_ == &pane) return;
  Window* old = activePane_;
  activePane_ = &pane;
  if (old) old->OnActivateView(false);
  pane.OnActivateView(true);
}

void ScriptedMdiChild::Activate() { frame_.ActivateChild(this); }

// closeAllowed_ means that the frame's Close has already asked the owner, so OnClose is not called
// a second time. No member may be used after RemoveChild.
bool ScriptedMdiChild::Close() {
  if (!closeAllowed_ && owner_ && !owner_->OnClose()) return false;
  frame_.RemoveChild(*this);  // deletes this
  return true;
}

// destroyed_ lets the closing notices go out once, however often this is called. A focused pane
// loses the focus first, while it has not yet heard OnDestroy; then the panes are told, and the
// owner last.
void ScriptedMdiChild::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (windows_.Focus()) {
    for (Window* pane : Panes())
      if (windows_.Focus() == HostOf(*pane)) windows_.SetFocus(nullptr);
  }
  if (splitter_) splitter_->DestroyPanes();
  if (content_ && content_->GetWindow()) content_->GetWindow()->OnDestroy();
  if (owner_) owner_->OnDestroy();
}

void ScriptedMdiChild::Resize(Size size) {
  size_ = size;
  if (owner_) owner_->OnSize(size.cx, size.cy);
  Relayout();
}

void ScriptedMdiChild::Invalidate(const Rect* rect, bool erase) {
  ++invalidations_;
  if (splitter_) {
    for (Window* pane : Panes()) HostOf(*pane)->Invalidate(nullptr, erase);
  }
  if (content_) content_->Invalidate(nullptr, erase);
}

void ScriptedMdiChild::SetFocus() {
  if (activePane_) SetActivePane(*activePane_);
}

bool ScriptedMdiChild::HasFocus() const { return false; }

// ---------------------------------------------------------------- frames

ScriptedFrameBase::ScriptedFrameBase(ScriptedWindows& windows, Window& owner) : windows_(windows), owner_(&owner) {
  Bind(owner);
}

ScriptedFrameBase::~ScriptedFrameBase() {
  if (owner_) Release(*owner_);
}

bool ScriptedFrameBase::Enabled(int id) const {
  auto* self = const_cast<ScriptedFrameBase*>(this);
  return CommandEnabled(id, self->ShownMenu(), accelerators_, Buttons());
}

// A disabled command is stopped here, before any window sees it. Otherwise RouteCommand is given
// the active pane, the owner of the active child, the frame's owner and the fallback.
bool ScriptedFrameBase::Route(int id) {
  if (!owner_ || !Enabled(id)) return false;
  return RouteCommand(id, ActivePaneWindow(), ActiveChildOwner(), *owner_, fallback_);
}

bool ScriptedFrameBase::UserPressKey(int virtualKey, int modifiers) {
  const Accelerator* accelerator = FindAccelerator(accelerators_, virtualKey, modifiers);
  return accelerator && accelerator->enabled && Route(accelerator->commandId);
}

ScriptedSdiFrame::ScriptedSdiFrame(ScriptedWindows& windows, Window& owner) : ScriptedFrameBase(windows, owner) {
  owner.OnCreate();
}

ScriptedSdiFrame::~ScriptedSdiFrame() = default;

bool ScriptedSdiFrame::TriggerCommand(int id) { return Route(id); }

void ScriptedSdiFrame::SetContent(Window& content) {
  content_ = std::make_unique<ScriptedHost>(windows_, content, ClientRect(), nullptr);
  content.OnCreate();
  content.OnSize(size_.cx, size_.cy);
}

// closed_ is set before the notices, so a handler that calls Close again gets true at once instead
// of starting a second round of OnDestroy. The content is told before the owner.
bool ScriptedSdiFrame::Close() {
  if (closed_) return true;
  if (owner_ && !owner_->OnClose()) return false;
  closed_ = true;
  state_ = ShowState::Hidden;
  if (Window* content = Content()) content->OnDestroy();
  if (owner_) owner_->OnDestroy();
  return true;
}

ScriptedMdiFrame::ScriptedMdiFrame(ScriptedWindows& windows, Window& owner) : ScriptedFrameBase(windows, owner) {
  owner.OnCreate();
}

// The children get their notices while the list is still complete, and only then are they deleted.
// This runs before the base class releases the frame's owner.
ScriptedMdiFrame::~ScriptedMdiFrame() {
  for (auto& child : children_) child->Destroy();
  children_.clear();
}

void ScriptedMdiFrame::SetDocumentMenu(const Menu& menu) {
  documentMenu_ = menu;
  hasDocumentMenu_ = true;
}

Menu* ScriptedMdiFrame::ShownMenu() { return hasDocumentMenu_ && !children_.empty() ? &documentMenu_ : &menu_; }

Window* ScriptedMdiFrame::ActiveChildOwner() const { return active_ ? active_->owner_ : nullptr; }

bool ScriptedMdiFrame::TriggerCommand(int id) { return Route(id); }

bool ScriptedMdiFrame::UserClickToolbar(int id) {
  if (!toolbarVisible_) return false;
  for (const ToolbarButton& b : toolbar_)
    if (b.commandId == id && b.enabled) return Route(id);
  return false;
}

// The child is in children_ before OnCreate, so FindChild works from there, and it is activated
// only afterwards. The pointer is taken early because OnCreate may add further children, after
// which back() would be another one.
MdiChild& ScriptedMdiFrame::CreateChild(Window& owner, const std::string& title) {
  children_.push_back(std::make_unique<ScriptedMdiChild>(windows_, *this, owner, title));
  ScriptedMdiChild* child = children_.back().get();
  owner.OnCreate();
  ActivateChild(child);
  return *child;
}

std::vector<MdiChild*> ScriptedMdiFrame::Children() const {
  std::vector<MdiChild*> out;
  for (const auto& child : children_) out.push_back(child.get());
  return out;
}

MdiChild* ScriptedMdiFrame::FindChild(const Window& owner) const {
  for (const auto& child : children_)
    if (child->owner_ == &owner) return child.get();
  return nullptr;
}

// active_ changes before the notices, so a handler that asks for the active child gets the new
// one. The old owner is told first. A null child, passed when the last window goes, only
// deactivates.
void ScriptedMdiFrame::ActivateChild(ScriptedMdiChild* child) {
  if (child == active_) return;
  ScriptedMdiChild* old = active_;
  active_ = child;
  if (old && old->owner_) old->owner_->OnActivate(false);
  if (child && child->owner_) {
    child->owner_->OnActivate(true);
    child->owner_->OnSetFocus();
  }
}

// When the active child goes, the last other child in the list takes over: of A, B and C it is C
// if B was active, and B if C was.
void ScriptedMdiFrame::RemoveChild(ScriptedMdiChild& child) {
  const auto at = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &child; });
  if (at == children_.end()) return;
  if (active_ == &child) {
    ScriptedMdiChild* next = nullptr;
    for (const auto& other : children_)
      if (other.get() != &child) next = other.get();
    ActivateChild(next);
  }
  // Taken out of the list before Destroy, so OnDestroy handlers see only the remaining children.
  // The object is deleted when gone leaves scope.
  std::unique_ptr<ScriptedMdiChild> gone = std::move(*at);
  children_.erase(at);
  gone->Destroy();
}

bool ScriptedMdiFrame::Close() {
  if (closed_) return true;
  // As the Qt frame: every window is asked before any closes.
  for (std::size_t i = 0; i < children_.size(); ++i) {
    ScriptedMdiChild* asked = children_[i].get();
    if (asked->owner_ && !asked->owner_->OnClose()) {
      // A refusal withdraws the permissions given so far, so a later close asks each owner again.
      for (const auto& child : children_) child->closeAllowed_ = false;
      return false;
    }
    // Looks the child up again instead of using asked directly, because its OnClose may have
    // removed it.
    for (const auto& child : children_)
      if (child.get() == asked) child->closeAllowed_ = true;
  }
  while (!children_.empty())
    if (!children_.back()->Close()) return false;
  if (owner_ && !owner_->OnClose()) return false;
  closed_ = true;
  state_ = ShowState::Hidden;
  if (owner_) owner_->OnDestroy();
  return true;
}

// ---------------------------------------------------------------- factory

ScriptedWindows::ScriptedWindows() = default;

// Hosts call HostGone as they die, so they are cleared here, while the registry's members still
// exist.
ScriptedWindows::~ScriptedWindows() {
  standalone_.clear();
  focus_ = nullptr;
}

void ScriptedWindows::RequireHost(const Window& parent) const {
  if (!parent.Host()) throw std::logic_error("a control needs a parent window that has been placed");
}

std::unique_ptr<MdiFrame> ScriptedWindows::CreateMdiFrame(Window& owner) {
  return std::make_unique<ScriptedMdiFrame>(*this, owner);
}

std::unique_ptr<SdiFrame> ScriptedWindows::CreateFrame(Window& owner) {
  return std::make_unique<ScriptedSdiFrame>(*this, owner);
}

// The cast gives null when the parent is bound to something other than a ScriptedHost, such as a
// frame; the child's rectangle then has no parent offset added in ClientToScreen.
void ScriptedWindows::CreateChildWindow(Window& parent, Window& child, const Rect& rect) {
  RequireHost(parent);
  auto* parentHost = dynamic_cast<ScriptedHost*>(parent.Host());
  standalone_.push_back(std::make_unique<ScriptedHost>(*this, child, rect, parentHost));
  child.OnCreate();
  child.OnSize(rect.Width(), rect.Height());
}

ScriptedHost& ScriptedWindows::Attach(Window& window, Size size) {
  standalone_.push_back(std::make_unique<ScriptedHost>(*this, window, Rect{0, 0, size.cx, size.cy}, nullptr));
  window.OnCreate();
  window.OnSize(size.cx, size.cy);
  return *standalone_.back();
}

ScriptedHost* ScriptedWindows::HostOf(const Window& window) const { return dynamic_cast<ScriptedHost*>(window.Host()); }

std::unique_ptr<TreeControl> ScriptedWindows::CreateTree(Window& parent, int id, const Rect& rect) {
  RequireHost(parent);
  return std::make_unique<ScriptedTree>(*this, parent, id, rect);
}

std::unique_ptr<EditControl> ScriptedWindows::CreateEdit(Window& parent, int id, const Rect& rect, EditKind kind) {
  RequireHost(parent);
  return std::make_unique<ScriptedEdit>(*this, parent, id, rect, kind);
}

// Radios of one parent share a group until one with groupStart opens the next, and a parent's
// first radio opens one regardless. Four radios made in a row with groupStart true, false, true,
// false get groups n, n, n + 1, n + 1. ScriptedButton::UserClick unchecks by this number.
int ScriptedWindows::RadioGroupFor(const Window& parent, bool groupStart) {
  const auto last = lastRadioGroup_.find(&parent);
  if (!groupStart && last != lastRadioGroup_.end()) return last->second;
  return lastRadioGroup_[&parent] = nextRadioGroup_++;
}

std::unique_ptr<ButtonControl> ScriptedWindows::CreateButton(Window& parent, int id, const Rect& rect, ButtonKind kind,
                                                             const std::string& caption, bool groupStart) {
  RequireHost(parent);
  const int group = kind == ButtonKind::Radio ? RadioGroupFor(parent, groupStart) : 0;
  return std::make_unique<ScriptedButton>(*this, parent, id, rect, kind, caption, group);
}

std::unique_ptr<StaticControl> ScriptedWindows::CreateStatic(Window& parent, int id, const Rect& rect,
                                                             const std::string& text) {
  RequireHost(parent);
  return std::make_unique<ScriptedStatic>(*this, parent, id, rect, text);
}

std::unique_ptr<SliderControl> ScriptedWindows::CreateSlider(Window& parent, int id, const Rect& rect, bool vertical) {
  RequireHost(parent);
  return std::make_unique<ScriptedSlider>(*this, parent, id, rect, vertical);
}

std::unique_ptr<SpinControl> ScriptedWindows::CreateSpin(Window& parent, int id, const Rect& rect,
                                                         EditControl* buddy) {
  RequireHost(parent);
  return std::make_unique<ScriptedSpin>(*this, parent, id, rect, buddy);
}

std::unique_ptr<ScrollBarControl> ScriptedWindows::CreateScrollBar(Window& parent, int id, const Rect& rect,
                                                                   bool vertical) {
  RequireHost(parent);
  return std::make_unique<ScriptedScrollBar>(*this, parent, id, rect, vertical);
}

// focus_ changes before the callbacks, so HasFocus already gives the new state inside them. The
// old holder hears FocusLost before the new one hears FocusGained.
void ScriptedWindows::SetFocus(FocusHolder* holder) {
  if (holder == focus_) return;
  FocusHolder* old = focus_;
  focus_ = holder;
  if (old) old->FocusLost();
  if (holder) holder->FocusGained();
  // A callback may have moved the focus on. That inner call has then dealt with the active pane,
  // and going on here would bring back an outdated one.
  if (!holder || focus_ != holder) return;
  // Up from the focused window to a pane of some child window.
  Window* window = holder->FocusWindow();
  // For a form placed inside a pane, the climb goes from the form's host to the pane's host, where
  // the child frame matches and makes that pane active. The first match ends the search.
  for (auto* host = window ? dynamic_cast<ScriptedHost*>(window->Host()) : nullptr; host; host = host->Parent()) {
    Window* pane = host->GetWindow();
    for (ScriptedMdiChild* child : children_)
      if (pane && child->HostOf(*pane) == host) return child->PaneFocused(*pane);
  }
}

void ScriptedWindows::ChildGone(ScriptedMdiChild* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

void ScriptedWindows::Register(Control* control, const Window& parent, int id) {
  controls_.push_back({control, &parent, id});
}

// The focus is dropped without FocusLost, because the control is already in its destructor and its
// handlers must no longer run.
void ScriptedWindows::Forget(Control* control, FocusHolder* holder) {
  controls_.erase(
      std::remove_if(controls_.begin(), controls_.end(), [control](const Entry& e) { return e.control == control; }),
      controls_.end());
  if (focus_ == holder) focus_ = nullptr;
}

void ScriptedWindows::HostGone(ScriptedHost* host) {
  hosts_.erase(host);
  if (focus_ == host) focus_ = nullptr;
  if (capture_ == host) capture_ = nullptr;
}

}  // namespace platform
