// Hand corrections of an idealised trace (an entry's fit curve): dragging a
// transition between two levels, and the edits of the trace pane's "Pick"
// menu on the event under the mouse (move it to a neighbouring level, shift,
// shorten or lengthen it, insert an event). All indexes are curve indexes
// (curve index k is entry sample start + k). An edit calls beforeChange
// (the caller's undo copy) just before it changes a value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct PickState {
  int leftBound = 0;   // first index of the event, or of the drag's range
  int rightBound = 0;  // last index
  int pickIndex = 0;   // the clicked index, or the last index left of the dragged transition
  std::int32_t leftLevel = 0;
  std::int32_t rightLevel = 0;
  std::int32_t eventLevel = 0;
  std::int32_t createLevel = 0;
  std::int32_t moveUp1 = 0;
  std::int32_t moveDown1 = 0;
  std::int32_t moveUp2 = 0;
  std::int32_t moveDown2 = 0;
  int undoEntry = -1;
  int savedLeft = 0;
  int savedRight = 0;
  std::int32_t savedLevel = 0;
  int undoAvailable = 0;
  int dragging = 0;
  int dragEdited = 0;
};

using CurveValues = std::vector<std::int32_t>;
using BeforeChange = std::function<void()>;

// A transition within lower..upper around index k (the search window of a
// few pixels); the nearer one when there are two, none when the levels
// beyond both are equal. firstShown and lastShown limit the drag. True
// starts a drag (state set, dragging on).
bool PickTransition(const CurveValues& values, int k, int lower, int upper, int firstShown, int lastShown,
                    PickState& state);
// The dragged transition dropped at index d (limited to the drag's range):
// the samples passed over take the level of the side it came from.
void DropTransition(CurveValues& values, int d, PickState& state, const BeforeChange& beforeChange);

// Which Pick items the event at index k enables.
struct PickMenuItems {
  bool moveUp1 = false;
  bool moveDown1 = false;
  bool moveUp2 = false;
  bool moveDown2 = false;
  bool createEvent = false;
};
// Finds the event (the run of equal values) around k, its neighbour levels
// and the move targets. False (no menu) when k is outside the curve or both
// neighbours have the event's own level.
bool PreparePickMenu(const CurveValues& values, int k, PickState& state, PickMenuItems& items);

// The Pick menu's edits of the event last prepared; false when nothing changed.
bool MoveEvent(CurveValues& values, std::int32_t target, PickState& state, const BeforeChange& beforeChange);
bool ShiftEvent(CurveValues& values, int direction, PickState& state, const BeforeChange& beforeChange);
bool ResizeEvent(CurveValues& values, int direction, PickState& state, const BeforeChange& beforeChange);

// The distinct values in order of first appearance; false (with "too many
// levels (>1000)") beyond 1000 of them.
bool DistinctLevels(const CurveValues& values, CurveValues& levels, std::string& error);
// The length in samples "Create Event" proposes: a third of the event, at
// least 1; 0 when the event lies beyond the curve.
int ProposedEventLength(const CurveValues& values, const PickState& state);
// The new event of `level`, `width` samples wide (at least 1), centred on
// the clicked index; nothing when it is the event's own level.
bool CreateEvent(CurveValues& values, std::int32_t level, int width, PickState& state, const BeforeChange& beforeChange);
// The index in `levels` of the value nearest to `value` (the first on a tie); -1 when empty.
int NearestLevelIndex(const std::vector<double>& levels, double value);
