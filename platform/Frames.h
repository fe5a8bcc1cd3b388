// Frames: the multiple-document main window with its menu bar, accelerators,
// toolbar, status bar and child windows; the child windows (each split into
// panes); and a plain top-level frame with a menu and one window inside.
//
// Every frame belongs to an owner Window (CMainFrame, a child frame, the
// model window), which receives OnCreate, OnClose, OnActivate, OnSetFocus and
// commands; the frame is that window's host, so the owner's Invalidate
// repaints the whole frame, panes included, and GetClientRect is the frame's
// client area.
//
// Commands from the menu bar, accelerators and toolbar are routed by id to
// the active pane of the active child window, then to that child's owner,
// then to the frame's owner, then to the fallback handler (the
// application); the first OnCommand that returns true ends the walk.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Menu.h"
#include "platform/Picture.h"
#include "platform/Window.h"

namespace platform {

enum class ShowState { Hidden, Normal, Maximized, Minimized };

// Rows x columns of panes. Each cell holds a Window or a nested splitter.
class Splitter {
 public:
  virtual ~Splitter() = default;

  virtual int Rows() const = 0;
  virtual int Columns() const = 0;
  // Shows `pane` in the cell, asking for `initial` (width, height) there.
  virtual void SetPane(int row, int column, Window& pane, Size initial) = 0;
  // A splitter of rows x columns inside the cell, owned by this one.
  virtual Splitter& SplitCell(int row, int column, int rows, int columns) = 0;
  virtual Window* GetPane(int row, int column) const = 0;
  virtual Splitter* GetNested(int row, int column) const = 0;

  // An ideal height in pixels; it ends a share the row had.
  virtual void SetRowInfo(int row, int ideal, int minimum) = 0;
  // Until the user drags a divider (or SetRowInfo names a height), the row
  // keeps this share (0..1) of the splitter's height as the splitter is
  // resized.
  virtual void SetRowShare(int row, double share) = 0;
  virtual void SetColumnInfo(int column, int ideal, int minimum) = 0;
  virtual void GetRowInfo(int row, int& current, int& minimum) const = 0;
  virtual void GetColumnInfo(int column, int& current, int& minimum) const = 0;
  // Applies the ideal sizes.
  virtual void RecalcLayout() = 0;
};

class MdiChild {
 public:
  virtual ~MdiChild() = default;

  virtual Window& Owner() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;

  // The client area holds one splitter or one window.
  virtual Splitter& CreateSplitter(int rows, int columns) = 0;
  virtual Splitter* GetSplitter() const = 0;
  virtual void SetContent(Window& content) = 0;

  // Panes in the order they were placed.
  virtual std::vector<Window*> Panes() const = 0;
  // The pane that gets commands first: the last one clicked or focused.
  virtual Window* ActivePane() const = 0;
  // Makes `pane` the active pane (OnActivateView to both) and focuses it.
  virtual void SetActivePane(Window& pane) = 0;

  virtual void Activate() = 0;
  virtual void Maximize() = 0;
  virtual void Restore() = 0;
  virtual bool IsMaximized() const = 0;
  // As the close box: asks the owner's OnClose; true when the window closed.
  // A closed child is gone: the panes and the owner get OnDestroy and the
  // MdiChild object is deleted.
  virtual bool Close() = 0;
};

struct ToolbarButton {
  int commandId = 0;  // 0: a separator
  std::string tooltip;
  Picture picture;
  bool enabled = true;
};

class FrameWindow {
 public:
  virtual ~FrameWindow() = default;

  virtual Window& Owner() const = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;

  // The menu bar: a Menu whose items are the top-level popups.
  virtual void SetMenu(const Menu& menu) = 0;
  // The menu shown now. Change its items (SetMenuCheck, Menu::Enable), then
  // call MenuChanged so that the frame shows them.
  virtual Menu& GetMenu() = 0;
  virtual void MenuChanged() = 0;
  virtual void SetAccelerators(std::vector<Accelerator> accelerators) = 0;

  virtual void Show(ShowState state) = 0;
  virtual ShowState GetShowState() const = 0;

  // Last stop of the command routing.
  virtual void SetFallbackHandler(std::function<bool(int id)> handler) = 0;
  // Enabled: a menu item, accelerator or toolbar button issues it and is
  // enabled. Commands nothing issues are not enabled.
  virtual bool IsCommandEnabled(int id) const = 0;
  // As if the user chose the command: nothing when it is not enabled;
  // otherwise routed; true when some handler took it.
  virtual bool TriggerCommand(int id) = 0;
  // As the close box: closes the child windows (each may refuse), then asks
  // the owner's OnClose; true when the frame closed (it is then hidden and
  // its owner has had OnDestroy).
  virtual bool Close() = 0;
};

// A top-level window with a menu and one window filling it.
class SdiFrame : public FrameWindow {
 public:
  virtual void SetContent(Window& content) = 0;
  virtual Window* Content() const = 0;
};

// The multiple-document main window.
class MdiFrame : public FrameWindow {
 public:
  // The menu bar while a child window is open (SetMenu gives the other).
  virtual void SetDocumentMenu(const Menu& menu) = 0;
  virtual void SetToolbar(std::vector<ToolbarButton> buttons) = 0;
  virtual const std::vector<ToolbarButton>& Toolbar() const = 0;
  virtual void ShowToolbar(bool visible) = 0;
  virtual bool IsToolbarVisible() const = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual std::string StatusText() const = 0;

  // A new child window, maximised and active; owned by the frame until it
  // closes. The owner's OnCreate runs first, with the child as its host
  // (`dynamic_cast<MdiChild*>(Host())`), so that it can make its splitter
  // and panes there; then the child is activated (OnActivate, OnSetFocus).
  virtual MdiChild& CreateChild(Window& owner, const std::string& title) = 0;
  virtual std::vector<MdiChild*> Children() const = 0;
  virtual MdiChild* ActiveChild() const = 0;
  virtual MdiChild* FindChild(const Window& owner) const = 0;
};

}  // namespace platform
