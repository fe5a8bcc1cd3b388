/*
 * Adapters that let the state editor use the shell's generic controls through its own interfaces.
 * The factory's three functions build a control, wrap it and hand ownership to the caller; from
 * then on each wrapper only forwards calls to the control it owns.
 */
#include "shell/models/ModelWindowControls.h"

#include "shell/frame/GenericControls.h"

namespace {

// Serves both entry fields and labels, which differ only in the Text constructor used. The Text is
// destroyed with this wrapper.
class TextField : public EditorField {
 public:
  explicit TextField(std::unique_ptr<Text> text) : text_(std::move(text)) {}
  void SetReal(double value) override { text_->SetReal(value); }
  double GetReal() override { return text_->GetReal(); }
  platform::EditControl& Control() override { return text_->Control(); }

 private:
  std::unique_ptr<Text> text_;
};

class TextWindow : public EditorTextWindow {
 public:
  TextWindow(platform::Window& view, std::function<void()> parse, std::function<void()> close)
      : window_(view, {std::move(parse), std::move(close)}) {}
  void Hide() override { window_.Hide(); }
  void ShowFullSize() override { window_.ShowFullSize(); }
  // Asks the control itself, so no separate flag has to follow Hide and ShowFullSize.
  bool IsVisible() const override { return window_.Control().IsVisible(); }
  platform::EditControl& Control() override { return window_.Control(); }
  void MarkKept() override { window_.SetKept(true); }

 private:
  MyEditCtrl window_;
};

}  // namespace

EditorControlFactory ModelWindowControls() {
  // The functions capture nothing, so the factory may be copied and kept after this call returns.
  EditorControlFactory factory;
  factory.realField = [](platform::Window& parent, int id, double value, double minimum, double maximum,
                         const std::string& unit, const platform::Rect& rect, std::function<void()> onKillFocus) {
    auto text = std::make_unique<Text>(parent, id, value, minimum, maximum, unit, true, rect);
    // Attached once the Text exists, so the callback is not available to it during construction.
    text->onKillFocus = std::move(onKillFocus);
    return std::unique_ptr<EditorField>(std::make_unique<TextField>(std::move(text)));
  };
  factory.label = [](platform::Window& parent, int id, const std::string& text, const platform::Rect& rect) {
    return std::unique_ptr<EditorField>(
        std::make_unique<TextField>(std::make_unique<Text>(parent, id, text, false, rect)));
  };
  factory.textWindow = [](platform::Window& view, std::function<void()> parse, std::function<void()> close) {
    return std::unique_ptr<EditorTextWindow>(std::make_unique<TextWindow>(view, std::move(parse), std::move(close)));
  };
  return factory;
}
