// The state editor on the scripted screen: what it draws on the recording
// canvas, and editing by scripted mouse events, menu choices and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EditorTestSupport.h"

namespace {

using platform::CanvasOp;
using platform::DialogAction;
using platform::Point;
using editortest::EditorTest;
namespace cmd = model_window_command;

// A line drawn from `from` to `to`.
struct Line {
  Point from, to;
  platform::Pen pen;
};

std::vector<Line> Lines(const platform::RecordingCanvas& canvas) {
  std::vector<Line> lines;
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::LineTo)) lines.push_back({op->points[0], op->points[1], op->pen});
  return lines;
}

const Line* FindLine(const std::vector<Line>& lines, Point from, Point to) {
  for (const Line& l : lines)
    if (l.from == from && l.to == to) return &l;
  return nullptr;
}

const CanvasOp* FindText(const platform::RecordingCanvas& canvas, const std::string& text) {
  for (const CanvasOp* op : canvas.OpsOf(CanvasOp::Kind::Text))
    if (op->text == text) return op;
  return nullptr;
}

// ---------------------------------------------------------------- drawing

TEST_F(EditorTest, AModelWithoutStatesDrawsItsTextsAndTheRedIndicator) {
  model.AddFunction("x^2");
  model.AddVariable("x*2");
  const platform::RecordingCanvas canvas = Paint();
  std::vector<std::string> texts = canvas.Texts();
  EXPECT_EQ(texts, (std::vector<std::string>{"", "FUNC[0]= x^2", "Variable w[0]= x*2"}));
  // 12-pixel text (two less than the canvas's 14): the lines 12 apart, an
  // empty line after the functions.
  const auto ops = canvas.OpsOf(CanvasOp::Kind::Text);
  EXPECT_EQ(ops[0]->points[0], (Point{2, 12}));
  EXPECT_EQ(ops[1]->points[0], (Point{2, 24}));
  EXPECT_EQ(ops[2]->points[0], (Point{2, 48}));
  EXPECT_EQ(ops[0]->font.height, 12);
  EXPECT_EQ(canvas.Count(CanvasOp::Kind::Rectangle), 0);
  EXPECT_EQ(canvas.Count(CanvasOp::Kind::LineTo), 0);
  const auto ellipses = canvas.OpsOf(CanvasOp::Kind::Ellipse);
  ASSERT_EQ(ellipses.size(), 1u);
  EXPECT_EQ(ellipses[0]->rect, (platform::Rect{1, 1, 10, 10}));
  EXPECT_EQ(ellipses[0]->brush.color, platform::RGB(255, 0, 0));
}

TEST_F(EditorTest, AReadyModelShowsStatesAndAGreenIndicator) {
  AddState(0.25, 0.5, "closed");
  AddState(0.75, 0.5, "open");
  model.SetRate(0, 1, "100", 0, 1);
  model.SetRate(1, 0, "30", 0, 1);
  ASSERT_TRUE(model.IsReady());
  const platform::RecordingCanvas canvas = Paint();
  EXPECT_EQ(canvas.OpsOf(CanvasOp::Kind::Ellipse).back()->brush.color, platform::RGB(0, 255, 0));
  const auto boxes = canvas.OpsOf(CanvasOp::Kind::Rectangle);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]->rect, (platform::Rect{175, 275, 225, 325}));
  const CanvasOp* label = FindText(canvas, "closed; #0");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->points[0], (Point{177, 276}));
  EXPECT_NE(FindText(canvas, "i=0"), nullptr);
  EXPECT_NE(FindText(canvas, "s=0"), nullptr);
}

