// The controls that panes put on their windows: tree, edits (one-line,
// multi-line, rich), buttons (push, check, radio, bitmap), static text,
// slider, spin box, scroll bar. Panes make them through the WindowFactory of
// the installed backend, keep them as members, and hear from them through
// the notification functions below, which only user actions fire (setting a
// value from the program notifies nobody, except where a function says so).
//
// Texts of multi-line and rich edits use CR LF line ends, and positions in
// them count both characters, as the program's callers expect.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Picture.h"

namespace platform {

// Scroll bar and slider notification codes (Windows numbering; the slider
// codes TB_LINEUP .. TB_ENDTRACK have the same values).
enum ScrollCode : int {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

class Control {
 public:
  virtual ~Control() = default;

  virtual int GetDlgCtrlID() const = 0;
  virtual void Enable(bool enabled) = 0;
  virtual bool IsEnabled() const = 0;
  virtual void Show(bool visible) = 0;
  virtual bool IsVisible() const = 0;
  virtual void MoveWindow(const Rect& rect) = 0;  // parent client coordinates
  virtual Rect GetRect() const = 0;
  virtual void SetFocus() = 0;
  virtual bool HasFocus() const = 0;
  virtual void SetFont(const Font& font) = 0;

  // A right click on the control (screen point). Unset: the backend's own
  // context menu, if the control has one.
  std::function<void(Point screen)> onContextMenu;
};

// --- tree ---

using TreeItem = int;              // a handle; 0 is no item
constexpr TreeItem TVI_ROOT = 0;   // parent of the top-level items
constexpr TreeItem TVI_FIRST = -1;  // insertion positions
constexpr TreeItem TVI_LAST = -2;

enum class TreeExpand { Collapse, Expand, Toggle };

class TreeControl : public Control {
 public:
  // Icons by index, for InsertItem and SetItemImage.
  virtual void SetImageList(std::vector<Picture> images) = 0;
  // Inserts under `parent` after the sibling `after` (or TVI_FIRST, TVI_LAST).
  virtual TreeItem InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent = TVI_ROOT,
                              TreeItem after = TVI_LAST) = 0;
  virtual bool DeleteItem(TreeItem item) = 0;  // with its children
  virtual void DeleteAllItems() = 0;
  virtual int GetCount() const = 0;

  virtual std::string GetItemText(TreeItem item) const = 0;
  virtual bool SetItemText(TreeItem item, const std::string& text) = 0;
  virtual bool GetItemImage(TreeItem item, int& image, int& selectedImage) const = 0;
  virtual bool SetItemImage(TreeItem item, int image, int selectedImage) = 0;
  virtual int GetItemData(TreeItem item) const = 0;
  virtual bool SetItemData(TreeItem item, int data) = 0;

  virtual TreeItem GetRootItem() const = 0;  // the first top-level item
  virtual TreeItem GetParentItem(TreeItem item) const = 0;
  virtual TreeItem GetChildItem(TreeItem item) const = 0;
  virtual TreeItem GetNextSiblingItem(TreeItem item) const = 0;
  virtual TreeItem GetPrevSiblingItem(TreeItem item) const = 0;

  // Expands or collapses without notification.
  virtual bool Expand(TreeItem item, TreeExpand how) = 0;
  virtual bool IsExpanded(TreeItem item) const = 0;

  // The caret item. SelectItem moves it and notifies onSelChanged with
  // byUser false.
  virtual TreeItem GetSelectedItem() const = 0;
  virtual bool SelectItem(TreeItem item) = 0;
  virtual void EnsureVisible(TreeItem item) = 0;
  virtual TreeItem HitTest(Point client) const = 0;

  // In-place label editing; asks onBeginLabelEdit first.
  virtual bool EditLabel(TreeItem item) = 0;
  virtual bool IsEditingLabel() const = 0;
  virtual void EndEditLabelNow(bool cancel) = 0;

