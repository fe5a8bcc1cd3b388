// The controls of Controls.h on Qt widgets. Each control owns its widget
// (a child of the parent window's widget); if the parent widget goes first,
// the control stays valid and does nothing.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/Controls.h"

class QAbstractButton;
class QLabel;
class QScrollBar;
class QSlider;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {

class Window;

// Runs a function on the events of one object (context menus, focus loss).
// The tap is a child of `owner` (by default the watched object itself).
class QtEventTap : public QObject {
 public:
  // The tap is handed to its owner as a Qt child, so callers create it with new and keep no
  // pointer to delete.
  QtEventTap(QObject* watched, std::function<bool(QEvent*)> handler, QObject* owner = nullptr);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Held by value: whatever the function captures by reference or pointer has to live as long as
  // the tap, which goes with its owner.
  std::function<bool(QEvent*)> handler_;
};

// Implements once what the control interfaces have in common. Each concrete class names its
// interface as the template argument and adds the operations of its own kind.
template <typename Interface>
class QtControl : public Interface {
 public:
  QtControl(Window& parent, int id, QWidget* widget, const Rect& rect);
  ~QtControl() override;

  // Null once Qt has deleted the widget along with its parent, so callers test the result before
  // use.
  QWidget* Widget() const { return widget_; }
  Window& Parent() const { return parent_; }

  int GetDlgCtrlID() const override { return id_; }
  void Enable(bool enabled) override;
  bool IsEnabled() const override;
  void Show(bool visible) override;
  bool IsVisible() const override;
  void MoveWindow(const Rect& rect) override;
  Rect GetRect() const override;
  void SetFocus() override;
  bool HasFocus() const override;
  void SetFont(const Font& font) override;

 protected:
  // A plain reference, unlike widget_: nothing tells the control when the parent Window object
  // ends, so the parent has to outlive it.
  Window& parent_;
  int id_;
  // QPointer turns null by itself when the widget is deleted, which is how a control notices that
  // its parent widget went first.
  QPointer<QWidget> widget_;
};

// Callers know items by TreeItem handles and Qt by item pointers; ItemOf and HandleOf translate
// between the two.
class QtTree : public QtControl<TreeControl> {
 public:
  QtTree(Window& parent, int id, const Rect& rect);
  ~QtTree() override;

  QTreeWidget* Tree() const;
  QTreeWidgetItem* ItemOf(TreeItem item) const;
  TreeItem HandleOf(const QTreeWidgetItem* item) const;

  void SetImageList(std::vector<Picture> images) override;
  TreeItem InsertItem(const std::string& text, int image, int selectedImage, TreeItem parent = TVI_ROOT,
                      TreeItem after = TVI_LAST) override;
  bool DeleteItem(TreeItem item) override;
  void DeleteAllItems() override;
  // Counts the handle map and not the widget, so an entry left behind for a deleted item would
  // make the count wrong.
  int GetCount() const override { return static_cast<int>(items_.size()); }
  std::string GetItemText(TreeItem item) const override;
  bool SetItemText(TreeItem item, const std::string& text) override;
  bool GetItemImage(TreeItem item, int& image, int& selectedImage) const override;
  bool SetItemImage(TreeItem item, int image, int selectedImage) override;
  int GetItemData(TreeItem item) const override;
  bool SetItemData(TreeItem item, int data) override;
  TreeItem GetRootItem() const override;
  TreeItem GetParentItem(TreeItem item) const override;
  TreeItem GetChildItem(TreeItem item) const override;
  TreeItem GetNextSiblingItem(TreeItem item) const override;
  TreeItem GetPrevSiblingItem(TreeItem item) const override;
  bool Expand(TreeItem item, TreeExpand how) override;
  bool IsExpanded(TreeItem item) const override;
  TreeItem GetSelectedItem() const override;
  bool SelectItem(TreeItem item) override;
  void EnsureVisible(TreeItem item) override;
  TreeItem HitTest(Point client) const override;
  bool EditLabel(TreeItem item) override;
  bool IsEditingLabel() const override;
  void EndEditLabelNow(bool cancel) override;

 private:
  class View;
  friend class View;
  void ApplyIcon(QTreeWidgetItem* item) const;
  void Forget(QTreeWidgetItem* item);
  void CurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void Edited(QTreeWidgetItem* item);
  bool MayEdit(QTreeWidgetItem* item);

  // Plain pointers, because QTreeWidgetItem is no QObject and QPointer cannot follow it. An entry
  // must be dropped when its item is deleted, or the handle leads to freed memory.
  std::map<TreeItem, QTreeWidgetItem*> items_;
  std::vector<QIcon> icons_;
  // Handles start at 1, which keeps 0 free for no item, the value editing_ starts with.
  TreeItem next_ = 1;
  int quiet_ = 0;          // changes made by the program: no notifications
  bool asked_ = false;     // EditLabel has already asked onBeginLabelEdit
  TreeItem editing_ = 0;
  std::string editOld_;
};

// One interface over three Qt text widgets. The pointer accessors differ by widget class, so code
// that needs the Qt widget tests which of them is not null.
class QtEdit : public QtControl<EditControl> {
 public:
  QtEdit(Window& parent, int id, const Rect& rect, EditKind kind);

