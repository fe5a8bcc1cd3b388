/*
 * Puts cursors at the samples asked for and builds the text that explains where the result differs
 * from the request. PlaceCursors writes clamped positions into the live settings, keeps a copy of
 * them and then lets ClampCursors normalise the settings. The copy shows afterwards which cursor
 * was moved or swapped, so it has to be taken before that call. Positions are fractions of the
 * shown part of the trace, with 0 and 1 at its edges.
 */
#include "shell/frame/CursorPlacement.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "core/settings/VudSettings.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr std::array<const char*, 5> kCursorNames{"left red", "right red", "left green", "right green", "blue"};

// The number indexes the name table unchecked, so it has to be 0 to 4; 2 gives "cursor 2 (left
// green)".
std::string Name(int cursor) {
  return "cursor " + std::to_string(cursor) + " (" + kCursorNames[static_cast<std::size_t>(cursor)] + ")";
}

std::string Capitalised(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The other cursor of the red or green pair, or -1 for the blue one.
int PartnerOf(int cursor) { return cursor < 4 ? (cursor ^ 1) : -1; }

}  // namespace

std::string PlaceCursors(const CVudDoc& doc, VudSettings& live, int entry, int series,
                         std::span<const CursorTarget> targets) {
  const auto index = [&](double position) { return std::to_string(doc.PositionToIndex(entry, series, position)); };
  std::string notes;
  const auto note = [&notes](const std::string& sentence) { notes += (notes.empty() ? "" : "\n") + sentence; };

  for (const CursorTarget& t : targets) {
    // std::clamp needs a lower bound that is not above the upper one, so a negative last index
    // counts as 0. With last 999, a request for 1200 gives 999 and a note.
    const int sample = std::clamp(t.index, 0, std::max(t.last, 0));
    if (sample != t.index)
      note("Sample " + std::to_string(t.index) +
           (t.index < 0 ? " lies before the first sample"
                        : " lies past the last sample (" + std::to_string(t.last) + ")") +
           " of entry " + std::to_string(entry + 1) + ", so " + Name(t.cursor) + " was put at " +
           std::to_string(sample) + ".");
    live.Cursor[static_cast<std::size_t>(t.cursor)] = doc.IndexToPosition(entry, series, sample);
  }
  // The normalisation first keeps the active cursor (the one the arrow keys
  // move) on screen, then puts each pair in order.
  auto kept = live.Cursor;
  live.ClampCursors();

  for (const CursorTarget& t : targets) {
    double& position = kept[static_cast<std::size_t>(t.cursor)];
    if (t.cursor != live.ActiveCursor || (position >= 0.0 && position <= 1.0)) continue;
    const double edge = std::clamp(position, 0.0, 1.0);
    note("Sample " + index(position) + " lies outside the shown part of the trace (samples " + index(0.0) + " to " +
         index(1.0) + "), where the active cursor stays, so " + Name(t.cursor) + " went to " + index(edge) +
         ". \"show 100%\" (F1) shows the whole trace.");
    // Repeats in the copy what the normalisation did to the active cursor, so that the pair test
    // below compares the positions as they were just before the ordering.
    position = edge;
  }

  // A single cursor put beyond the other one of its pair exchanges places
  // with it; the user sets the pair in the other order.
  if (targets.size() != 1) return notes;
  const int cursor = targets.front().cursor;
  const int partner = PartnerOf(cursor);
  if (partner < 0) return notes;
  // The even number of a pair is its left cursor: cursor 3 has partner 2, so left is 2 and right
  // is 3.
  const int left = std::min(cursor, partner);
  const int right = left + 1;
  // Equal positions count as being in order, so no exchange is reported for them.
  if (kept[static_cast<std::size_t>(right)] >= kept[static_cast<std::size_t>(left)]) return notes;
  note(Capitalised(Name(cursor)) + " cannot lie " + (cursor == left ? "right" : "left") + " of " + Name(partner) +
       " at " + index(kept[static_cast<std::size_t>(partner)]) + ": the two changed places. Cursor " +
       std::to_string(left) + " is at " + index(live.Cursor[static_cast<std::size_t>(left)]) + ", cursor " +
       std::to_string(right) + " at " + index(live.Cursor[static_cast<std::size_t>(right)]) +
       ". To set the pair, set cursor " + std::to_string(partner) + " first.");
  return notes;
}
