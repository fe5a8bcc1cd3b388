// The child controls of the state editor that come from the shell's generic
// controls: the typed entry fields (a real number with unit and SI prefix, a
// read-only text) and the model text window (a rich edit with its own
// context menu). The editor knows them through these interfaces; the shell
// hands a factory in when it builds the model window, so that the editor
// does not depend on the shell. Without a factory the editor has neither.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Controls.h"
#include "platform/Window.h"

class EditorField {
 public:
  virtual ~EditorField() = default;
  virtual void SetReal(double value) = 0;
  // Takes over what was typed (a text that is no number keeps the value)
  // and shows the value again.
  virtual double GetReal() = 0;
  virtual platform::EditControl& Control() = 0;
};

class EditorTextWindow {
 public:
  virtual ~EditorTextWindow() = default;
  virtual void Hide() = 0;
  // Shown over the whole client area of the window it sits on.
  virtual void ShowFullSize() = 0;
  virtual bool IsVisible() const = 0;
  virtual platform::EditControl& Control() = 0;
  // The text is the model's own (just shown or just parsed): closing loses
  // nothing. Typing clears the mark.
  virtual void MarkKept() = 0;
};

struct EditorControlFactory {
  // A real field with a unit, limited to minimum .. maximum; onKillFocus
  // runs when it loses the focus.
  std::function<std::unique_ptr<EditorField>(platform::Window& parent, int id, double value, double minimum,
                                             double maximum, const std::string& unit, const platform::Rect& rect,
                                             std::function<void()> onKillFocus)>
      realField;
  // A read-only text.
  std::function<std::unique_ptr<EditorField>(platform::Window& parent, int id, const std::string& text,
                                             const platform::Rect& rect)>
      label;
  // The text window, with what its "Parse" and "Close AND DISCARD" (and its
  // close box) do.
  std::function<std::unique_ptr<EditorTextWindow>(platform::Window& view, std::function<void()> parse,
                                                  std::function<void()> close)>
      textWindow;
};
