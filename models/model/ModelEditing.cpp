// The operations through which the state editor and the text reader change
// the model. Each checks its arguments and parses what it stores (text and
// tree always replaced together); refusals leave the model unchanged.
#include <algorithm>
#include <cctype>

#include "core/expression/ExprRenumber.h"
#include "models/model/Model.h"
#include "platform/MessageBoxes.h"

namespace {

// NaN fails both comparisons, so a NaN coordinate is refused just as 1.5 is; 0 and 1 themselves
// pass.
bool InUnitRange(double v) { return v >= 0.0 && v <= 1.0; }

// Replaces f by text when it parses; false (f unchanged) otherwise.
bool Reparse(ParsedFunction& f, const std::string& text) {
  // A separate object takes the parse, so f keeps its old text and tree until the new text is
  // known to parse.
  ParsedFunction parsed(text);
  if (!parsed.HasTree()) return false;
  f = std::move(parsed);
  return true;
}

// Entry index of the first count entries of list, replaced when the text parses.
bool ReparseEntry(std::vector<ParsedFunction>& list, int count, int index, const std::string& text) {
  // count is the number of entries in use, and list may hold spare slots beyond it. The range test
  // has to come first because the index is used unchecked after it.
  return index >= 0 && index < count && Reparse(list[static_cast<std::size_t>(index)], text);
}

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // accented characters can have as plain char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// True for text that asks for the computed gating current instead of an expression: empty text, or
// AUTO in any letter case ahead of a comment, which starts at an apostrophe. In "Auto ' note" the
// word is at 0 and the comment at 5, so it counts; in "w[0] ' auto" they are at 7 and 5, so it
// does not. The word is matched as a substring.
bool IsAutoCurrentText(const std::string& text) {
  if (text.empty()) return true;
  const std::string upper = Upper(text);
  const std::size_t word = upper.find("AUTO");
  if (word == std::string::npos) return false;
  const std::size_t comment = upper.find('\'');
  if (comment != std::string::npos) return word < comment;
  return word < upper.size() - 1;
}

// ---------------------------------------------------------------- states

int Model::AddState(const ModelState& s) {
  // Returns the new index, or -1 for every refusal; all refusals come before states_ is touched.
  if (nStates_ >= kMaxStates || !InUnitRange(s.x) || !InUnitRange(s.y)) return -1;
  if (!StateLabelFault(s.label).empty()) return -1;
  for (const ParsedFunction* f : {&s.current, &s.sigma, &s.initialProbability})
    if (!StateLineCarries(f->Text())) return -1;
  // The trees are built in a local copy, since s is const and a text that fails to parse must not
  // reach states_.
  ModelState state = s;
  if (!state.ParseTrees()) return -1;
  const int k = nStates_;
  state.index = k;
  states_[static_cast<std::size_t>(k)] = std::move(state);
  // Empties the cells of the new index while it still lies beyond the count, so that the state
  // starts without transitions.
  DeleteRowAndColumn(k);
  ++nStates_;
  CheckModel();
  return k;
}

// Refuses while a function or the gating text still uses p[k]. Variable, state and rate
// expressions are evaluated without occupancies, so their texts are not searched. Both searches
// finish before the first change; from there on nothing returns false.
bool Model::RemoveState(int k) {
  if (!IsState(k)) return false;
  const std::string reference = ". The expression p[" + std::to_string(k) + "] refers to this state.";
  for (int j = 0; j < nFunctions_; ++j)
    if (!CheckStateUnused(functions_[static_cast<std::size_t>(j)].Text(), k)) {
      AlertBox("State used in function string " + std::to_string(j) + reference);
      return false;
    }
  if (!CheckStateUnused(gating_.Text(), k)) {
    AlertBox("State used in special function string" + reference);
    return false;
  }
  // Row and column k have to be empty before the move below, which closes the gap by writing over
  // them.
  DeleteRowAndColumn(k);
  for (int i = 0; i < nStates_; ++i)
    for (int j = 0; j < nStates_; ++j) {
      // Cells with both indices up to k keep their place. The others move in ascending order, so
      // each target was emptied or moved out earlier. With k = 1, cell (3,0) goes to (2,0) and
      // (3,2) to (2,1).
      if (i <= k && j <= k) continue;
      const int ni = i > k ? i - 1 : i;
      const int nj = j > k ? j - 1 : j;
      rates_[Cell(ni, nj)] = std::move(rates_[Cell(i, j)]);
    }
  for (int i = k; i + 1 < nStates_; ++i) {
    states_[static_cast<std::size_t>(i)] = std::move(states_[static_cast<std::size_t>(i) + 1]);
    // index must equal the position in states_, so it is rewritten after each move.
    states_[static_cast<std::size_t>(i)].index = i;
  }
  // The last slot was moved from and now lies past the end; a fresh state replaces what is left in
  // it.
  states_[static_cast<std::size_t>(nStates_) - 1] = ModelState();
  for (int j = 0; j < nFunctions_; ++j) {
    // The stored texts name states by number, so they have to follow the shift: with k = 1, p[3]
    // becomes p[2] and p[0] stays. SetText then rebuilds the tree to match.
    std::string text = functions_[static_cast<std::size_t>(j)].Text();
    RenumberStatesForRemoval(text, k);
    functions_[static_cast<std::size_t>(j)].SetText(text);
  }
  std::string gatingText = gating_.Text();
  RenumberStatesForRemoval(gatingText, k);
  // An AUTO text is not an expression, so it is stored without parsing.
  if (IsAutoCurrentText(gatingText)) {
    gating_.SetTextUnparsed(gatingText);
    autoGatingCurrent = 1;
  } else {
    gating_.SetText(gatingText);
  }
  --nStates_;
  CheckModel();
  return true;
}

// Places the copy at k + 1 and moves the states above k up by one. The copy gets the expressions
// of state k but none of its transitions.
bool Model::DuplicateState(int k) {
  if (!IsState(k) || nStates_ >= kMaxStates) return false;
  ModelState copy;
  copy.CopyWithTrees(states_[static_cast<std::size_t>(k)]);
  // Runs from the top down so that each state leaves its slot before another is written there.
  // With k = 1 and 4 states, 3 goes to 4 and 2 to 3, which frees slot 2 for the copy.
  for (int i = nStates_; i > k + 1; --i) {
    states_[static_cast<std::size_t>(i)] = std::move(states_[static_cast<std::size_t>(i) - 1]);
    states_[static_cast<std::size_t>(i)].index = i;
  }
  copy.index = k + 1;
  states_[static_cast<std::size_t>(k) + 1] = std::move(copy);
  // Rows and columns above k move up by one; row and column k+1 stay empty.
  for (int i = nStates_ - 1; i >= 0; --i)
    for (int j = nStates_ - 1; j >= 0; --j) {
      // The loops descend for the same reason as above: a target never holds a cell that has yet
      // to move. With k = 1, cell (3,2) goes to (4,3).
      if (i <= k && j <= k) continue;
      const int ni = i > k ? i + 1 : i;
      const int nj = j > k ? j + 1 : j;
      rates_[Cell(ni, nj)] = std::move(rates_[Cell(i, j)]);
    }
  ++nStates_;
  CheckModel();
  return true;
}

// A state's expressions share its line of the model text with the label;
// a ";" there (possible only in a comment) would end the field early.
bool Model::Changecurrent(int index, const std::string& text) {
  // The tests run left to right, so states_ is indexed only after IsState has passed. The
  // evaluated currentValue is not refreshed here; it changes with the next SetVoltage.
  return IsState(index) && StateLineCarries(text) && Reparse(states_[static_cast<std::size_t>(index)].current, text);
}

bool Model::ChangeSigma(int index, const std::string& text) {
  return IsState(index) && StateLineCarries(text) && Reparse(states_[static_cast<std::size_t>(index)].sigma, text);
}

bool Model::ChangeInitProb(int index, const std::string& text) {
  return IsState(index) && StateLineCarries(text) &&
         Reparse(states_[static_cast<std::size_t>(index)].initialProbability, text);
}

bool Model::ChangeLabel(int index, const std::string& text) {
  // StateLabelFault gives an empty string for an acceptable label.
  if (!IsState(index) || !StateLabelFault(text).empty()) return false;
  states_[static_cast<std::size_t>(index)].label = text;
  return true;
}

// ---------------------------------------------------------------- transitions

bool Model::SetRate(int from, int to, const std::string& text, int fastEquilibrium, int active) {
  // The text is parsed before the cell is looked up, so a bad expression neither creates a
  // transition nor alters an existing one. The diagonal is refused because a state has no
  // transition to itself.
  if (!IsState(from) || !IsState(to) || from == to) return false;
  ParsedFunction rate(text);
  if (!rate.HasTree()) return false;
  std::unique_ptr<ModelRate>& cell = rates_[Cell(from, to)];
  if (!cell) cell = std::make_unique<ModelRate>();
  cell->rate = std::move(rate);
  cell->active = active;
  // Setting 0 to 1 with flag 1 and then 1 to 0 with flag 0 leaves both directions at 0.
  cell->fastEquilibrium = fastEquilibrium;
  // The flag belongs to the pair: the last setting of either direction holds.
  if (ModelRate* back = Rate(to, from)) back->fastEquilibrium = fastEquilibrium;
  CheckModel();
  return true;
}

// Removes one direction only; a transition from to back to from stays.
bool Model::RemoveRate(int from, int to) {
  if (!IsState(from) || !IsState(to) || from == to || !Rate(from, to)) return false;
  rates_[Cell(from, to)].reset();
  CheckModel();
  return true;
}

// ---------------------------------------------------------------- variables

bool Model::AddVariable(const std::string& text) {
  if (nVariables_ >= kMaxVariables) return false;
  ParsedFunction v(text);
  if (!v.HasTree()) {
    AlertBox("Error parsing the function string. (Model::Changecurrent)");
    return false;
  }
  // The new variable takes the next free number, so no existing w[i] reference has to change.
  variables_[static_cast<std::size_t>(nVariables_++)] = std::move(v);
  CheckModel();
  return true;
}

bool Model::InsertVariable(const std::string& text, int k) {
  if (k < 0 || k > nVariables_ || nVariables_ >= kMaxVariables) return false;
  if (k == nVariables_) return AddVariable(text);
  ParsedFunction v(text);
  if (!v.HasTree()) return false;
  // Renumbering precedes the move: afterwards the list from k on would include the new variable
  // and alter its text too. With k = 1, w[1] becomes w[2] while w[0] stays.
  ShiftVariablesUp(k);
  for (int i = nVariables_; i > k; --i)
    variables_[static_cast<std::size_t>(i)] = std::move(variables_[static_cast<std::size_t>(i) - 1]);
  variables_[static_cast<std::size_t>(k)] = std::move(v);
  ++nVariables_;
  return true;
}

bool Model::ChangeVariable(int index, const std::string& text) {
  if (!ReparseEntry(variables_, nVariables_, index, text)) return false;
  CheckModel();
  return true;
}

bool Model::RemoveLastVariable() {
  if (nVariables_ == 0) return false;
  variables_[static_cast<std::size_t>(--nVariables_)].Clear();
  CheckModel();
  return true;
}

bool Model::RemoveVariable(int k) {
  if (k < 0 || k >= nVariables_) return false;
  if (k == nVariables_ - 1) return RemoveLastVariable();
  // This step can refuse, so it runs before any variable is moved; on refusal the model is as it
  // was.
  if (!ShiftVariablesDown(k)) return false;
  for (int i = k; i + 1 < nVariables_; ++i)
    variables_[static_cast<std::size_t>(i)] = std::move(variables_[static_cast<std::size_t>(i) + 1]);
  variables_[static_cast<std::size_t>(--nVariables_)].Clear();
  return true;
}

// Every expression whose w[i] references follow the numbering of the
// variables from k on: variables k and above, the three expressions of each
// state, each transition, each function, and the gating-current expression.
std::vector<ParsedFunction*> Model::VariableReferencingExpressions(int k) {
  // The pointers lead into the model's own storage, so the list is to be used at once, before
  // variables, states or transitions are moved or removed.
  std::vector<ParsedFunction*> list;
  for (int i = k; i < nVariables_; ++i) list.push_back(&variables_[static_cast<std::size_t>(i)]);
  for (int i = 0; i < nStates_; ++i) {
    ModelState& s = states_[static_cast<std::size_t>(i)];
    list.push_back(&s.current);
    list.push_back(&s.sigma);
    list.push_back(&s.initialProbability);
  }
  for (auto& r : rates_)
    if (r) list.push_back(&r->rate);
  for (int i = 0; i < nFunctions_; ++i) list.push_back(&functions_[static_cast<std::size_t>(i)]);
  // An AUTO text must stay out, since the callers pass changed texts to SetText, which would try
  // to parse it.
  if (!IsAutoCurrentText(gating_.Text())) list.push_back(&gating_);
  return list;
}

void Model::ShiftVariablesUp(int k) {
  for (ParsedFunction* f : VariableReferencingExpressions(k)) {
    std::string text = f->Text();
    RenumberVariablesForInsertion(text, k);
    if (text != f->Text()) f->SetText(text);
  }
}

// Tries the renumbering on a copy and parses the result. A text that does not parse to begin with
// therefore blocks the removal as well.
bool Model::TextAllowsVariableRemoval(const std::string& text, int k) const {
  std::string copy = text;
  if (!RenumberVariablesForRemoval(copy, k)) return false;
  return ParsedFunction(copy).HasTree();
}

// Works in two passes, testing every text before changing the first, so that a refusal late in the
// list cannot leave half the expressions renumbered.
bool Model::ShiftVariablesDown(int k) {
  const std::vector<ParsedFunction*> list = VariableReferencingExpressions(k);
  for (const ParsedFunction* f : list)
    if (!TextAllowsVariableRemoval(f->Text(), k)) return false;
  for (ParsedFunction* f : list) {
    std::string text = f->Text();
    RenumberVariablesForRemoval(text, k);
    if (text != f->Text()) f->SetText(text);
  }
  return true;
}

// ---------------------------------------------------------------- functions

bool Model::AddFunction(const std::string& text) {
  if (nFunctions_ >= kMaxFunctions) return false;
  ParsedFunction f(text);
  if (!f.HasTree()) return false;
  functions_[static_cast<std::size_t>(nFunctions_++)] = std::move(f);
  CheckModel();
  return true;
}

bool Model::ChangeFunction(int index, const std::string& text) {
  if (!ReparseEntry(functions_, nFunctions_, index, text)) return false;
  CheckModel();
  return true;
}

bool Model::RemoveLastFunction() {
  if (nFunctions_ == 0) return false;
  functions_[static_cast<std::size_t>(--nFunctions_)].Clear();
  return true;
}

// ---------------------------------------------------------------- gating current

bool Model::SetGatingCurrentFunction(const std::string& text) {
  // Tested before any parsing, because AUTO is a keyword here. For an expression the switch is
  // cleared only once Reparse has succeeded, so text and switch change together.
  if (IsAutoCurrentText(text)) {
    gating_.SetTextUnparsed(text);
    autoGatingCurrent = 1;
  } else {
    if (!Reparse(gating_, text)) return false;
    autoGatingCurrent = 0;
  }
  CheckModel();
  return true;
}

void Model::ClearGatingCurrentFunction() {
  // autoGatingCurrent keeps its value here, whereas storing an empty text through
  // SetGatingCurrentFunction sets it to 1.
  gating_.Clear();
  CheckModel();
}

void Model::ParseGatingCurrentFunction() {
  const std::string text = gating_.Text();
  gating_.SetTextUnparsed(text);
  if (IsAutoCurrentText(text)) {
    autoGatingCurrent = 1;
    return;
  }
  // When the text does not parse, the switch keeps the value it had before the call.
  if (gating_.SetText(text)) autoGatingCurrent = 0;
}
