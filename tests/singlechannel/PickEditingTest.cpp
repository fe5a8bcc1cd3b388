// Hand edits of idealised traces: transitions dragged, events moved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "singlechannel/PickEditing.h"

namespace {

// The pick arguments read as trace, clicked sample, the range searched for a transition, the shown
// range and the state to fill.
TEST(PickTransition, FindsTheNearerTransitionInTheWindow) {
  const CurveValues v{0, 0, 0, 0, -5, -5, -5, -5, -5, 0, 0};
  PickState s;
  EXPECT_FALSE(PickTransition(v, 1, 0, 2, 0, 10, s));  // nothing within reach
  EXPECT_FALSE(s.dragging);
  // The level changes between samples 3 and 4, so the pick stores 3, the last sample of the left
  // level. The bounds 0 and 8 are the first sample of the left run and the last of the right run.
  ASSERT_TRUE(PickTransition(v, 5, 2, 6, 0, 10, s));
  EXPECT_EQ(s.pickIndex, 3);
  EXPECT_EQ(s.leftLevel, 0);
  EXPECT_EQ(s.rightLevel, -5);
  EXPECT_EQ(s.leftBound, 0);
  EXPECT_EQ(s.rightBound, 8);
  // A short closing: the levels beyond both transitions are equal, no drag.
  const CurveValues closing{-5, -5, 0, -5, -5};
  EXPECT_FALSE(PickTransition(closing, 2, 0, 4, 0, 4, s));
  // The shown window limits the drag.
  ASSERT_TRUE(PickTransition(v, 4, 2, 6, 2, 6, s));
  // The runs alone would give 0 and 8, and the shown range 2 to 6 cuts both.
  EXPECT_EQ(s.leftBound, 2);
  EXPECT_EQ(s.rightBound, 6);
}

TEST(PickTransition, DropFillsWithTheLevelOfTheSideItCameFrom) {
  const CurveValues v{0, 0, 0, 0, -5, -5, -5, -5, -5, 0, 0};
  PickState s;
  int copies = 0;
  CurveValues left = v;
  ASSERT_TRUE(PickTransition(left, 4, 2, 6, 0, 10, s));
  // The drop at -7 is held at the left bound 0, so samples 0 to 3 take the right level -5 and the
  // left run disappears. The callback runs once for the whole edit.
  DropTransition(left, -7, s, [&] { ++copies; });  // stops at the run's start
  EXPECT_EQ(left, (CurveValues{-5, -5, -5, -5, -5, -5, -5, -5, -5, 0, 0}));
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(s.dragEdited, 1);
  CurveValues right = v;
  ASSERT_TRUE(PickTransition(right, 4, 2, 6, 0, 10, s));
  // The drop at 20 is held at the right bound 8, so samples 4 to 8 take the left level 0. The
  // callback may be empty.
  DropTransition(right, 20, s, {});  // stops before the next transition
  EXPECT_EQ(right, (CurveValues{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PickMenu, TargetsFollowTheNeighbourLevels) {
  struct Case {
    CurveValues v;
    int k;
    bool shown, up1, down1, up2, down2;
    // With both up1 and down1 set, target1 is the upward level and target2 the downward one.
    // Otherwise target1 is the nearer level and target2 the farther one, compared only where a
    // second move is offered.
    std::int32_t target1, target2;
  } cases[] = {
      {{-5, -5, 0, -5}, 2, true, false, true, false, false, -5, 0},       // closing between openings
      {{0, -5, -5, 0}, 1, true, true, false, false, false, 0, 0},         // opening, baseline on both sides
      {{-3, 0, -6}, 1, true, false, true, false, true, -3, -6},           // above both: two down
      {{0, -6, -3}, 1, true, true, false, true, false, -3, 0},            // below both: two up
      {{0, -3, -6}, 1, true, true, true, false, false, 0, -6},            // between
      {{0, -3, -3}, 1, true, true, false, false, false, 0, 0},            // at the end: g = lo < hi
      {{-3, -3, -3}, 1, false, false, false, false, false, 0, 0}};        // the whole trace
  for (const Case& c : cases) {
    PickState s;
    PickMenuItems items;
    EXPECT_EQ(PreparePickMenu(c.v, c.k, s, items), c.shown);
    if (!c.shown) continue;
    EXPECT_EQ(items.moveUp1, c.up1);
    EXPECT_EQ(items.moveDown1, c.down1);
    EXPECT_EQ(items.moveUp2, c.up2);
    EXPECT_EQ(items.moveDown2, c.down2);
    if (c.up1 && c.down1) {
      EXPECT_EQ(s.moveUp1, c.target1);
      EXPECT_EQ(s.moveDown1, c.target2);
    } else if (c.up1) {
      EXPECT_EQ(s.moveUp1, c.target1);
      if (c.up2) EXPECT_EQ(s.moveUp2, c.target2);
    } else {
      EXPECT_EQ(s.moveDown1, c.target1);
      if (c.down2) EXPECT_EQ(s.moveDown2, c.target2);
    }
  }
}

TEST(PickMenu, MoveShiftAndResizeTheEvent) {
  const CurveValues v{0, 0, -5, -5, -5, 0, 0};
  PickState s;
  PickMenuItems items;
  CurveValues moved = v;
  // The click on sample 3 selects the whole run 2 to 4, which the move then lifts to the level 0
  // of its neighbours.
  ASSERT_TRUE(PreparePickMenu(moved, 3, s, items));
  EXPECT_EQ(s.createLevel, 0);
  EXPECT_TRUE(items.createEvent);
  ASSERT_TRUE(MoveEvent(moved, s.moveUp1, s, {}));
  EXPECT_EQ(moved, (CurveValues(7, 0)));
  EXPECT_EQ(s.savedLeft, 2);
  EXPECT_EQ(s.savedRight, 4);

  // The state describes the event in the trace it was prepared on, so each edit starts from a
  // fresh copy and a fresh prepare.
  CurveValues left = v;
  PreparePickMenu(left, 3, s, items);
  // A shift moves both edges by one sample, so the event keeps its three samples.
  ASSERT_TRUE(ShiftEvent(left, -1, s, {}));
  EXPECT_EQ(left, (CurveValues{0, -5, -5, -5, 0, 0, 0}));
  CurveValues right = v;
  PreparePickMenu(right, 3, s, items);
  ASSERT_TRUE(ShiftEvent(right, +1, s, {}));
  EXPECT_EQ(right, (CurveValues{0, 0, 0, -5, -5, -5, 0}));
  CurveValues shorter = v;
  PreparePickMenu(shorter, 3, s, items);
  // A resize moves the left edge alone: -1 takes it from 2 to 3, +1 from 2 to 1, and the right
  // edge stays at 4.
  ASSERT_TRUE(ResizeEvent(shorter, -1, s, {}));
  EXPECT_EQ(shorter, (CurveValues{0, 0, 0, -5, -5, 0, 0}));
  CurveValues longer = v;
  PreparePickMenu(longer, 3, s, items);
  ASSERT_TRUE(ResizeEvent(longer, +1, s, {}));
  EXPECT_EQ(longer, (CurveValues{0, -5, -5, -5, -5, 0, 0}));
  // At the edge of the curve nothing moves.
  CurveValues edge{-5, -5, 0};
  // The event begins at sample 0, so shifting left and lengthening both lack a sample to move
  // into. They return false without calling the callback.
  PreparePickMenu(edge, 0, s, items);
  int copies = 0;
  EXPECT_FALSE(ShiftEvent(edge, -1, s, [&] { ++copies; }));
  EXPECT_FALSE(ResizeEvent(edge, +1, s, [&] { ++copies; }));
  EXPECT_EQ(copies, 0);
}

TEST(PickMenu, CreateEventCentredOnTheClick) {
  CurveValues v(30, 0);
  v[25] = -4;
  PickState s;
  PickMenuItems items;
  ASSERT_TRUE(PreparePickMenu(v, 12, s, items));
  EXPECT_EQ(s.createLevel, -4);
  EXPECT_TRUE(items.createEvent);
  EXPECT_EQ(ProposedEventLength(v, s), 8);  // (24 - 0) / 3
  CurveValues levels;
  std::string error;
  ASSERT_TRUE(DistinctLevels(v, levels, error));
  EXPECT_EQ(levels, (CurveValues{0, -4}));
  // Half the length, 10 / 2 = 5, goes to each side of the click at 12, so samples 7 to 17 are
  // filled: 11 samples, one more than asked.
  ASSERT_TRUE(CreateEvent(v, -4, 10, s, {}));
  for (int i = 0; i < 30; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], (i >= 7 && i <= 17) || i == 25 ? -4 : 0) << i;
  CurveValues one(5, 0);
  one[4] = 1;
  PreparePickMenu(one, 2, s, items);
  // A length of 1 halves to 0, which leaves just the clicked sample 2.
  ASSERT_TRUE(CreateEvent(one, 1, 1, s, {}));
  EXPECT_EQ(one, (CurveValues{0, 0, 1, 0, 1}));
  EXPECT_FALSE(CreateEvent(one, 0, 5, s, {}));  // the event's own level

  // 1001 different values are one more than the limit allows.
  CurveValues many(1001);
  for (int i = 0; i < 1001; ++i) many[static_cast<std::size_t>(i)] = i;
  EXPECT_FALSE(DistinctLevels(many, levels, error));
  EXPECT_EQ(error, "too many levels (>1000)");
  // 2.5 lies 1.5 from both 1.0 and 4.0.
  EXPECT_EQ(NearestLevelIndex({-2.0, 1.0, 4.0}, 2.5), 1);  // tie: the first
  // An empty list has no valid index, so a caller must check for -1 before using the result.
  EXPECT_EQ(NearestLevelIndex({}, 2.5), -1);
}

}  // namespace
