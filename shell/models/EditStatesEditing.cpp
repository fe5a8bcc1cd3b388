// The state editor's mouse, its three popup menus and the commands on
// states and transitions.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "shell/models/EditStates.h"
#include "models/model/Model.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/Menu.h"
#include "platform/MessageBoxes.h"
#include "resources/CommandTable.h"

using platform::Point;
using platform::Rect;
namespace cmd = model_window_command;

namespace {

bool Confirmed(const std::string& question) { return AskYesNo(question, "Please confirm") == platform::IDYES; }

// A refusal followed by its reason, when one is known.
std::string WithReason(const std::string& refusal, const std::string& reason) {
  return reason.empty() ? refusal : refusal + ": " + reason;
}

std::string TransitionPrompt(int from, int to) {
  return "Function from state " + std::to_string(from) + " to " + std::to_string(to);
}

// The state's current and noise SD are read in pA, as the hidden-Markov
// idealisation and the simulations take them; a current typed in amperes
// (-5e-12) would be a level of almost nothing.
constexpr const char* kCurrentPrompt = "current (pA)";
constexpr const char* kSigmaPrompt = "sigma (pA)";

}  // namespace

EditStates::EditStates(Model& model, EditorControlFactory controls)
    : model_(model), factory_(std::move(controls)) {}

EditStates::~EditStates() = default;

// The size is taken before anything else so that ToPixel and the hit tests have a valid one before
// the first drawing.
void EditStates::OnCreate() {
  TakeClientSize();
  CreateControls();
}

void EditStates::OnSize(int width, int height) {
  (void)width;
  (void)height;
  // The new size is not taken from the arguments: LayoutControls asks for the client rectangle,
  // and width_ and height_ are renewed by the next OnDraw.
  LayoutControls();
  // A text window that is shown stays over the whole view.
  if (textWindow_ && textWindow_->IsVisible()) textWindow_->ShowFullSize();
}

void EditStates::Repaint() { Invalidate(true); }

// ---------------------------------------------------------------- commands

