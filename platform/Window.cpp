/*
 * Passes a window's requests on to its host and keeps the link between the two from both ends.
 * Bind and Release set and clear host_, and the window's destructor reports its end to the host.
 * Without a host, queries answer false, an empty rectangle or the unchanged point.
 */
#include "platform/Window.h"

namespace platform {

void WindowHost::Bind(Window& window) {
  // The former host is told first; binding again to the same host must not report the window as
  // gone.
  if (window.host_ && window.host_ != this) window.host_->WindowGone();
  window.host_ = this;
}

void WindowHost::Release(Window& window) {
  // A window since bound to another host keeps that one.
  if (window.host_ == this) window.host_ = nullptr;
}

Window::~Window() {
  if (host_) host_->WindowGone();
}

void Window::Invalidate(bool erase) {
  if (host_) host_->Invalidate(nullptr, erase);
}

void Window::InvalidateRect(const Rect& rect, bool erase) {
  if (host_) host_->Invalidate(&rect, erase);
}

void Window::UpdateWindow() {
  if (host_) host_->Update();
}

void Window::SetCapture() {
  if (host_) host_->SetCapture();
}

void Window::ReleaseCapture() {
  if (host_) host_->ReleaseCapture();
}

bool Window::HasCapture() const { return host_ && host_->HasCapture(); }

Rect Window::GetClientRect() const {
  // The page wins over the host and needs none.
  if (onPage_) return page_;
  return host_ ? host_->ClientRect() : Rect{};
}

// Saves the former state, so nested scopes must end in reverse order.
Window::PageScope::PageScope(Window& window, Size page)
    : window_(window), wasOnPage_(window.onPage_), previous_(window.page_) {
  window_.onPage_ = true;
  window_.page_ = {0, 0, page.cx, page.cy};
}

Window::PageScope::~PageScope() {
  window_.onPage_ = wasOnPage_;
  window_.page_ = previous_;
}

void Window::SetTimer(int id, int milliseconds) {
  if (host_) host_->SetTimer(id, milliseconds);
}

void Window::KillTimer(int id) {
  if (host_) host_->KillTimer(id);
}

void Window::SetCursor(CursorShape shape) {
  if (host_) host_->SetCursor(shape);
}

void Window::SetFocus() {
  if (host_) host_->SetFocus();
}

bool Window::HasFocus() const { return host_ && host_->HasFocus(); }

void Window::ShowWindow(bool visible) {
  if (host_) host_->ShowWindow(visible);
}

bool Window::IsWindowVisible() const { return host_ && host_->IsWindowVisible(); }

Point Window::ClientToScreen(Point point) const { return host_ ? host_->ClientToScreen(point) : point; }

void Window::MoveWindow(const Rect& rect) {
  if (host_) host_->MoveWindow(rect);
}

}  // namespace platform