TEST_F(EditorTest, ArrowsLeaveBoxesByTheirRelativePlaces) {
  // Side by side: horizontal arrows from the right side to the left side.
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  // Diagonal at equal offsets in x and y: vertical arrows (the tie).
  AddState(0.25, 0.25);
  AddState(0.5, 0.5 + 0.0);
  model.SetRate(0, 1, "1", 0, 1);
  model.SetRate(2, 3, "1", 0, 1);
  const auto lines = Lines(Paint());
  // 0 -> 1: end 2 of both sides (10 pixels above the centre line).
  EXPECT_NE(FindLine(lines, {225, 290}, {575, 290}), nullptr);
  // 2 -> 3 goes up: from the top of 2 (at 200, 450) to the bottom of 3 (at 400, 300).
  EXPECT_NE(FindLine(lines, {210, 425}, {410, 325}), nullptr);
}

TEST_F(EditorTest, BothDirectionsRunApartAndTheReverseLabelSitsLower) {
  for (int i = 0; i < 6; ++i) AddState(0.1 + 0.05 * i, 0.9);  // states 0 .. 5 in a row
  model.SetStatePosition(2, 0.25, 0.5);
  model.SetStatePosition(5, 0.75, 0.5);
  model.SetRate(2, 5, "A[25]", 0, 1);
  model.SetRate(5, 2, "A[52]", 0, 1);
  const platform::RecordingCanvas canvas = Paint();
  const auto lines = Lines(canvas);
  const Line* forward = FindLine(lines, {225, 290}, {575, 290});
  const Line* back = FindLine(lines, {575, 310}, {225, 310});
  ASSERT_NE(forward, nullptr);
  ASSERT_NE(back, nullptr);
  // The labels: the midpoint (400, 290 or 310), 10 pixels across the
  // arrow (up), a quarter of a character along it; 5 -> 2 10 pixels lower.
  const int f = 11 / 2 / 4;  // label font 11 pixels: 5-pixel characters
  const CanvasOp* k25 = FindText(canvas, "A[25]");
  const CanvasOp* k52 = FindText(canvas, "A[52]");
  ASSERT_TRUE(k25 && k52);
  EXPECT_EQ(k25->points[0], (Point{400 + f, 290 - 10}));
  EXPECT_EQ(k52->points[0], (Point{400 - f, 310 - 10 + 10}));
  EXPECT_EQ(k25->font.escapement, 0);
  EXPECT_EQ(k25->font.height, 11);
}

TEST_F(EditorTest, ArrowPensFollowTheFlagsAndTheVoltageView) {
  AddState(0.2, 0.5);
  AddState(0.5, 0.5);
  AddState(0.8, 0.5);
  model.SetRate(0, 1, "10", 0, 1);
  model.SetRate(1, 0, "1", 0, 1);
  model.SetRate(1, 2, "1000", 1, 1);  // fast, the largest rate
  model.SetRate(2, 1, "500", 1, 1);
  model.SetRate(2, 0, "5", 0, 0);     // inactive
  ASSERT_TRUE(model.IsReady());
  const platform::Pen red{platform::RGB(255, 0, 0), 1};
  const platform::Pen blue{platform::RGB(0, 0, 255), 1};
  const platform::Pen black{platform::RGB(0, 0, 0), 1};
  {
    const auto lines = Lines(Paint());
    EXPECT_EQ(FindLine(lines, {425, 290}, {615, 290})->pen, red) << "1 -> 2 fast";
    EXPECT_EQ(FindLine(lines, {185, 290}, {375, 290})->pen, black) << "0 -> 1";
    EXPECT_EQ(FindLine(lines, {615, 310}, {185, 310})->pen, blue) << "2 -> 0 inactive";
  }
  // The voltage view: widths 1 (smallest rate, by its flags) to 15.
  view.RedrawAtVoltage();
  const platform::RecordingCanvas canvas = Paint();
  const auto lines = Lines(canvas);
  EXPECT_EQ(FindLine(lines, {615, 310}, {185, 310}), nullptr) << "inactive: no rate, no arrow";
  EXPECT_EQ(FindLine(lines, {425, 290}, {615, 290})->pen, (platform::Pen{platform::RGB(0, 0, 0), 15}));
  EXPECT_EQ(FindLine(lines, {375, 310}, {185, 310})->pen, black) << "1 -> 0, the smallest: width 1";
  // ln(10) of a span ln(1000): 1 + 14 / 3 = 5.67 -> 5.
  EXPECT_EQ(FindLine(lines, {185, 290}, {375, 290})->pen.width, 5);
  EXPECT_EQ(FindText(canvas, "10"), nullptr) << "no labels in the voltage view";
  // The next paint is the ordinary drawing again.
  EXPECT_EQ(FindLine(Lines(Paint()), {425, 290}, {615, 290})->pen, red);
}