bool EditStates::Handles(int id) {
  // This list holds the same ids as the switch in OnCommand; a new command has to be entered in
  // both.
  static constexpr int kIds[] = {
      cmd::kEditArray,          cmd::kAddVariable,        cmd::kEditVariable,       cmd::kRemoveLastVariable,
      cmd::kRemoveVariable,     cmd::kInsertVariable,     cmd::kShowVariable,       cmd::kAddFunction,
      cmd::kRemoveLastFunction, cmd::kEditFunction,       cmd::kSpecialCurrentFunction,
      cmd::kEditInitialProbabilities,                     cmd::kDeleteTransition1,  cmd::kDeleteTransition2,
      cmd::kEditTransition1,    cmd::kEditTransition2,    cmd::kNewTransition1,     cmd::kNewTransition2,
      cmd::kToggleFastSlow,     cmd::kToggleActivation1,  cmd::kToggleActivation2,  cmd::kNewState,
      cmd::kEditModelText,      cmd::kEditState,          cmd::kRemoveState,
  };
  return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

// Commands ending in 1 act from selectedState to secondState, those ending in 2 the other way
// round. True means that the id belongs here, even if the user cancelled or the model refused.
bool EditStates::OnCommand(int id) {
  const int a = selectedState, b = secondState;
  switch (id) {
    case cmd::kEditArray: OnEditParameters(); return true;
    case cmd::kAddVariable: OnAddVariable(); return true;
    case cmd::kEditVariable: OnEditVariable(); return true;
    case cmd::kRemoveLastVariable: OnRemoveLastVariable(); return true;
    case cmd::kRemoveVariable: OnRemoveVariable(); return true;
    case cmd::kInsertVariable: OnInsertVariable(); return true;
    case cmd::kShowVariable: OnShowVariableValue(); return true;
    case cmd::kAddFunction: OnAddFunction(); return true;
    case cmd::kRemoveLastFunction: OnRemoveLastFunction(); return true;
    case cmd::kEditFunction: OnEditFunction(); return true;
    case cmd::kSpecialCurrentFunction: OnSpecialCurrentFunction(); return true;
    case cmd::kEditInitialProbabilities: OnEditInitialProbabilities(); return true;
    case cmd::kDeleteTransition1: DeleteTransition(a, b); return true;
    case cmd::kDeleteTransition2: DeleteTransition(b, a); return true;
    case cmd::kEditTransition1: EditTransition(a, b); return true;
    case cmd::kEditTransition2: EditTransition(b, a); return true;
    case cmd::kNewTransition1: NewTransition(a, b); return true;
    case cmd::kNewTransition2: NewTransition(b, a); return true;
    case cmd::kToggleFastSlow: ToggleFastSlow(); return true;
    case cmd::kToggleActivation1: ToggleActivation(a, b); return true;
    case cmd::kToggleActivation2: ToggleActivation(b, a); return true;
    case cmd::kNewState:
      // menuPoint is where the background was right-clicked, so the new state appears there and
      // not where the menu item was chosen.
      NewState(menuPoint.x, menuPoint.y);
      Repaint();
      return true;
    case cmd::kEditModelText: ShowTextWindow(); return true;
    case cmd::kEditState:
      // EditState can return after any of its prompts with earlier changes already made, so the
      // repaint is done here, whatever the outcome.
      EditState(selectedState);
      Repaint();
      return true;
    case cmd::kRemoveState: OnRemoveState(); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- mouse

void EditStates::ToRelative(int x, int y, double& rx, double& ry) const {
  // The reverse of ToPixel: in a view of 400 by 300, pixel (100, 75) gives (0.25, 0.75). The
  // result is not limited to 0..1, so a point outside the view gives a fraction outside it.
  const Rect c = GetClientRect();
  // A window without area has only its middle.
  if (c.right == c.left || c.bottom == c.top) {
    rx = ry = 0.5;
    return;
  }
  rx = static_cast<double>(x - c.left) / (c.right - c.left);
  ry = static_cast<double>(c.bottom - y) / (c.bottom - c.top);
}

// A drag begins only on a state box; the move and release handlers do nothing while dragging is
// false.
void EditStates::OnLButtonDown(int x, int y, int flags) {
  (void)flags;
  const int state = HitState(x, y);
  if (state < 0) return;
  dragging = true;
  draggedState = state;
}

// The model is not touched during the drag. Each move adds one box to the trail, and OnPaint draws
// the whole trail over the diagram, which is why the view is invalidated without erasing.
void EditStates::OnMouseMove(int x, int y, int flags) {
  (void)flags;
  if (!dragging) return;
  dragTrail_.push_back({x - kHalfBox, y - kHalfBox, x + kHalfBox, y + kHalfBox});
  Invalidate(false);
}

// The release point becomes the centre of the state, wherever in the box it was gripped. The trail
// is emptied before the repaint, so the boxes vanish even if the model refuses the position.
void EditStates::OnLButtonUp(int x, int y, int flags) {
  (void)flags;
  if (!dragging) return;
  dragging = false;
  dragTrail_.clear();
  double rx = 0.0, ry = 0.0;
  ToRelative(x, y, rx, ry);
  if (!model_.SetStatePosition(draggedState, rx, ry)) Sorry("failed changing position");
  Repaint();
}

// A state is edited and an empty place gets a new one. A double click between two states falls to
// neither, so it does not create a state on top of a transition.
void EditStates::OnLButtonDblClk(int x, int y, int flags) {
  (void)flags;
  const Hit hit = HitTest(x, y);
  if (hit.kind == Hit::Kind::State) {
    EditState(hit.first);
    Repaint();
  } else if (hit.kind == Hit::Kind::None) {
    NewState(x, y);
    Repaint();
  }
}

// The selection or the menu point has to be stored before the menu opens, because TrackMenu runs
// the chosen command before it returns and OnCommand reads these members.
void EditStates::OnRButtonDown(int x, int y, int flags) {
  (void)flags;
  const Hit hit = HitTest(x, y);
  if (hit.kind == Hit::Kind::State) {
    selectedState = hit.first;
    TrackMenu(resources::LoadPopupMenu(kStateMenu, [](int) { return true; }), x, y);
  } else if (hit.kind == Hit::Kind::Pair) {
    selectedState = hit.first;
    secondState = hit.second;
    ShowPairMenu(x, y);
  } else {
    menuPoint = {x, y};
    TrackMenu(resources::LoadPopupMenu(kBackgroundMenu, [](int) { return true; }), x, y);
  }
  Repaint();
}

// The menu wants screen coordinates, while the mouse handlers get client ones. A result of 0 means
// nothing was chosen.
void EditStates::TrackMenu(const platform::Menu& menu, int x, int y) {
  const Point screen = ClientToScreen({x, y});
  const int chosen = platform::Current().TrackPopupMenu(menu, screen.x, screen.y);
  if (chosen != 0) OnCommand(chosen);
}

// Only the existence of the two directions matters here; the text and flags fetched are not used.
// If 0 to 1 exists and 1 to 0 does not, the filter accepts delete, edit and activation for the
// first direction, a new transition for the second, and the fast/slow toggle.
void EditStates::ShowPairMenu(int x, int y) {
  std::string text;
  int fast = 0, active = 0;
  const bool one = model_.GetRate(selectedState, secondState, text, fast, active);
  const bool two = model_.GetRate(secondState, selectedState, text, fast, active);
  platform::Menu menu = resources::LoadPopupMenu(kPairMenu, [one, two](int id) {
    switch (id) {
      case cmd::kDeleteTransition1:
      case cmd::kEditTransition1:
      case cmd::kToggleActivation1: return one;
      case cmd::kDeleteTransition2:
      case cmd::kEditTransition2:
      case cmd::kToggleActivation2: return two;
      case cmd::kNewTransition1: return !one;
      case cmd::kNewTransition2: return !two;
      case cmd::kToggleFastSlow: return one || two;
      default: return false;
    }
  });
  TrackMenu(menu, x, y);
}

// ---------------------------------------------------------------- hit tests

EditStates::Hit EditStates::HitTest(int x, int y) const {
  Hit hit;
  // States are tested first because the band of a pair runs from centre to centre and so covers
  // parts of both boxes.
  if (const int state = HitState(x, y); state >= 0) {
    hit.kind = Hit::Kind::State;
    hit.first = state;
  } else if (HitPair(x, y, hit.first, hit.second)) {
    hit.kind = Hit::Kind::Pair;
  }
  return hit;
}

// The box edges count as inside. Where boxes overlap, the lowest index is returned; -1 means no
// state.
int EditStates::HitState(int x, int y) const {
  ModelState state;
  for (int i = 0; i < model_.NStates(); ++i) {
    if (!model_.GetState(i, state)) continue;
    const Point c = ToPixel(state.x, state.y);
    if (std::abs(x - c.x) <= kHalfBox && std::abs(y - c.y) <= kHalfBox) return i;
  }
  return -1;
}

// Looks at every pair of states, joined or not, so that the menu can offer a first transition
// between them. On a hit n is smaller than m; without one both are left as they were.
bool EditStates::HitPair(int x, int y, int& n, int& m) const {
  struct Pair {
    int n, m;
    double distance;
  };
  std::vector<ModelState> states(static_cast<std::size_t>(std::min(model_.NStates(), Model::kMaxStates)));
  for (std::size_t i = 0; i < states.size(); ++i) model_.GetState(static_cast<int>(i), states[i]);
  std::vector<Pair> pairs;
  for (std::size_t a = 0; a < states.size(); ++a)
    for (std::size_t b = a + 1; b < states.size(); ++b) {
      const double dx = states[a].x - states[b].x, dy = states[a].y - states[b].y;
      // Squared distances sort in the same order as distances, so no root is needed.
      pairs.push_back({static_cast<int>(a), static_cast<int>(b), dx * dx + dy * dy});
    }
  // Closer pairs are tried first, so where bands overlap the short connection wins over a long one
  // passing the same spot. The stable sort keeps pairs at equal distance in index order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& p, const Pair& q) { return p.distance < q.distance; });
  const Point point{x, y};
  for (const Pair& pair : pairs) {
    const ModelState& sa = states[static_cast<std::size_t>(pair.n)];
    const ModelState& sb = states[static_cast<std::size_t>(pair.m)];
    const Point A = ToPixel(sa.x, sa.y), B = ToPixel(sb.x, sb.y);
    const double dx = A.x - B.x, dy = A.y - B.y;
    // Across the line through the two centres, 25 pixels to either side.
    double nx = 0.0, ny = 1.0;
    // A nearly horizontal line would make the quotient huge or divide by zero, so it keeps the
    // vertical offset (0, 1).
    if (std::fabs(dy) >= 0.1) {
      nx = 1.0;
      ny = -dx / dy;
    }
    const double norm = std::sqrt(nx * nx + ny * ny);
    const double tx = 25.0 * nx / norm, ty = 25.0 * ny / norm;
    auto corner = [](Point c, double ox, double oy) {
      return Point{static_cast<int>(c.x + ox), static_cast<int>(c.y + oy)};
    };
    // The corners go round the band in order, and the two triangles share the diagonal from p0 to
    // p2. For centres (100, 100) and (200, 100) they are (100, 125), (100, 75), (200, 75) and
    // (200, 125). Two states on the same pixel give triangles without area and so no hit.
    const Point p0 = corner(A, tx, ty), p1 = corner(A, -tx, -ty);
    const Point p2 = corner(B, -tx, -ty), p3 = corner(B, tx, ty);
    if (PointInTriangle(point, p0, p1, p2) || PointInTriangle(point, p2, p3, p0)) {
      n = pair.n;
      m = pair.m;
      return true;
    }
  }
  return false;
}

// Finds the weights that express p as a mix of the three corners; p is inside, edges included, if
// each lies in 0..1. For corners (0, 0), (10, 0), (0, 10) and p = (2, 3), d is 100 and the weights
// are 0.5, 0.2 and 0.3. A zero d means the corners lie on one line.
bool EditStates::PointInTriangle(Point p, Point q1, Point q2, Point q3) {
  const double d = static_cast<double>(q1.x - q3.x) * (q2.y - q3.y) - static_cast<double>(q2.x - q3.x) * (q1.y - q3.y);
  if (d == 0.0) return false;
  const double l1 = (static_cast<double>(q2.y - q3.y) * (p.x - q3.x) - static_cast<double>(q2.x - q3.x) * (p.y - q3.y)) / d;
  const double l2 = (static_cast<double>(q1.x - q3.x) * (p.y - q3.y) - static_cast<double>(q1.y - q3.y) * (p.x - q3.x)) / d;
  const double l3 = 1.0 - l1 - l2;
  auto within = [](double l) { return l >= 0.0 && l <= 1.0; };
  return within(l1) && within(l2) && within(l3);
}

// ---------------------------------------------------------------- states

void EditStates::EditState(int index) {
  // This copy keeps the old expressions for the whole dialogue. Each answer goes into the model at
  // once, so Cancel skips the remaining prompts but does not undo earlier ones. A refused value is
  // reported and the next prompt still follows.
  ModelState state;
  if (!model_.GetState(index, state)) {
    Sorry("could not get state");
    return;
  }
  InputQuery query;
  std::string text = state.label;
  if (query.AskString(text, "label") != platform::IDOK) return;
  if (!model_.ChangeLabel(index, text)) Sorry(WithReason("failed changing label", StateLabelFault(text)));
  text = state.current.Text();
  if (query.AskString(text, kCurrentPrompt) != platform::IDOK) return;
  if (!model_.Changecurrent(index, text)) Sorry("failed changing current");
  else if (const std::string fault = model_.StateLevelFault(index); !fault.empty()) {
    // The level is checked on the state in the model, so the new text must go in first; on a fault
    // the old text from the copy is put back.
    model_.Changecurrent(index, state.current.Text());
    Sorry(fault);
  }
  text = state.sigma.Text();
  if (query.AskString(text, kSigmaPrompt) != platform::IDOK) return;
  if (!model_.ChangeSigma(index, text)) Sorry("failed changing sigma");
  else if (const std::string fault = model_.StateLevelFault(index); !fault.empty()) {
    // Only sigma is put back; a current accepted in the step before stays.
    model_.ChangeSigma(index, state.sigma.Text());
    Sorry(fault);
  }
  text = state.initialProbability.Text();
  if (query.AskString(text, "Initial popen function") != platform::IDOK) return;
  if (!model_.ChangeInitProb(index, text)) Sorry("failed changing Initial popen function");
}

// The position is fixed from the click before the first prompt. Nothing reaches the model until
// all four answers are given, so Cancel at any prompt leaves it unchanged.
void EditStates::NewState(int x, int y) {
  ModelState state;
  ToRelative(x, y, state.x, state.y);
  InputQuery query;
  // A label that the model text cannot carry is asked for again at once,
  // before the expressions are typed.
  for (;;) {
    if (query.AskString(state.label, "label") != platform::IDOK) return;
    const std::string fault = StateLabelFault(state.label);
    if (fault.empty()) break;
    Sorry(WithReason("Creation of state failed", fault));
  }
  std::string text = "0";
  if (query.AskString(text, kCurrentPrompt) != platform::IDOK) return;
  // The text is stored without being parsed at this point; a bad expression shows up only when
  // AddState returns -1.
  state.current.SetTextUnparsed(text);
  text = "0";
  if (query.AskString(text, kSigmaPrompt) != platform::IDOK) return;
  state.sigma.SetTextUnparsed(text);
  text = "1";
  if (query.AskString(text, "Initial probability function") != platform::IDOK) return;
  state.initialProbability.SetTextUnparsed(text);
  const int added = model_.AddState(state);
  if (added == -1) Sorry("Creation of state failed; probably bad function string");
  else if (const std::string fault = model_.StateLevelFault(added); !fault.empty()) {
    // StateLevelFault takes the index of a state in the model, so the state has to be added before
    // it can be checked, and is taken out again on a fault.
    model_.RemoveState(added);
    Sorry(WithReason("Creation of state failed", fault));
  }
  Repaint();
}

void EditStates::OnRemoveState() {
  // Answering No skips the removal and the message alike; the message appears only when the model
  // refuses.
  if (Confirmed("remove state") && !model_.RemoveState(selectedState)) Sorry("Removal failed");
  Repaint();
}

// ---------------------------------------------------------------- transitions

void EditStates::EditTransition(int from, int to) {
  std::string text;
  // Both flags are read with the text and handed back unchanged, so editing the expression keeps
  // the transition's speed and activation.
  int fast = 0, active = 1;
  if (!model_.GetRate(from, to, text, fast, active)) return;
  InputQuery query;
  if (query.AskString(text, TransitionPrompt(from, to)) != platform::IDOK) return;
  if (!model_.SetRate(from, to, text, fast, active)) Sorry("Failed");
  Repaint();
}

void EditStates::NewTransition(int from, int to) {
  // The new direction takes its flags from the opposite one if that exists. This matters for the
  // fast flag, which SetRate gives to both directions: a fixed 0 would turn an existing fast pair
  // slow.
  std::string reverse;
  int fast = 0, active = 1;
  if (!model_.GetRate(to, from, reverse, fast, active)) {
    // Without an opposite transition the new one is slow and active, whatever the failed call left
    // in the variables.
    fast = 0;
    active = 1;
  }
  std::string text;
  InputQuery query;
  if (query.AskString(text, TransitionPrompt(from, to)) != platform::IDOK) return;
  if (!model_.SetRate(from, to, text, fast, active)) Sorry("Failed");
  Repaint();
}

void EditStates::DeleteTransition(int from, int to) {
  if (Confirmed("delete transition from state " + std::to_string(from) + " to " + std::to_string(to)))
    model_.RemoveRate(from, to);
  Repaint();
}

// Zero becomes 1 and any other value 0, while the expression and the fast flag are passed back as
// read. DrawArrow shows an inactive transition in blue.
void EditStates::ToggleActivation(int from, int to) {
  std::string text;
  int fast = 0, active = 1;
  if (!model_.GetRate(from, to, text, fast, active)) return;
  if (!model_.SetRate(from, to, text, fast, active == 0 ? 1 : 0)) Sorry("Failed");
  Repaint();
}

// The flag belongs to the pair (SetRate gives it to both directions): the
// command sets again whichever transition of the pair exists.
void EditStates::ToggleFastSlow() {
  std::string text;
  int fast = 0, active = 1;
  int from = selectedState, to = secondState;
  // If only 3 to 1 exists and the selection is 1 and 3, the first read fails, the swap turns the
  // pair round and the second read fills the text and flags. If neither direction exists, nothing
  // is set.
  if (!model_.GetRate(from, to, text, fast, active)) std::swap(from, to);
  if (model_.GetRate(from, to, text, fast, active)) model_.SetRate(from, to, text, fast == 0 ? 1 : 0, active);
  Repaint();
}
