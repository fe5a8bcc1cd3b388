/*
 * Decides who handles a command and whether it is enabled, matches keys to accelerators, and
 * converts line ends and positions in edit texts. The text functions build on ToLf: ToCrLf and
 * SplitLines normalise through it, and LineStart goes through ToCrLf. Nothing is kept between
 * calls.
 */
#include "platform/FrameSupport.h"

#include <algorithm>

namespace platform {

bool RouteCommand(int id, Window* activePane, Window* childOwner, Window& frameOwner,
                  const std::function<bool(int)>& fallback) {
  if (activePane && activePane->OnCommand(id)) return true;
  if (childOwner && childOwner->OnCommand(id)) return true;
  if (frameOwner.OnCommand(id)) return true;
  // An empty std::function throws when called, so it is tested first.
  return fallback && fallback(id);
}

bool CommandEnabled(int id, const Menu* menu, const std::vector<Accelerator>& accelerators,
                    const std::vector<ToolbarButton>* toolbar) {
  if (id == 0) return false;
  if (menu) {
    // A disabled menu item ends the search here, even if an enabled toolbar button has the same
    // id.
    if (const MenuItem* item = menu->Find(id)) return item->enabled;
  }
  for (const Accelerator& a : accelerators)
    if (a.commandId == id && a.enabled) return true;
  if (toolbar) {
    for (const ToolbarButton& b : *toolbar)
      if (b.commandId == id && b.enabled) return true;
  }
  return false;
}

const Accelerator* FindAccelerator(const std::vector<Accelerator>& accelerators, int virtualKey, int modifiers) {
  const int mask = Accelerator::kShift | Accelerator::kControl | Accelerator::kAlt;
  for (const Accelerator& a : accelerators) {
    if (a.modifiers & Accelerator::kCharCode) continue;
    // Masking both sides ignores bits other than Shift, Control and Alt, but those three must
    // match exactly.
    if (a.key == virtualKey && (a.modifiers & mask) == (modifiers & mask)) return &a;
  }
  return nullptr;
}

std::string ToLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  // Going through ToLf first keeps an existing CR LF from growing into CR CR LF.
  for (char c : ToLf(text)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

int CrLfToLfPosition(const std::string& crlfText, int position) {
  const int end = std::clamp(position, 0, static_cast<int>(crlfText.size()));
  int lf = 0;
  // Counts every character but the CR of a CR LF pair: in "a\r\nb" position 3 becomes 2, and
  // position 2, inside the pair, becomes 1.
  for (int i = 0; i < end; ++i)
    if (!(crlfText[i] == '\r' && i + 1 < static_cast<int>(crlfText.size()) && crlfText[i + 1] == '\n')) ++lf;
  return lf;
}

int LfToCrLfPosition(const std::string& lfText, int position) {
  const int end = std::clamp(position, 0, static_cast<int>(lfText.size()));
  return end + static_cast<int>(std::count(lfText.begin(), lfText.begin() + end, '\n'));
}

std::vector<std::string> SplitLines(const std::string& crlfText) {
  // Starting with one line makes "a\r\n" give "a" and an empty last line.
  std::vector<std::string> lines(1);
  const std::string text = ToLf(crlfText);
  for (char c : text) {
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

int LineStart(const std::string& crlfText, int index) {
  if (index < 0) return -1;
  // The offset returned counts in this normalised text, so it fits the caller's text only if that
  // already uses CR LF.
  const std::string text = ToCrLf(crlfText);
  std::size_t position = 0;
  for (int line = 0; line < index; ++line) {
    const std::size_t end = text.find("\r\n", position);
    if (end == std::string::npos) return -1;
    position = end + 2;
  }
  return static_cast<int>(position);
}

}  // namespace platform
