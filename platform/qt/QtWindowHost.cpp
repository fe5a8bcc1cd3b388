/*
 * Connects a Window to a QWidget in both directions. Qt events arrive at the pane widget, which
 * turns them into calls on the Window, while the Window's own requests go through the host to the
 * widget. Either side may disappear first, so the host holds the widget in a guarded pointer and
 * clears its window pointer on parting, and both are tested before use. Timers belong to the host
 * and stop as soon as the two sides separate.
 */
#include "platform/qt/QtWindowHost.h"

#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimer>
#include <stdexcept>

#include "platform/CommandState.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtCanvas.h"

namespace platform {

// ---------------------------------------------------------------- timers

QtTimers::~QtTimers() { KillAll(); }

void QtTimers::Set(int id, int milliseconds, std::function<void()> callback) {
  // Setting an id again replaces its timer. Without this the old QTimer would keep firing, as its
  // owner keeps it alive after the map entry is overwritten.
  Kill(id);
  auto* timer = new QTimer(owner_);
  // A negative interval becomes 0, which fires each time the event loop has handled its pending
  // events.
  timer->setInterval(std::max(milliseconds, 0));
  QObject::connect(timer, &QTimer::timeout, timer, std::move(callback));
  timer->start();
  timers_[id] = timer;
}

void QtTimers::Kill(int id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  // Null when the owner was destroyed first and took its timers with it; then only the map entry
  // is left to remove.
  if (QTimer* timer = found->second) {
    timer->stop();
    timer->deleteLater();  // the callback may be the one killing it
  }
  timers_.erase(found);
}

void QtTimers::KillAll() {
  while (!timers_.empty()) Kill(timers_.begin()->first);
}

// ---------------------------------------------------------------- host

QtWindowHost::QtWindowHost(QWidget* widget, Window& window) : widget_(widget), window_(&window), timers_(widget) {
  Bind(window);
}

QtWindowHost::~QtWindowHost() { Detach(); }

// Can be repeated: a second call finds no timers and a null window. The pane's destructor relies
// on this, since the host's own destructor detaches again.
void QtWindowHost::Detach() {
  timers_.KillAll();
  if (window_) Release(*window_);
  window_ = nullptr;
}

// Clears the same state as Detach but does not call Release.
void QtWindowHost::WindowGone() {
  timers_.KillAll();
  window_ = nullptr;
}

// The erase flag is ignored. A null rect marks the whole widget; the painting itself waits for the
// event loop, whereas Update paints at once.
void QtWindowHost::Invalidate(const Rect* rect, bool) {
  if (!widget_) return;
  if (rect) widget_->update(rect->left, rect->top, rect->Width(), rect->Height());
  else widget_->update();
}

void QtWindowHost::Update() {
  if (widget_) widget_->repaint();
}

void QtWindowHost::SetCapture() {
  // Qt lets only visible widgets grab the mouse.
  if (widget_ && widget_->isVisible()) widget_->grabMouse();
}

void QtWindowHost::ReleaseCapture() {
  // Releases only this widget's own grab, so a capture held by another widget is left alone.
  if (widget_ && QWidget::mouseGrabber() == widget_) widget_->releaseMouse();
}

bool QtWindowHost::HasCapture() const { return widget_ && QWidget::mouseGrabber() == widget_; }

Rect QtWindowHost::ClientRect() const {
  if (!widget_) return {};
  return {0, 0, widget_->width(), widget_->height()};
}

void QtWindowHost::SetTimer(int id, int milliseconds) {
  timers_.Set(id, milliseconds, [this, id] {
    // The window is looked up when the timer fires, not when it is set. Capturing this is sound
    // because the host's destructor stops its timers.
    if (window_) window_->OnTimer(id);
  });
}

void QtWindowHost::KillTimer(int id) { timers_.Kill(id); }

void QtWindowHost::SetCursor(CursorShape shape) {
  if (!widget_) return;
  switch (shape) {
    case CursorShape::Arrow: widget_->setCursor(Qt::ArrowCursor); break;
    case CursorShape::Wait: widget_->setCursor(Qt::WaitCursor); break;
    case CursorShape::SizeWE: widget_->setCursor(Qt::SizeHorCursor); break;
    case CursorShape::SizeNS: widget_->setCursor(Qt::SizeVerCursor); break;
    case CursorShape::SizeAll: widget_->setCursor(Qt::SizeAllCursor); break;
    case CursorShape::Cross: widget_->setCursor(Qt::CrossCursor); break;
  }
}

void QtWindowHost::SetFocus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

bool QtWindowHost::HasFocus() const { return widget_ && widget_->hasFocus(); }

void QtWindowHost::ShowWindow(bool visible) {
  if (widget_) widget_->setVisible(visible);
}

// Tests the widget's own hidden state, so a pane inside a frame that is not on screen can still
// count as visible. SetCapture uses the stricter isVisible.
bool QtWindowHost::IsWindowVisible() const { return widget_ && !widget_->isHidden(); }

Point QtWindowHost::ClientToScreen(Point point) const {
  if (!widget_) return point;
  const QPoint global = widget_->mapToGlobal(QPoint(point.x, point.y));
  return {global.x(), global.y()};
}

void QtWindowHost::MoveWindow(const Rect& rect) {
  if (widget_) widget_->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
}

// ---------------------------------------------------------------- pane widget

namespace {

// Gives the buttons held after the event. Releasing the left button with the right button and Ctrl
// still down yields MK_RBUTTON and MK_CONTROL, without MK_LBUTTON.
int MouseFlags(const QMouseEvent& event) {
  int flags = 0;
  if (event.buttons() & Qt::LeftButton) flags |= MK_LBUTTON;
  if (event.buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event.buttons() & Qt::MiddleButton) flags |= MK_MBUTTON;
  if (event.modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event.modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

int KeyFlags(const QKeyEvent& event) {
  int flags = 0;
  if (event.modifiers() & Qt::ShiftModifier) flags |= KF_SHIFT;
  if (event.modifiers() & Qt::ControlModifier) flags |= KF_CONTROL;
  if (event.modifiers() & Qt::AltModifier) flags |= KF_ALT;
  if (event.isAutoRepeat()) flags |= KF_REPEAT;
  return flags;
}

}  // namespace

QtPaneWidget::QtPaneWidget(Window& window, QWidget* parent) : QWidget(parent), host_(this, window) {
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, moves would arrive only while a button is held.
  setMouseTracking(true);
  // Qt fills the widget with the white window colour before paintEvent, so OnPaint starts on a
  // blank background.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
}

// Lets the window go while the widget is still a complete QtPaneWidget.
QtPaneWidget::~QtPaneWidget() { host_.Detach(); }

void QtPaneWidget::paintEvent(QPaintEvent*) {
  Window* window = host_.GetWindow();
  if (!window) return;
  // Lives only for this event, because Qt allows painting on a widget only inside its paint event.
  QtCanvas canvas(this);
  window->OnPaint(canvas);
}

void QtPaneWidget::mousePressEvent(QMouseEvent* event) {
  const CommandScope command;
  Window* window = host_.GetWindow();
  if (!window) return;
  const QPoint at = event->position().toPoint();
  // A click gives the pane the focus, which makes it the active pane.
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  // Other buttons only give the pane the focus.
  if (event->button() == Qt::LeftButton) window->OnLButtonDown(at.x(), at.y(), MouseFlags(*event));
  else if (event->button() == Qt::RightButton) window->OnRButtonDown(at.x(), at.y(), MouseFlags(*event));
}

void QtPaneWidget::mouseReleaseEvent(QMouseEvent* event) {
  const CommandScope command;
  Window* window = host_.GetWindow();
  if (!window) return;
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton) window->OnLButtonUp(at.x(), at.y(), MouseFlags(*event));
  else if (event->button() == Qt::RightButton) window->OnRButtonUp(at.x(), at.y(), MouseFlags(*event));
}

void QtPaneWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  const CommandScope command;
  Window* window = host_.GetWindow();
  if (!window) return;
  const QPoint at = event->position().toPoint();
  // Qt sends the second press of a quick pair here instead of to mousePressEvent. A right one is
  // passed on as an ordinary press, or it would be lost.
  if (event->button() == Qt::LeftButton) window->OnLButtonDblClk(at.x(), at.y(), MouseFlags(*event));
  else if (event->button() == Qt::RightButton) window->OnRButtonDown(at.x(), at.y(), MouseFlags(*event));
}

void QtPaneWidget::mouseMoveEvent(QMouseEvent* event) {
  Window* window = host_.GetWindow();
  if (!window) return;
  const QPoint at = event->position().toPoint();
  // During a capture the position can lie outside the widget, so the coordinates may be negative
  // or exceed its size.
  window->OnMouseMove(at.x(), at.y(), MouseFlags(*event));
}

void QtPaneWidget::keyPressEvent(QKeyEvent* event) {
  const CommandScope command;
  Window* window = host_.GetWindow();
  // With no window, the base class ignores the key, which lets it travel on to the parent widget.
  if (!window) return QWidget::keyPressEvent(event);
  const int flags = KeyFlags(*event);
  // A result of 0 means no key code to report; the character below may still be sent.
  if (const int key = VirtualKeyOf(event->key(), event->modifiers().testFlag(Qt::KeypadModifier)); key != 0)
    window->OnKeyDown(key, flags);
  // Asks for the window again because OnKeyDown may have detached it. Only the first character
  // counts, and only below 0x100: é (0xE9) passes, € (0x20AC) does not.
  if (host_.GetWindow() && !event->text().isEmpty() && event->text().at(0).unicode() < 0x100)
    window->OnChar(event->text().at(0).unicode(), flags);
}

void QtPaneWidget::resizeEvent(QResizeEvent*) {
  if (Window* window = host_.GetWindow()) window->OnSize(width(), height());
}

void QtPaneWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (Window* window = host_.GetWindow()) window->OnSetFocus();
}

void QtPaneWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (Window* window = host_.GetWindow()) window->OnKillFocus();
}

void QtPaneWidget::contextMenuEvent(QContextMenuEvent* event) {
  const CommandScope command;
  // These are screen coordinates, unlike the widget coordinates of the mouse handlers.
  if (Window* window = host_.GetWindow()) window->OnContextMenu(event->globalPos().x(), event->globalPos().y());
}

// ---------------------------------------------------------------- helpers

QWidget* WidgetOf(const Window& window) {
  // The cast gives null for a missing host as well as for one of another backend, so both end in
  // the exception, as does a host whose widget is gone.
  auto* host = dynamic_cast<QtWindowHost*>(window.Host());
  if (!host || !host->Widget()) throw std::logic_error("a control needs a parent window that has been placed");
  return host->Widget();
}

QPixmap ToPixmap(const Picture& picture) {
  if (picture.Empty()) return {};
  QImage image(picture.size.cx, picture.size.cy, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so areas the picture leaves undrawn need this fill.
  image.fill(Qt::transparent);
  {
    // The inner block destroys the canvas, and so ends its painting, before the image is
    // converted.
    QtCanvas canvas(&image);
    picture.draw(canvas);
  }
  return QPixmap::fromImage(image);
}

QIcon ToIcon(const Picture& picture) {
  const QPixmap pixmap = ToPixmap(picture);
  return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QFont ToQFont(const Font& font) {
  QFont out(QString::fromStdString(font.face));
  // Qt accepts only pixel sizes above zero.
  out.setPixelSize(std::max(font.height, 1));
  // Weights collapse to two: 500 becomes Normal, 600 becomes Bold.
  out.setWeight(font.weight >= 600 ? QFont::Bold : QFont::Normal);
  return out;
}

QString ToQString(const std::string& text) { return QString::fromStdString(text); }

std::string FromQString(const QString& text) { return text.toStdString(); }

}  // namespace platform