TEST_F(EditorTest, RatesOfOneMagnitudeAllGetWidthOne) {
  AddState(0.2, 0.5);
  AddState(0.5, 0.5);
  model.SetRate(0, 1, "7", 1, 1);
  model.SetRate(1, 0, "7", 1, 1);
  view.RedrawAtVoltage();
  const auto lines = Lines(Paint());
  ASSERT_NE(FindLine(lines, {185, 290}, {375, 290}), nullptr);
  EXPECT_EQ(FindLine(lines, {185, 290}, {375, 290})->pen, (platform::Pen{platform::RGB(255, 0, 0), 1}));
}

TEST_F(EditorTest, TheSliderSetsTheVoltage) {
  auto* slider = ui.Screen().Find<platform::ScriptedSlider>(view, EditStates::kSliderId);
  auto* field = ui.Screen().Find<platform::ScriptedEdit>(view, EditStates::kVoltageFieldId);
  ASSERT_TRUE(slider && field);
  struct Case {
    int position;
    double mV;
    const char* shown;
  } cases[] = {{0, 100.0, "100 mV"}, {50, 0.0, "0  mV"}, {100, -100.0, "-100 mV"}};
  for (const Case& c : cases) {
    slider->UserDrag(c.position);
    EXPECT_DOUBLE_EQ(view.voltage, c.mV);
    EXPECT_EQ(field->GetText(), c.shown);
  }
  // A voltage typed into the field moves the slider.
  field->SetFocus();
  field->SetSel(0, -1);
  field->UserType("50 mV");
  field->UserLeave();
  EXPECT_DOUBLE_EQ(view.voltage, 50.0);
  EXPECT_EQ(slider->GetPos(), 25);
  auto* unit = ui.Screen().Find<platform::ScriptedEdit>(view, EditStates::kUnitLabelId);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->GetText(), "V");
  EXPECT_TRUE(unit->IsReadOnly());
}

TEST_F(EditorTest, CheckBoxesMirrorTheModelSwitches) {
  auto* channel = ui.Screen().Find<platform::ScriptedButton>(view, EditStates::kChannelCurrentId);
  auto* gating = ui.Screen().Find<platform::ScriptedButton>(view, EditStates::kGatingCurrentId);
  ASSERT_TRUE(channel && gating);
  Paint();
  EXPECT_TRUE(channel->GetCheck());
  EXPECT_FALSE(gating->GetCheck());
  EXPECT_EQ(channel->GetRect(), (platform::Rect{580, 10, 800, 30}));
  channel->UserClick();
  gating->UserClick();
  EXPECT_EQ(model.useChannelCurrent, 0);
  EXPECT_EQ(model.useGatingCurrent, 1);
}

// ---------------------------------------------------------------- editing

TEST_F(EditorTest, RightClickBetweenUnlinkedStatesOffersOnlyNewTransitions) {
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  Paint();
  ui.AnswerMenu(0);
  view.OnRButtonDown(400, 300, platform::MK_RBUTTON);
  ASSERT_EQ(ui.Menus().size(), 1u);
  const platform::Menu& menu = ui.Menus()[0];
  EXPECT_EQ(menu.resourceId, EditStates::kPairMenu);
  std::vector<std::string> enabled;
  for (const platform::MenuItem& item : menu.items)
    if (item.enabled && !item.separator) enabled.push_back(item.text);
  EXPECT_EQ(enabled, (std::vector<std::string>{"&New Transition1", "Ne&w Transition2"}));
  EXPECT_EQ(menu.items.size(), 9u);
  EXPECT_EQ(view.selectedState, 0);
  EXPECT_EQ(view.secondState, 1);
}