  QLineEdit* Line() const { return line_; }
  QPlainTextEdit* Plain() const { return plain_; }
  QTextEdit* Rich() const { return rich_; }

  EditKind Kind() const override { return kind_; }
  void SetText(const std::string& text) override;
  std::string GetText() const override;
  void SetReadOnly(bool readOnly) override;
  bool IsReadOnly() const override;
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
  bool CanUndo() const override;

 private:
  // The body is not in this header, so the template can be used just in the source file that
  // defines it.
  template <typename Act>
  void Quietly(Act act);

  EditKind kind_;
  // Each of the three can be null, either because it was not set or because Qt has deleted the
  // widget.
  QPointer<QLineEdit> line_;
  QPointer<QPlainTextEdit> plain_;
  QPointer<QTextEdit> rich_;
  int quiet_ = 0;
};

class QtButton : public QtControl<ButtonControl> {
 public:
  // Radio buttons of one group share `group` (they go out when another is clicked).
  QtButton(Window& parent, int id, const Rect& rect, ButtonKind kind, const std::string& caption,
           std::shared_ptr<std::vector<QPointer<QAbstractButton>>> group);

  QAbstractButton* Button() const;
  ButtonKind Kind() const override { return kind_; }
  void SetText(const std::string& caption) override;
  std::string GetText() const override;
  void SetCheck(bool checked) override;
  bool GetCheck() const override;
  void SetPictures(Picture first, Picture second) override;
  void ShowPicture(int index) override;
  int ShownPicture() const override { return shown_; }

 private:
  void Clicked();
  ButtonKind kind_;
  // Shared ownership keeps the list alive as long as one button of the group holds it. A deleted
  // button leaves a null entry behind, so loops over the list have to test each pointer.
  std::shared_ptr<std::vector<QPointer<QAbstractButton>>> group_;
  // Indexed from 0, so 0 and 1 are the valid indexes; shown_ starts at the first picture.
  QIcon pictures_[2];
  int shown_ = 0;
};

class QtStatic : public QtControl<StaticControl> {
 public:
  QtStatic(Window& parent, int id, const Rect& rect, const std::string& text);
  void SetText(const std::string& text) override;
  std::string GetText() const override;
};

class QtSlider : public QtControl<SliderControl> {
 public:
  QtSlider(Window& parent, int id, const Rect& rect, bool vertical);
  QSlider* Slider() const;
  void SetRange(int minimum, int maximum) override;
  int GetRangeMin() const override;
  int GetRangeMax() const override;
  void SetPageSize(int page) override;
  void SetPos(int position) override;
  int GetPos() const override;
};

// The range and position are fields here and not the state of a Qt spin box: the widget side
// consists of two separate buttons.
class QtSpin : public QtControl<SpinControl> {
 public:
  QtSpin(Window& parent, int id, const Rect& rect, EditControl* buddy);
  QAbstractButton* UpButton() const { return up_; }
  QAbstractButton* DownButton() const { return down_; }
  void SetRange(int lower, int upper) override;
  void GetRange(int& lower, int& upper) const override;
  void SetPos(int position) override;
  int GetPos() const override;
  void SetBuddy(EditControl* buddy) override { buddy_ = buddy; }
  EditControl* GetBuddy() const override { return buddy_; }

 private:
  void Step(int delta);
  int Clamp(int position) const;
  int lower_ = 0;
  int upper_ = 100;
  int pos_ = 0;
  // Not owned, and not reset when the edit control is destroyed. Replace it through SetBuddy
  // before the buddy goes.
  EditControl* buddy_;
  QPointer<QAbstractButton> up_;
  QPointer<QAbstractButton> down_;
};

// Page and position are answered from the fields below, so both can still be read after the Qt
// scroll bar is gone. Code that changes the bar has to keep the fields in step.
class QtScrollBar : public QtControl<ScrollBarControl> {
 public:
  QtScrollBar(Window& parent, int id, const Rect& rect, bool vertical);
  QScrollBar* Bar() const;
  void SetScrollRange(int minimum, int maximum) override;
  void GetScrollRange(int& minimum, int& maximum) const override;
  void SetPageSize(int page) override;
  int GetPageSize() const override { return page_; }
  void SetScrollPos(int position) override;
  int GetScrollPos() const override { return pos_; }

 private:
  void Apply();
  void Action(int action);
  // Until the setters are called the range is 0 to 100, with no page size and the position at the
  // start.
  int min_ = 0;
  int max_ = 100;
  int page_ = 0;
  int pos_ = 0;
  int track_ = 0;
};

}  // namespace platform
