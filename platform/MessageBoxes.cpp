/*
 * Each box, notice or question, goes through Show, which counts it and then picks its route. With
 * no MessageScope alive it goes straight to the backend. Otherwise an OK box is put into the
 * innermost scope, and a question is shown at once, after the boxes kept there. The number
 * functions turn their value into text and end in the same route.
 */
#include "platform/MessageBoxes.h"

#include "core/util/NumberText.h"
#include "platform/Backend.h"
#include "platform/MessageScope.h"

using platform::Buttons;
using platform::Icon;

namespace {

// Only grows, so a caller compares the values from before and after a call.
int shown = 0;

int Show(const std::string& text, const std::string& caption, Buttons buttons, Icon icon, bool owned) {
  ++shown;
  if (MessageScope* scope = MessageScope::Current()) {
    if (buttons == Buttons::OK) {
      // The caller gets IDOK before the user has seen the text.
      scope->Keep({text, caption});
      return platform::IDOK;
    }
    // What was said before a question may be what it asks about.
    scope->ShowKept();
    return platform::Current().MessageBox(scope->AboutSubject(text), caption, buttons, icon, owned);
  }
  return platform::Current().MessageBox(text, caption, buttons, icon, owned);
}

}  // namespace

int MessageBoxesShown() { return shown; }

void AlertBox(const std::string& text) { MessageBoxText(text, "Alert"); }

void Sorry(const std::string& text) {
  if (!text.empty()) MessageBoxText(text, "Sorry");
}

void MessageBoxText(const std::string& text, const std::string& caption) {
  Show(text, caption, Buttons::OK, Icon::None, false);
}

void MessageBoxInt(int value, const std::string& caption) { MessageBoxText(std::to_string(value), caption); }

void MessageBoxIntOwned(int value, const std::string& caption) { MessageBoxInt(value, caption); }

void MessageBoxDouble(double value, const std::string& caption) {
  MessageBoxText(ShortNumberText(value, 6), caption);
}

void MessageBoxLongDouble(long double value, const std::string& caption) {
  MessageBoxDouble(static_cast<double>(value), caption);
}

// An int fits a double exactly; the text comes from ShortNumberText here, not from std::to_string
// as in MessageBoxInt.
void MessageBoxIntAsDouble(int value, const std::string& caption) { MessageBoxDouble(value, caption); }

void MessageBoxUnsigned(unsigned int value, const std::string& caption) { MessageBoxDouble(value, caption); }

int AskYesNo(const std::string& text, const std::string& caption) {
  return Show(text, caption, Buttons::YesNo, Icon::Question, true);
}

int AskYesNoCancel(const std::string& text, const std::string& caption) {
  return Show(text, caption, Buttons::YesNoCancel, Icon::Question, true);
}

int AskOkCancel(const std::string& text, const std::string& caption) {
  return Show(text, caption, Buttons::OKCancel, Icon::Question, true);
}
