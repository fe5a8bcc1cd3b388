/*
 * Collects a page's notes while the page is laid out and paints them in one pass afterwards. Place
 * wraps and measures a text and stores its lines with their rectangle, Below tells how far down
 * the stored notes reach, and Draw shifts copies of the rectangles, so a repeated Draw starts from
 * the same places. The line height measured in Place is used again in Draw, so both select the
 * same default font.
 */
#include "shell/view/EndNotes.h"

#include <algorithm>

namespace {

// Room between a note's text and the edge of its background.
constexpr int kMargin = 2;
// What the notes are written in: the colour of a warning, on the pane's white.
constexpr platform::Color kNoteColour = platform::RGB(176, 0, 0);
constexpr platform::Color kBackground = platform::RGB(255, 255, 255);

// Edges that merely touch do not overlap: a note ending at 40 and one starting at 40 are apart,
// which lets the moving loop in Draw come to rest.
bool Overlap(const platform::Rect& a, const platform::Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

std::vector<std::string> WrappedLines(platform::Canvas& dc, const std::string& text, int width) {
  std::vector<std::string> lines;
  std::size_t length = text.size();
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
  std::size_t from = 0;
  while (from <= length) {
    std::size_t end = text.find('\n', from);
    // In "ab\r\n" the trimmed length is 2 but the newline is found at 3, so the end is cut back to
    // 2.
    if (end == std::string::npos || end > length) end = length;
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    from = end + 1;
    std::size_t start = 0;
    do {
      std::size_t stop = line.size();
      // Words are given up from the end until the rest fits; a single word wider than the width
      // stays whole.
      while (width > 0 && dc.GetTextExtent(line.substr(start, stop - start)).cx > width) {
        const std::size_t blank = line.rfind(' ', stop - 1);
        if (blank == std::string::npos || blank <= start) break;
        stop = blank;
      }
      lines.push_back(line.substr(start, stop - start));
      start = line.find_first_not_of(' ', stop);
    } while (start != std::string::npos);
  }
  return lines;
}

int EndNotes::Place(platform::Canvas& dc, int x, int y, const std::string& text, int width) {
  if (text.empty()) return 0;
  dc.SelectFont(platform::Font{});
  lineHeight_ = dc.GetTextHeight();
  Note note;
  note.lines = WrappedLines(dc, text, width);
  int widest = 0;
  for (const std::string& line : note.lines) widest = std::max(widest, dc.GetTextExtent(line).cx);
  const int height = static_cast<int>(note.lines.size()) * lineHeight_;
  note.rect = {x, y, x + widest, y + height};
  notes_.push_back(std::move(note));
  return height;
}

int EndNotes::Below(int top) const {
  for (const Note& note : notes_) top = std::max(top, note.rect.bottom + kMargin);
  return top;
}

void EndNotes::Draw(platform::Canvas& dc, const platform::Rect& client) const {
  if (notes_.empty()) return;
  dc.SelectFont(platform::Font{});
  dc.SetTextColor(kNoteColour);
  dc.SetBkMode(platform::BackgroundMode::Transparent);
  std::vector<platform::Rect> drawn;
  for (const Note& note : notes_) {
    platform::Rect r = note.rect;
    auto moveTo = [&r](int left, int top) {
      r = {left, top, left + r.Width(), top + r.Height()};
    };
    // Leaving one earlier note can land this one on another already checked, so the passes repeat
    // until nothing moves.
    for (bool moved = true; moved;) {
      moved = false;
      for (const platform::Rect& earlier : drawn)
        if (Overlap(r, earlier)) {
          moveTo(r.left, earlier.bottom);
          moved = true;
        }
    }
    // Inside the pane: the right and lower edges first, so that a note
    // larger than the pane keeps its beginning in view.
    moveTo(std::max(client.left + kMargin, std::min(r.left, client.right - kMargin - r.Width())),
           std::max(client.top, std::min(r.top, client.bottom - r.Height())));
    dc.FillRect({r.left - kMargin, r.top, r.right + kMargin, r.bottom}, kBackground);
    int y = r.top;
    for (const std::string& line : note.lines) {
      dc.TextOut(r.left, y, line);
      y += lineHeight_;
    }
    // The place after the shift into the pane is kept, so later notes avoid what was really
    // painted.
    drawn.push_back(r);
  }
  dc.SetTextColor(platform::RGB(0, 0, 0));
}