TEST_F(EditorTest, HitTestsPreferBoxesThenTheClosestPair) {
  // Two crossing pairs: 0-1 far apart, 2-3 closer; they cross at (400, 300).
  AddState(0.2, 0.5);
  AddState(0.8, 0.5);
  AddState(0.5, 0.3);
  AddState(0.5, 0.7);
  Paint();
  EditStates::Hit hit = view.HitTest(400, 300);
  EXPECT_EQ(hit.kind, EditStates::Hit::Kind::Pair);
  EXPECT_EQ(hit.first, 2);
  EXPECT_EQ(hit.second, 3);
  // On the line 0-1 away from the crossing only that band holds the point.
  hit = view.HitTest(300, 310);
  EXPECT_EQ(hit.first, 0);
  EXPECT_EQ(hit.second, 1);
  // A box on the band of 0-1 wins.
  model.SetStatePosition(2, 0.3, 0.5);
  hit = view.HitTest(240, 300);
  EXPECT_EQ(hit.kind, EditStates::Hit::Kind::State);
  EXPECT_EQ(hit.first, 2);
  EXPECT_EQ(view.HitTest(5, 5).kind, EditStates::Hit::Kind::None);
}

TEST_F(EditorTest, EqualDistancesGoToTheLowerIndices) {
  // The two diagonals of a square: equally long, crossing in its middle.
  AddState(0.3, 0.3);  // 0
  AddState(0.6, 0.6);  // 1
  AddState(0.3, 0.6);  // 2
  AddState(0.6, 0.3);  // 3
  Paint();
  const EditStates::Hit hit = view.HitTest(360, 330);
  EXPECT_EQ(hit.kind, EditStates::Hit::Kind::Pair);
  EXPECT_EQ(hit.first, 0);
  EXPECT_EQ(hit.second, 1);
}

TEST(PointInTriangle, EdgesCountAndFlatTrianglesHoldNothing) {
  const Point a{0, 0}, b{10, 0}, c{0, 10};
  EXPECT_TRUE(EditStates::PointInTriangle({2, 2}, a, b, c));
  EXPECT_TRUE(EditStates::PointInTriangle({5, 5}, a, b, c)) << "on the edge";
  EXPECT_TRUE(EditStates::PointInTriangle({0, 0}, a, b, c)) << "a corner";
  EXPECT_FALSE(EditStates::PointInTriangle({6, 6}, a, b, c));
  EXPECT_FALSE(EditStates::PointInTriangle({1, 0}, a, b, {20, 0})) << "flat";
}

TEST_F(EditorTest, NewTransitionsTakeTheReverseOnesFlags) {
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  model.SetRate(0, 1, "10", 1, 0);
  Paint();
  ui.AnswerMenu(cmd::kNewTransition2);
  AnswerTexts({"20"});
  view.OnRButtonDown(400, 300, platform::MK_RBUTTON);
  EXPECT_EQ(Prompts(), std::vector<std::string>{"Function from state 1 to 0"});
  std::string text;
  int fast = -1, active = -1;
  ASSERT_TRUE(model.GetRate(1, 0, text, fast, active));
  EXPECT_EQ(text, "20");
  EXPECT_EQ(fast, 1);
  EXPECT_EQ(active, 0);

  // Without a reverse transition: active and not fast.
  AddState(0.5, 0.9);
  view.selectedState = 0;
  view.secondState = 2;
  AnswerTexts({"3"});
  view.OnCommand(cmd::kNewTransition1);
  ASSERT_TRUE(model.GetRate(0, 2, text, fast, active));
  EXPECT_EQ(fast, 0);
  EXPECT_EQ(active, 1);
}

