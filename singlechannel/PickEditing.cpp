/*
 * Edits one idealised curve in place, with PickState carrying what was picked from one call to the
 * next. PickTransition opens a drag that DropTransition completes. PreparePickMenu stores the
 * bounds and levels of the clicked event, which the move, shift, resize and create edits then rely
 * on, so it has to run before them. These edits leave the stored bounds as they were, so the state
 * describes the curve at the time of picking, not after the edit.
 */
#include "singlechannel/PickEditing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

int Count(const CurveValues& values) { return static_cast<int>(values.size()); }

std::int32_t At(const CurveValues& values, int i) { return values[static_cast<std::size_t>(i)]; }

// Clips the range to the curve and does nothing when it is empty, so callers may pass ends that
// stick out.
void Fill(CurveValues& values, int from, int to, std::int32_t level) {
  from = std::max(from, 0);
  to = std::min(to, Count(values) - 1);
  for (int i = from; i <= to; ++i) values[static_cast<std::size_t>(i)] = level;
}

// The first and last index of the run of equal values around k.
int RunStart(const CurveValues& values, int k) {
  while (k > 0 && At(values, k - 1) == At(values, k)) --k;
  return k;
}
int RunEnd(const CurveValues& values, int k) {
  while (k + 1 < Count(values) && At(values, k + 1) == At(values, k)) ++k;
  return k;
}

// The event's first and last index inside the curve; false when it lies beyond it.
bool EventSpan(const CurveValues& values, const PickState& state, int& a, int& b) {
  // The bounds are tested against the curve given now, whose length may differ from the picked
  // one: 10..20 on 15 values becomes 10..14.
  a = std::max(state.leftBound, 0);
  if (a >= Count(values)) return false;
  b = std::clamp(state.rightBound, a, Count(values) - 1);
  return true;
}

void Save(PickState& state, int a, int b) {
  state.savedLeft = a;
  state.savedRight = b;
  state.savedLevel = state.eventLevel;
}

void Notify(const BeforeChange& beforeChange) {
  // Calling an empty std::function would throw, so a caller may pass none.
  if (beforeChange) beforeChange();
}

}  // namespace

bool PickTransition(const CurveValues& values, int k, int lower, int upper, int firstShown, int lastShown,
                    PickState& state) {
  if (k < 0 || k >= Count(values)) return false;
  const std::int32_t l = At(values, k);
  int m = -1;
  for (int i = k - 1; i >= std::max(lower, 0); --i) {
    if (At(values, i) != l) {
      m = i;
      break;
    }
  }
  int r = -1;
  for (int i = k + 1; i <= std::min(upper, Count(values) - 1); ++i) {
    if (At(values, i) != l) {
      // Like m on the left side, r is the last index before its transition, so either can serve as
      // the pick index. A side without a transition in the window stays at -1.
      r = i - 1;
      break;
    }
  }
  if (m < 0 && r < 0) return false;
  if (m >= 0 && r >= 0 && At(values, m) == At(values, r + 1)) return false;
  // The nearer side wins, the left one on a tie: with k = 10, m = 7 and r = 12 the distances are 3
  // and 2, so r is taken.
  const int t = m >= 0 && (r < 0 || std::abs(m - k) <= std::abs(r - k)) ? m : r;
  state.leftLevel = At(values, t);
  state.rightLevel = At(values, t + 1);
  state.eventLevel = state.leftLevel;
  state.pickIndex = t;
  // The range covers the whole runs on both sides, cut to the shown part, so a drag cannot run
  // over the next transition.
  state.leftBound = std::max(RunStart(values, t), firstShown);
  state.rightBound = std::min(RunEnd(values, t + 1), lastShown);
  state.dragging = 1;
  return true;
}

void DropTransition(CurveValues& values, int d, PickState& state, const BeforeChange& beforeChange) {
  state.dragging = 0;
  // The max keeps the clamp's bounds in order when the shown part has left no range.
  d = std::clamp(d, state.leftBound, std::max(state.leftBound, state.rightBound));
  Notify(beforeChange);
  state.dragEdited = 1;
  // With pickIndex 10, a drop at 7 sets 7..10 to the right level and a drop at 13 sets 10..13 to
  // the left level. A drop on pickIndex itself writes the level already there.
  if (d < state.pickIndex) Fill(values, d, state.pickIndex, state.rightLevel);
  else Fill(values, state.pickIndex, d, state.leftLevel);
}

