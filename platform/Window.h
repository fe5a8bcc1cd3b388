// Windows as plain objects. A pane or frame class derives from Window, keeps
// all its behaviour, and receives the events of the window it is shown in
// (paint, mouse, keys, size, focus, timers, commands). The backend places it
// somewhere (a splitter cell, a child frame, a main frame) and gives it a
// WindowHost, through which the window asks for the services of the window
// system: repaint, mouse capture, client rectangle, timers, cursor shape,
// focus. Before it is placed a window has no host, and the services do
// nothing (the client rectangle is empty).
#pragma once

#include "platform/Canvas.h"

namespace platform {

// Flags of mouse events (the Windows numbering the handlers test).
enum MouseFlag : int {
  MK_LBUTTON = 0x1,
  MK_RBUTTON = 0x2,
  MK_SHIFT = 0x4,
  MK_CONTROL = 0x8,
  MK_MBUTTON = 0x10,
};

// Flags of key events: the modifiers held and whether the key repeats.
enum KeyFlag : int {
  KF_SHIFT = 0x4,
  KF_CONTROL = 0x8,
  KF_ALT = 0x20,
  KF_REPEAT = 0x4000,
};

enum class CursorShape { Arrow, Wait, SizeWE, SizeNS, SizeAll, Cross };

class Window;

// What the window system does for one window. Implemented by the backends.
class WindowHost {
 public:
  virtual ~WindowHost() = default;

  virtual void Invalidate(const Rect* rect, bool erase) = 0;  // nullptr: the whole client area
  virtual void Update() = 0;                                  // paint what is invalid now
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual bool HasCapture() const = 0;
  virtual Rect ClientRect() const = 0;
  virtual void SetTimer(int id, int milliseconds) = 0;  // repeating, until KillTimer
  virtual void KillTimer(int id) = 0;
  virtual void SetCursor(CursorShape shape) = 0;
  virtual void SetFocus() = 0;
  virtual bool HasFocus() const = 0;
  virtual void ShowWindow(bool visible) = 0;
  virtual bool IsWindowVisible() const = 0;
  virtual Point ClientToScreen(Point point) const = 0;
  virtual void MoveWindow(const Rect& rect) = 0;  // in the parent's client coordinates

 protected:
  // Ties a window to this host (a window has at most one host). The host
  // calls Release in its destructor; a window that dies first calls
  // WindowGone, after which the host sends it nothing.
  void Bind(Window& window);
  void Release(Window& window);
  virtual void WindowGone() = 0;

  friend class Window;
};

class Window {
 public:
  Window() = default;
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHost* Host() const { return host_; }

  // While a page is drawn for the printer, the window's client rectangle
  // is the page's area: its drawing code lays itself out on the paper, and
  // the window on the screen is left as it is.
  class PageScope {
   public:
    PageScope(Window& window, Size page);
    ~PageScope();
    PageScope(const PageScope&) = delete;
    PageScope& operator=(const PageScope&) = delete;

   private:
    Window& window_;
    bool wasOnPage_;
    Rect previous_;
  };

  // --- services ---
  void Invalidate(bool erase = true);
  void InvalidateRect(const Rect& rect, bool erase = true);
  void UpdateWindow();
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;
  Rect GetClientRect() const;
  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);
  void SetCursor(CursorShape shape);
  void SetFocus();
  bool HasFocus() const;
  void ShowWindow(bool visible);
  bool IsWindowVisible() const;
  Point ClientToScreen(Point point) const;
  void MoveWindow(const Rect& rect);

  // --- events; coordinates are client coordinates unless named screen ---
  virtual void OnCreate() {}  // the window has just been placed: make its controls here
  virtual void OnPaint(Canvas& canvas) {}
  virtual void OnLButtonDown(int x, int y, int flags) {}
  virtual void OnLButtonUp(int x, int y, int flags) {}
  virtual void OnLButtonDblClk(int x, int y, int flags) {}
  virtual void OnRButtonDown(int x, int y, int flags) {}
  virtual void OnRButtonUp(int x, int y, int flags) {}
  virtual void OnMouseMove(int x, int y, int flags) {}
  virtual void OnKeyDown(int virtualKey, int flags) {}
  virtual void OnChar(int character, int flags) {}
  virtual void OnSize(int width, int height) {}
  virtual void OnSetFocus() {}
  virtual void OnKillFocus() {}
  virtual void OnContextMenu(int screenX, int screenY) {}
  virtual void OnTimer(int id) {}
  // A menu, accelerator, toolbar or control command; true when handled.
  virtual bool OnCommand(int id) { return false; }
  // A pane became (or stopped being) the active pane of its frame.
  virtual void OnActivateView(bool active) {}
  // A frame became (or stopped being) the active window.
  virtual void OnActivate(bool active) {}
  // The user asks to close a frame; false keeps it open.
  virtual bool OnClose() { return true; }
  // The window is being taken off the screen; the last event it receives.
  virtual void OnDestroy() {}

 private:
  friend class WindowHost;
  WindowHost* host_ = nullptr;
  bool onPage_ = false;
  Rect page_;
};

}  // namespace platform