// With only the reverse transition the command toggles that one: the flag
// belongs to the pair.
TEST_F(EditorTest, ToggleFastSlowActsOnWhicheverTransitionExists) {
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  model.SetRate(1, 0, "4", 0, 1);
  view.selectedState = 0;
  view.secondState = 1;
  std::string text;
  int fast = -1, active = -1;
  for (const int expected : {1, 0}) {
    view.OnCommand(cmd::kToggleFastSlow);
    ASSERT_TRUE(model.GetRate(1, 0, text, fast, active));
    EXPECT_EQ(fast, expected);
    EXPECT_EQ(text, "4");
    EXPECT_EQ(active, 1);
  }
  EXPECT_FALSE(model.GetRate(0, 1, text, fast, active)) << "no transition is made";
}

TEST_F(EditorTest, PairCommandsEditToggleAndDelete) {
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  model.SetRate(0, 1, "10", 0, 1);
  model.SetRate(1, 0, "4", 0, 1);
  view.selectedState = 0;
  view.secondState = 1;
  AnswerTexts({"11"});
  view.OnCommand(cmd::kEditTransition1);
  view.OnCommand(cmd::kToggleFastSlow);
  view.OnCommand(cmd::kToggleActivation2);
  std::string text;
  int fast = 0, active = 0;
  model.GetRate(0, 1, text, fast, active);
  EXPECT_EQ(text, "11");
  EXPECT_EQ(fast, 1);
  model.GetRate(1, 0, text, fast, active);
  EXPECT_EQ(fast, 1) << "the pair shares the flag";
  EXPECT_EQ(active, 0);
  // A refused expression changes nothing.
  AnswerTexts({"A"});
  view.OnCommand(cmd::kEditTransition1);
  model.GetRate(0, 1, text, fast, active);
  EXPECT_EQ(text, "11");
  EXPECT_EQ(Messages().back(), "Failed");
  ui.AnswerMessage(platform::IDNO);
  view.OnCommand(cmd::kDeleteTransition2);
  EXPECT_TRUE(model.GetRate(1, 0, text, fast, active));
  ui.AnswerMessage(platform::IDYES);
  view.OnCommand(cmd::kDeleteTransition2);
  EXPECT_FALSE(model.GetRate(1, 0, text, fast, active));
  EXPECT_EQ(Messages().back(), "delete transition from state 1 to 0");
  EXPECT_EQ(ui.Messages().back().caption, "Please confirm");
}

TEST_F(EditorTest, DoubleClicksMakeAndEditStates) {
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  Paint();
  // Cancel at "sigma": no state, although label and current were given.
  AnswerTexts({"C3", "-5"});
  ui.AnswerDialogCancel();
  view.OnLButtonDblClk(400, 100, 0);
  EXPECT_EQ(model.NStates(), 2);
  // The prompts name the unit the model reads: a current typed in amperes
  // would be a level of almost nothing.
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"label", "current (pA)", "sigma (pA)"}));

  // Four answers make a state where the click was.
  ui.ClearRecords();
  AnswerTexts({"C3", "-5", "0.1", "0.5"});
  view.OnLButtonDblClk(400, 120, 0);
  ASSERT_EQ(model.NStates(), 3);
  EXPECT_EQ(Prompts(), (std::vector<std::string>{"label", "current (pA)", "sigma (pA)", "Initial probability function"}));
  ModelState s;
  model.GetState(2, s);
  EXPECT_EQ(s.label, "C3");
  EXPECT_EQ(s.current.Text(), "-5");
  EXPECT_EQ(s.initialProbability.Text(), "0.5");
  EXPECT_DOUBLE_EQ(s.x, 0.5);
  EXPECT_DOUBLE_EQ(s.y, 0.8);

  // On a band: nothing is asked.
  ui.ClearRecords();
  view.OnLButtonDblClk(300, 300, 0);
  EXPECT_TRUE(ui.Dialogs().empty());

  // On a box: the four prompts of the state, each change kept.
  AnswerTexts({"open", "2"});
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "A")});  // a bad sigma
  AnswerTexts({"0"});
  view.OnLButtonDblClk(600, 300, 0);
  model.GetState(1, s);
  EXPECT_EQ(s.label, "open");
  EXPECT_EQ(s.current.Text(), "2");
  EXPECT_EQ(Messages(), std::vector<std::string>{"failed changing sigma"});
  EXPECT_EQ(ui.UnscriptedCount(), 0);
}

