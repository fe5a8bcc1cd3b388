// Qt side of platform::Window: the widget that shows a Window (forwarding
// paint, mouse, key, size, focus and timer events to it and nothing else),
// the host services over a widget, and small conversions shared by the Qt
// controls and frames.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "platform/Picture.h"
#include "platform/Window.h"

class QTimer;

namespace platform {

// Repeating timers by id, each calling back until killed.
class QtTimers {
 public:
  explicit QtTimers(QObject* owner) : owner_(owner) {}
  ~QtTimers();
  void Set(int id, int milliseconds, std::function<void()> callback);
  void Kill(int id);
  void KillAll();

 private:
  QObject* owner_;
  std::map<int, QPointer<QTimer>> timers_;
};

// The host of a Window shown in (or standing for) a widget.
class QtWindowHost : public WindowHost {
 public:
  QtWindowHost(QWidget* widget, Window& window);
  ~QtWindowHost() override;

  Window* GetWindow() const { return window_; }
  QWidget* Widget() const { return widget_; }
  // Lets the window go: it gets no more events and has no host.
  void Detach();

  void Invalidate(const Rect* rect, bool erase) override;
  void Update() override;
  void SetCapture() override;
  void ReleaseCapture() override;
  bool HasCapture() const override;
  Rect ClientRect() const override;
  void SetTimer(int id, int milliseconds) override;
  void KillTimer(int id) override;
  void SetCursor(CursorShape shape) override;
  void SetFocus() override;
  bool HasFocus() const override;
  void ShowWindow(bool visible) override;
  bool IsWindowVisible() const override;
  Point ClientToScreen(Point point) const override;
  void MoveWindow(const Rect& rect) override;

 protected:
  void WindowGone() override;

 private:
  QPointer<QWidget> widget_;
  Window* window_;
  QtTimers timers_;
};

// A widget that shows a Window.
class QtPaneWidget : public QWidget {
 public:
  QtPaneWidget(Window& window, QWidget* parent);
  ~QtPaneWidget() override;

  QtWindowHost& Host() { return host_; }
  Window* GetWindow() const { return host_.GetWindow(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QtWindowHost host_;
};

// The widget a placed window is shown in; throws std::logic_error for a
// window that has not been placed (or not by the Qt backend).
QWidget* WidgetOf(const Window& window);

QPixmap ToPixmap(const Picture& picture);
QIcon ToIcon(const Picture& picture);
QFont ToQFont(const Font& font);
QString ToQString(const std::string& text);
std::string FromQString(const QString& text);

}  // namespace platform
