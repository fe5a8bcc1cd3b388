// The notes of the analysis pane that say how a fit or an analysis ended
// ("Not converged: ...", "... left out"). A page does not draw them itself:
// it places each where it belongs, and the pane draws them all after the
// page, so that no curve or drag handle drawn later covers one, each on the
// pane's background and moved into the pane where its place would leave it
// (partly) outside, so that it is seen without resizing the pane.
#pragma once

#include <string>
#include <vector>

#include "platform/Canvas.h"

// The lines of `text` (broken at '\n'; with a width > 0 also at blanks, so
// that each line keeps within it where its words allow) in the current font.
std::vector<std::string> WrappedLines(platform::Canvas& dc, const std::string& text, int width = 0);

class EndNotes {
 public:
  // A new page: no notes yet.
  void Clear() { notes_.clear(); }
  // A note whose first line begins at (x, y), in the pane's text font (which
  // this selects). Returns the height the note takes (0 for an empty text,
  // which is no note).
  int Place(platform::Canvas& dc, int x, int y, const std::string& text, int width = 0);
  // The lower edge of the notes placed so far, or `top` when that is lower:
  // where a plot under them may begin.
  int Below(int top) const;
  // Draws the notes inside `client`; one that would overlap an earlier one
  // goes below it.
  void Draw(platform::Canvas& dc, const platform::Rect& client) const;
  bool Empty() const { return notes_.empty(); }

 private:
  struct Note {
    platform::Rect rect;  // where the page placed it
    std::vector<std::string> lines;
  };
  std::vector<Note> notes_;
  int lineHeight_ = 0;
};