// A current or SD typed in amperes is refused where it is typed, with the
// message the hidden-Markov commands give, and the state keeps its value;
// a new state with such a current is not made.
TEST_F(EditorTest, LevelsTypedInAmperesAreRefused) {
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  Paint();
  ModelState before;
  model.GetState(1, before);
  AnswerTexts({"open", "-5e-12", "5e-13", "1"});
  view.OnLButtonDblClk(600, 300, 0);
  ModelState s;
  model.GetState(1, s);
  EXPECT_EQ(s.label, "open");
  EXPECT_EQ(s.current.Text(), before.current.Text());
  EXPECT_EQ(s.sigma.Text(), before.sigma.Text());
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0],
            "The current of state 1 (open) is -5e-012 pA (-5e-024 A), far below anything a recording resolves: "
            "currents and noise SDs are read in pA. Type -5 for a current of -5 pA, not -5e-12.");
  EXPECT_EQ(Messages()[1].rfind("The noise SD of state 1 (open) is 5e-013 pA", 0), 0u) << Messages()[1];

  ui.ClearRecords();
  AnswerTexts({"C3", "-5e-12", "0.1", "1"});
  view.OnLButtonDblClk(400, 120, 0);
  EXPECT_EQ(model.NStates(), 2);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Creation of state failed: The current of state 2 (C3) is -5e-012 pA", 0), 0u)
      << Messages()[0];
  EXPECT_EQ(ui.UnscriptedCount(), 0);
}

TEST_F(EditorTest, DraggingMovesAState) {
  AddState(0.25, 0.5);
  Paint();
  view.OnMouseMove(100, 100, 0);  // no drag yet
  view.OnLButtonDown(210, 310, platform::MK_LBUTTON);
  EXPECT_TRUE(view.dragging);
  view.OnMouseMove(300, 200, platform::MK_LBUTTON);
  view.OnMouseMove(400, 150, platform::MK_LBUTTON);
  // The trail of boxes stays until the state is put down.
  const platform::RecordingCanvas trail = Paint();
  const auto boxes = trail.OpsOf(CanvasOp::Kind::Rectangle);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2]->rect, (platform::Rect{375, 125, 425, 175}));
  view.OnLButtonUp(400, 150, 0);
  ModelState s;
  model.GetState(0, s);
  EXPECT_DOUBLE_EQ(s.x, 0.5);
  EXPECT_DOUBLE_EQ(s.y, 0.75);
  EXPECT_EQ(Paint().Count(CanvasOp::Kind::Rectangle), 1);
}

TEST_F(EditorTest, TheStateMenuEditsAndRemoves) {
  AddState(0.25, 0.5);
  AddState(0.75, 0.5);
  Paint();
  ui.AnswerMenu(cmd::kRemoveState);
  ui.AnswerMessage(platform::IDYES);
  view.OnRButtonDown(600, 300, 0);
  ASSERT_EQ(ui.Menus().size(), 1u);
  EXPECT_EQ(ui.Menus()[0].resourceId, EditStates::kStateMenu);
  EXPECT_FALSE(ui.Menus()[0].items[1].enabled) << "DuplicateState";
  EXPECT_EQ(ui.Menus()[0].items[0].id, 65535);
  EXPECT_EQ(model.NStates(), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"remove state"});

  // The background menu's NewState puts the state where the menu opened.
  AnswerTexts({"B", "0", "0", "1"});
  ui.AnswerMenu(cmd::kNewState);
  view.OnRButtonDown(80, 60, 0);
  ASSERT_EQ(model.NStates(), 2);
  ModelState s;
  model.GetState(1, s);
  EXPECT_DOUBLE_EQ(s.x, 0.1);
  EXPECT_DOUBLE_EQ(s.y, 0.9);
}

}  // namespace
