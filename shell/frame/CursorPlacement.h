// Cursors put at sample indexes of an entry by the cursor commands, and
// what the user is told when a cursor could not go where it was asked: an
// index outside the trace, the active cursor kept inside the shown part of
// the trace, or a pair whose two cursors changed places to stay in order.
#pragma once

#include <span>
#include <string>

class CVudDoc;
class VudSettings;

struct CursorTarget {
  int cursor = 0;  // 0..4
  int index = 0;   // the sample asked for
  int last = 0;    // the last index the cursor may take in the entry
};

// Places the cursors of `targets` in the live settings and normalises them
// (VudSettings::ClampCursors). Returns a sentence, one a line, for each
// cursor that did not go where asked, saying where it went and why, and
// for a single cursor that changed places with the other of its pair, in
// which order to set them; empty when all went where asked.
std::string PlaceCursors(const CVudDoc& doc, VudSettings& live, int entry, int series,
                         std::span<const CursorTarget> targets);