  std::function<void(TreeItem oldItem, TreeItem newItem, bool byUser)> onSelChanged;
  std::function<void(TreeItem item, bool expanded)> onItemExpanded;  // by the user
  std::function<void(TreeItem item)> onClick;
  std::function<void(TreeItem item)> onDoubleClick;
  // The item under the pointer (0 for none); the caret does not move.
  std::function<void(TreeItem item, Point screen)> onRightClick;
  std::function<void()> onReturn;
  // False refuses the in-place editor (unset: allowed).
  std::function<bool(TreeItem item)> onBeginLabelEdit;
  // True keeps the typed text (unset: kept); not called when cancelled.
  std::function<bool(TreeItem item, const std::string& text)> onEndLabelEdit;
};

// --- edits ---

enum class EditKind { SingleLine, MultiLine, Rich };

class EditControl : public Control {
 public:
  virtual EditKind Kind() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() const = 0;
  virtual void SetReadOnly(bool readOnly) = 0;
  virtual bool IsReadOnly() const = 0;
  // end -1 means the end of the text; start -1 removes the selection.
  virtual void SetSel(int start, int end) = 0;
  virtual void GetSel(int& start, int& end) const = 0;
  // Replaces the selection (or inserts at the caret); Undo takes it back.
  virtual void ReplaceSel(const std::string& text) = 0;
  virtual int GetLineCount() const = 0;
  virtual std::string GetLine(int index) const = 0;
  // The position of the first character of line `index` (counting CR LF
  // as two characters); -1 for a line the text does not have.
  virtual int LineIndex(int index) const = 0;
  // Through the clipboard of the installed backend.
  virtual void Copy() = 0;
  virtual void Cut() = 0;
  virtual void Paste() = 0;
  virtual void Clear() = 0;  // deletes the selection
  virtual void Undo() = 0;
  virtual bool CanUndo() const = 0;

  std::function<void()> onChange;     // the user changed the text
  std::function<void()> onReturn;     // Return in a one-line edit
  std::function<void()> onKillFocus;
};

// --- buttons and static text ---

enum class ButtonKind { Push, Check, Radio, Bitmap };

class ButtonControl : public Control {
 public:
  virtual ButtonKind Kind() const = 0;
  virtual void SetText(const std::string& caption) = 0;
  virtual std::string GetText() const = 0;
  virtual void SetCheck(bool checked) = 0;
  virtual bool GetCheck() const = 0;
  // Bitmap buttons show one of two pictures.
  virtual void SetPictures(Picture first, Picture second) = 0;
  virtual void ShowPicture(int index) = 0;
  virtual int ShownPicture() const = 0;

  // A click (after check and radio buttons changed state). Unset: the parent
  // window's OnCommand with the button's id.
  std::function<void()> onClick;
};

class StaticControl : public Control {
 public:
  virtual void SetText(const std::string& text) = 0;
  virtual std::string GetText() const = 0;
};

// --- slider, spin box, scroll bar ---

// A slider moves itself and then reports what the user did.
class SliderControl : public Control {
 public:
  virtual void SetRange(int minimum, int maximum) = 0;
  virtual int GetRangeMin() const = 0;
  virtual int GetRangeMax() const = 0;
  virtual void SetPageSize(int page) = 0;
  virtual void SetPos(int position) = 0;
  virtual int GetPos() const = 0;

  std::function<void(int code, int position)> onScroll;
};

// Up and down arrows that step an integer and write it into the buddy edit.
class SpinControl : public Control {
 public:
  virtual void SetRange(int lower, int upper) = 0;
  virtual void GetRange(int& lower, int& upper) const = 0;
  virtual void SetPos(int position) = 0;  // shown in the buddy
  // The buddy's number when it holds one within range, else the last position.
  virtual int GetPos() const = 0;
  virtual void SetBuddy(EditControl* buddy) = 0;
  virtual EditControl* GetBuddy() const = 0;

  std::function<void(int position)> onChange;  // after an arrow click
};

// A scroll bar reports what the user did and does not move itself: the
// handler sets the new position (the thumb position comes with the
// SB_THUMBTRACK and SB_THUMBPOSITION codes). With a page size p the largest
// position is maximum - p + 1.
class ScrollBarControl : public Control {
 public:
  virtual void SetScrollRange(int minimum, int maximum) = 0;
  virtual void GetScrollRange(int& minimum, int& maximum) const = 0;
  virtual void SetPageSize(int page) = 0;
  virtual int GetPageSize() const = 0;
  virtual void SetScrollPos(int position) = 0;
  virtual int GetScrollPos() const = 0;

  std::function<void(int code, int position)> onScroll;
};

// Largest position of a scroll bar with that range and page.
inline int ScrollLimit(int minimum, int maximum, int page) {
  const int limit = maximum - (page > 1 ? page - 1 : 0);
  return limit < minimum ? minimum : limit;
}

}  // namespace platform