bool PreparePickMenu(const CurveValues& values, int k, PickState& state, PickMenuItems& items) {
  // Only the flags are reset; move targets from an earlier click stay in the state, so a target
  // counts only when its flag is set.
  items = {};
  if (k < 0 || k >= Count(values)) return false;
  const std::int32_t g = At(values, k);
  state.eventLevel = g;
  state.pickIndex = k;
  state.leftBound = RunStart(values, k);
  state.rightBound = RunEnd(values, k);
  // At an end of the curve the event's own level stands in for the neighbour, which the choices
  // below read as no other level on that side.
  state.leftLevel = state.leftBound > 0 ? At(values, state.leftBound - 1) : g;
  state.rightLevel = state.rightBound + 1 < Count(values) ? At(values, state.rightBound + 1) : g;
  // The neighbour of larger magnitude is proposed: left 0 and right -40 give -40. Magnitudes are
  // taken in 64 bits because the lowest 32-bit value has no positive counterpart.
  state.createLevel =
      std::abs(static_cast<long long>(state.rightLevel)) > std::abs(static_cast<long long>(state.leftLevel)) &&
              state.rightLevel != g
          ? state.rightLevel
          : state.leftLevel;
  // Up and down follow the signed value, and target 1 is the nearer when both lie on one side. For
  // neighbours 0 and 20, an event at 10 may go down to 0 or up to 20; one at 30 gets 20 as
  // moveDown1 and 0 as moveDown2.
  const std::int32_t lo = std::min(state.leftLevel, state.rightLevel);
  const std::int32_t hi = std::max(state.leftLevel, state.rightLevel);
  if (lo == g && hi == g) return false;
  if (lo == hi) {
    if (g < lo) {
      state.moveUp1 = lo;
      items.moveUp1 = true;
    } else {
      state.moveDown1 = lo;
      items.moveDown1 = true;
    }
  } else if (g < lo) {
    state.moveUp1 = lo;
    state.moveUp2 = hi;
    items.moveUp1 = items.moveUp2 = true;
  } else if (g == lo) {
    state.moveUp1 = hi;
    items.moveUp1 = true;
  } else if (g < hi) {
    state.moveDown1 = lo;
    state.moveUp1 = hi;
    items.moveDown1 = items.moveUp1 = true;
  } else if (g == hi) {
    state.moveDown1 = lo;
    items.moveDown1 = true;
  } else {
    state.moveDown1 = hi;
    state.moveDown2 = lo;
    items.moveDown1 = items.moveDown2 = true;
  }
  items.createEvent = state.createLevel != g;
  return true;
}

bool MoveEvent(CurveValues& values, std::int32_t target, PickState& state, const BeforeChange& beforeChange) {
  int a = 0, b = 0;
  if (!EventSpan(values, state, a, b)) return false;
  Save(state, a, b);
  Notify(beforeChange);
  Fill(values, a, b, target);
  return true;
}

bool ShiftEvent(CurveValues& values, int direction, PickState& state, const BeforeChange& beforeChange) {
  int a = 0, b = 0;
  if (!EventSpan(values, state, a, b)) return false;
  const int last = Count(values) - 1;
  // Both ends must still lie inside after the shift, otherwise the event would lose samples at the
  // edge.
  if (a + direction < 0 || a + direction > last || b + direction < 0 || b + direction > last) return false;
  Save(state, a, b);
  Notify(beforeChange);
  if (direction < 0) {
    // The length is kept: event 5..8 shifted left gives index 8 to the right level and 4..7 to the
    // event.
    Fill(values, b, b, state.rightLevel);
    Fill(values, a - 1, b - 1, state.eventLevel);
  } else {
    Fill(values, a, a, state.leftLevel);
    Fill(values, a + 1, b + 1, state.eventLevel);
  }
  return true;
}

bool ResizeEvent(CurveValues& values, int direction, PickState& state, const BeforeChange& beforeChange) {
  int a = 0, b = 0;
  if (!EventSpan(values, state, a, b)) return false;
  if (direction > 0 && a - 1 < 0) return false;
  Save(state, a, b);
  Notify(beforeChange);
  // Only the left edge moves. Shortening gives the first sample to the left neighbour, so an event
  // of one sample disappears; lengthening takes one sample from that neighbour.
  if (direction < 0) Fill(values, a, a, state.leftLevel);
  else Fill(values, a - 1, b, state.eventLevel);
  return true;
}

bool DistinctLevels(const CurveValues& values, CurveValues& levels, std::string& error) {
  levels.clear();
  for (std::int32_t v : values) {
    if (std::find(levels.begin(), levels.end(), v) != levels.end()) continue;
    // Tested before adding, so exactly 1000 levels pass and the next new one fails.
    if (levels.size() == 1000) {
      error = "too many levels (>1000)";
      return false;
    }
    levels.push_back(v);
  }
  return true;
}

int ProposedEventLength(const CurveValues& values, const PickState& state) {
  const int a = std::max(state.leftBound, 0);
  if (a >= Count(values)) return 0;
  // The division drops the remainder: an event at 10..19 gives 9 / 3 = 3, and a single sample
  // gives 0, raised to 1.
  return std::max((std::min(state.rightBound, Count(values) - 1) - a) / 3, 1);
}

bool CreateEvent(CurveValues& values, std::int32_t level, int width, PickState& state, const BeforeChange& beforeChange) {
  state.createLevel = level;
  if (level == state.eventLevel || values.empty()) return false;
  // A width of 5 at index 20 fills 18..22; near an end of the curve Fill cuts the event short.
  const int half = std::max(width, 1) / 2;
  Notify(beforeChange);
  Fill(values, state.pickIndex - half, state.pickIndex + half, level);
  return true;
}

int NearestLevelIndex(const std::vector<double>& levels, double value) {
  int best = -1;
  double distance = 0.0;
  for (int i = 0; i < static_cast<int>(levels.size()); ++i) {
    const double d = std::fabs(levels[static_cast<std::size_t>(i)] - value);
    if (best < 0 || d < distance) {
      best = i;
      distance = d;
    }
  }
  return best;
}
