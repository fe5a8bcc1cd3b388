/*
 * Holds the data of the kinetic model, hands out copies of it and derives from it whether the
 * model can be solved. The counts nStates_, nVariables_ and nFunctions_ say how much of the
 * full-size tables is in use. CheckModel is the hub: it validates the expressions, tests that
 * active rates link every state to state 0, then sorts the states into fast-equilibrium groups.
 * IsReady reads the flags it left, and the texts for the user retrace the same tests to name a
 * cause. Free parameters pass between A and a caller's array in index order.
 */
#include "models/model/Model.h"

#include <algorithm>
#include <cmath>

#include "core/util/NumberText.h"
#include "platform/MessageBoxes.h"

// The tables get their full size once, so adding a state or variable needs a higher count, not a
// reallocation, and Cell's fixed stride of kMaxStates holds for every model size.
Model::Model()
    : groups_(kMaxStates),
      charge_(kMaxStates, kMaxStates),
      fraction_(kMaxStates, kMaxStates),
      rates_(static_cast<std::size_t>(kMaxStates) * kMaxStates),
      states_(kMaxStates),
      variables_(kMaxVariables),
      functions_(kMaxFunctions) {
  initialProbabilityValues.fill(0.01);
}

Model::~Model() = default;
// A move takes the source's tables but leaves its counts standing, so a moved-from model must be
// assigned to before it is used again.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;

Model::Model(const Model& other) { CopyFrom(other); }

Model& Model::operator=(const Model& other) {
  // Copying onto itself would lose the transitions, because CopyFrom clears rates_ before it reads
  // the other model's.
  if (this != &other) CopyFrom(other);
  return *this;
}

// Written out member by member because the rates sit behind unique_ptr and the states need their
// trees copied too. A member added to the class must be added here as well, or copies silently
// miss it.
void Model::CopyFrom(const Model& o) {
  rateVoltageScale = o.rateVoltageScale;
  stateVoltageScale = o.stateVoltageScale;
  currentScale = o.currentScale;
  A = o.A;
  fitFlags = o.fitFlags;
  alternativeFlags = o.alternativeFlags;
  errorText = o.errorText;
  useGatingCurrent = o.useGatingCurrent;
  useChannelCurrent = o.useChannelCurrent;
  autoGatingCurrent = o.autoGatingCurrent;
  initialProbabilityValues = o.initialProbabilityValues;
  initialProbabilityFlags = o.initialProbabilityFlags;
  reservedDoubles = o.reservedDoubles;
  reservedRecords = o.reservedRecords;
  reservedInt = o.reservedInt;
  simulationSeed = o.simulationSeed;

  markov_ = o.markov_;
  complexEigenvalues_ = o.complexEigenvalues_;
  W_ = o.W_;
  voltage_ = o.voltage_;
  nStates_ = o.nStates_;
  nVariables_ = o.nVariables_;
  nFunctions_ = o.nFunctions_;
  nGroups_ = o.nGroups_;
  quiet_ = o.quiet_;
  groups_ = o.groups_;
  evaluated_ = o.evaluated_;
  occupanciesLoaded_ = o.occupanciesLoaded_;
  gating_ = o.gating_;
  charge_ = o.charge_;
  fraction_ = o.fraction_;
  // Clearing first leaves every cell null, so a transition the source lacks cannot survive from
  // the old content.
  rates_.clear();
  rates_.resize(o.rates_.size());
  for (std::size_t c = 0; c < o.rates_.size(); ++c)
    if (o.rates_[c]) rates_[c] = std::make_unique<ModelRate>(*o.rates_[c]);
  states_.resize(o.states_.size());
  // Plain assignment of a ModelState, as in GetState, leaves the trees behind; the copy could then
  // not be evaluated.
  for (std::size_t i = 0; i < o.states_.size(); ++i) states_[i].CopyWithTrees(o.states_[i]);
  variables_ = o.variables_;
  functions_ = o.functions_;
  expressionsValid_ = o.expressionsValid_;
  connected_ = o.connected_;
  stateRates_ = o.stateRates_;
}

// ---------------------------------------------------------------- accessors

bool Model::GetState(int index, ModelState& out) const {
  if (!IsState(index)) return false;
  out = states_[static_cast<std::size_t>(index)];
  return true;
}

bool Model::GetRate(int from, int to, std::string& text, int& fastEquilibrium, int& active) const {
  if (!IsState(from) || !IsState(to) || from == to) return false;
  const ModelRate* r = Rate(from, to);
  if (!r) return false;
  text = r->rate.Text();
  fastEquilibrium = r->fastEquilibrium;
  active = r->active;
  return true;
}

bool Model::GetVariable(int index, std::string& text) const {
  if (index < 0 || index >= nVariables_) return false;
  text = variables_[static_cast<std::size_t>(index)].Text();
  return true;
}

bool Model::GetFunction(int index, std::string& text) const {
  if (index < 0 || index >= nFunctions_) return false;
  text = functions_[static_cast<std::size_t>(index)].Text();
  return true;
}

bool Model::GetGatingCurrentFunction(std::string& text) const {
  text = gating_.Text();
  return true;
}

// W_ keeps old numbers after an edit; evaluated_, which CheckModel resets, is what stops them from
// being handed out as current.
bool Model::GetVariableValue(int index, double& value) const {
  if (index < 0 || index >= nVariables_ || !evaluated_) return false;
  value = W_[static_cast<std::size_t>(index)];
  return true;
}

// The state count is tested on its own because CheckModel leaves connected_ at 1 for a model with
// fewer than two states.
bool Model::IsReady() const { return nStates_ > 1 && expressionsValid_ && connected_; }

std::string Model::NotReadyReason() const {
  if (IsReady()) return {};
  if (nStates_ < 2)
    return "it has " + std::to_string(nStates_) + (nStates_ == 1 ? " state" : " states") +
           "; it needs at least 2, joined by rates (draw them, or parse a model text)";
  if (!expressionsValid_) return InvalidExpressionText();
  std::string loose;
  // State 0 is the start of the reachability test, so only the others are listed. With rates 0-1
  // and 2-3 alone no state is loose, yet 2 and 3 cannot be reached, and the last, general text
  // applies.
  for (int j = 1; j < nStates_; ++j) {
    bool joined = false;
    for (int i = 0; i < nStates_ && !joined; ++i) joined = i != j && AreConnected(i, j);
    if (!joined) loose += (loose.empty() ? "" : ", ") + std::to_string(j);
  }
  if (!loose.empty()) return "no active rate joins state " + loose + " to another state";
  return "not every state can be reached from state 0 through active rates";
}

std::string InitialProbabilityRefusal(const double* values, int states) {
  if (states < 1) return {};
  double sum = 0.0;
  std::string terms;
  for (int i = 0; i < states; ++i) {
    sum += values[i];
    terms += (i == 0 ? "" : " + ") + ShortNumberText(values[i], 10);
  }
  // The tolerance is absolute: 0.5 and 0.4 sum to 0.9, miss by 0.1 and are refused. A NaN sum
  // fails the comparison and is refused too.
  if (std::fabs(sum - 1.0) <= 1e-9) return {};
  const std::string which = states == 1 ? "state 0" : "states 0 to " + std::to_string(states - 1);
  return "The initial probabilities of " + which + " must sum to 1; they sum to " + ShortNumberText(sum, 10) + " (" +
         terms + ").";
}

std::string LevelUnitFault(int index, const std::string& label, const std::string& quantity, double value) {
  // Exactly 0 is a legitimate level and passes, as does 1e-6 itself; -5e-12 does not. A NaN also
  // passes, since its comparison is false.
  if (value == 0.0 || !(std::fabs(value) < kSmallestLevel)) return {};
  // A label equal to the index is not repeated: state 2 labelled "2" reads "2", labelled "open" it
  // reads "2 (open)".
  const std::string named = label == std::to_string(index) ? label : std::to_string(index) + " (" + label + ")";
  return "The " + quantity + " of state " + named + " is " + ShortNumberText(value, 6) + " pA (" +
         ShortNumberText(value * 1e-12, 6) +
         " A), far below anything a recording resolves: currents and noise SDs are read in pA. Type -5 for a "
         "current of -5 pA, not -5e-12.";
}

std::string Model::StateLevelFault(int index) {
  if (!IsState(index)) return {};
  // The variables come first because the current and noise SD may read w[i], which must match the
  // voltage and the present A. No occupancies or rates are supplied to these expressions.
  EvaluateVariables(voltage_);
  const ModelState& s = states_[static_cast<std::size_t>(index)];
  const double x = voltage_ / stateVoltageScale;
  const ExprTables t = Tables(nullptr, nullptr);
  std::string fault = LevelUnitFault(index, s.label, "current", s.current.Evaluate(x, t));
  if (fault.empty()) fault = LevelUnitFault(index, s.label, "noise SD", s.sigma.Evaluate(x, t));
  return fault;
}

std::string NotReadyText(const Model* model) {
  return "Model is not ready: " + (model ? model->NotReadyReason() : std::string("there is no model")) + ".";
}

// Repeats the tests of CheckExpressions in the same order, but in words and without a box, so the
// two must be changed together. Reaching the last line means that no test fails now and the flag
// is merely out of date.
std::string Model::InvalidExpressionText() const {
  const std::string undefined = " uses a variable that is not defined (or not defined before it)";
  int defined[kMaxVariables] = {};
  for (int i = 0; i < nVariables_; ++i) {
    const ParsedFunction& v = variables_[static_cast<std::size_t>(i)];
    if (!v.HasTree()) continue;
    if (!v.Tree()->CheckValid(defined, kMaxVariables)) return "variable w[" + std::to_string(i) + "]" + undefined;
    defined[i] = 1;
  }
  for (int i = 0; i < nStates_; ++i) {
    const ParsedFunction& c = states_[static_cast<std::size_t>(i)].current;
    if (!c.HasTree()) return "the current of state " + std::to_string(i) + " is missing";
    if (!c.Tree()->CheckValid(defined, kMaxVariables)) return "the current of state " + std::to_string(i) + undefined;
  }
  for (int i = 0; i < nStates_; ++i)
    for (int j = 0; j < nStates_; ++j)
      if (const ModelRate* r = Rate(i, j); r && !r->rate.IsValid(defined, kMaxVariables))
        return "the rate from state " + std::to_string(i) + " to state " + std::to_string(j) + undefined;
  for (int i = 0; i < nFunctions_; ++i)
    if (!functions_[static_cast<std::size_t>(i)].IsValid(defined, kMaxVariables))
      return "function FUNC[" + std::to_string(i) + "]" + undefined;
  if (gating_.HasTree() && !gating_.IsValid(defined, kMaxVariables)) return "the gating-current function" + undefined;
  return "its expressions have not been checked: parse the model text";
}

bool Model::HasGatingCurrent() const { return useGatingCurrent && (autoGatingCurrent || gating_.HasTree()); }

bool Model::SetStatePosition(int state, double x, double y) {
  if (!IsState(state)) return false;
  states_[static_cast<std::size_t>(state)].x = x;
  states_[static_cast<std::size_t>(state)].y = y;
  return true;
}

// ---------------------------------------------------------------- parameters

int Model::NumberOfFreeParameters() const {
  // The bound is one past the highest index in use: with A[0] and A[7] in expressions it is 8, and
  // a flag on the unused A[3] still counts while one on A[20] does not.
  const int m = HighestParameterIndex();
  int count = 0;
  for (int i = 0; i < m && i < kMaxParameters; ++i)
    if (fitFlags[static_cast<std::size_t>(i)]) ++count;
  return count;
}

// With n from NumberOfFreeParameters this takes exactly the parameters counted there, since flags
// beyond its bound come later in the order. If fewer than n are flagged, the rest of p is left
// untouched.
void Model::GetFreeParameters(double* p, int n) const {
  int taken = 0;
  for (int i = 0; i < kMaxParameters && taken < n; ++i)
    if (fitFlags[static_cast<std::size_t>(i)]) p[taken++] = A[static_cast<std::size_t>(i)];
}

// Walks the flags as GetFreeParameters does, so flags at 2 and 5 send p[0] to A[2] and p[1] to
// A[5]. The flags must not change between the two calls. Only A is written; evaluated_ and the
// values from the last voltage stay as they were.
void Model::SetFreeParameters(const double* p, int n) {
  int given = 0;
  for (int i = 0; i < kMaxParameters && given < n; ++i)
    if (fitFlags[static_cast<std::size_t>(i)]) A[static_cast<std::size_t>(i)] = p[given++];
}

int Model::HighestParameterIndex() const {
  int highest = -1;
  auto take = [&highest](const ParsedFunction& f) { highest = std::max(highest, f.MaxParameterIndex()); };
  for (int i = 0; i < nStates_; ++i) {
    const ModelState& s = states_[static_cast<std::size_t>(i)];
    take(s.current);
    take(s.sigma);
    take(s.initialProbability);
  }
  // Unlike the states and variables, the whole table can be scanned, because cells without a
  // transition are null.
  for (const auto& r : rates_)
    if (r) take(r->rate);
  for (int i = 0; i < nVariables_; ++i) take(variables_[static_cast<std::size_t>(i)]);
  for (int i = 0; i < nFunctions_; ++i) take(functions_[static_cast<std::size_t>(i)]);
  if (useGatingCurrent) take(gating_);
  return highest + 1;
}

// ---------------------------------------------------------------- checks

void Model::ReportError(const std::string& text) const {
  if (!quiet_) AlertBox(text);
}

// A bad current or rate returns false without a box, while variables, functions and the gating
// current report theirs.
bool Model::CheckExpressions() {
  int defined[kMaxVariables] = {};
  for (int i = 0; i < nVariables_; ++i) {
    const ParsedFunction& v = variables_[static_cast<std::size_t>(i)];
    if (!v.HasTree()) continue;
    if (!v.Tree()->CheckValid(defined, kMaxVariables)) {
      ReportError("Check variables only failed");
      return false;
    }
    // Marked only after its own check, so a variable may use earlier ones but not itself or a
    // later one: w[1] using w[2] fails because defined[2] is still 0. A variable without a tree
    // stays undefined for its users.
    defined[i] = 1;
  }
  for (int i = 0; i < nStates_; ++i) {
    const ParsedFunction& c = states_[static_cast<std::size_t>(i)].current;
    if (!c.HasTree() || !c.Tree()->CheckValid(defined, kMaxVariables)) return false;
  }
  for (int i = 0; i < nStates_; ++i)
    for (int j = 0; j < nStates_; ++j)
      if (const ModelRate* r = Rate(i, j); r && !r->rate.IsValid(defined, kMaxVariables)) return false;
  for (int i = 0; i < nFunctions_; ++i)
    if (!functions_[static_cast<std::size_t>(i)].IsValid(defined, kMaxVariables)) {
      ReportError("Function uses bad variable");
      return false;
    }
  if (gating_.HasTree() && !gating_.IsValid(defined, kMaxVariables)) {
    ReportError("TRANSPORTER-GATING Current Function uses bad variable");
    return false;
  }
  return true;
}

bool Model::AreConnected(int i, int j) const {
  const ModelRate* there = Rate(i, j);
  const ModelRate* back = Rate(j, i);
  return (there && there->active) || (back && back->active);
}

// The order matters: BuildFastEquilibriumGroups returns at once unless IsReady holds, so both
// flags must be settled before it runs. With fewer than two states the work stops early, with no
// groups and voltage_ unchanged.
void Model::CheckModel() {
  expressionsValid_ = 0;
  if (CheckExpressions()) expressionsValid_ = 1;
  evaluated_ = 0;
  occupanciesLoaded_ = 0;
  nGroups_ = 0;
  connected_ = 1;
  if (nStates_ < 2) return;

  std::vector<bool> marked(static_cast<std::size_t>(nStates_), false);
  marked[0] = true;
  // Spreads the mark from state 0 until a pass adds nothing. For links 0-3, 3-2 and 2-1 the first
  // pass marks 3 and 2, the second 1, and the third ends the loop. Every pass but the last marks
  // at least one state, so nStates_ passes are enough.
  for (int pass = 0; pass < nStates_; ++pass) {
    bool grew = false;
    for (int i = 0; i < nStates_; ++i) {
      if (!marked[static_cast<std::size_t>(i)]) continue;
      for (int j = 0; j < nStates_; ++j)
        if (j != i && !marked[static_cast<std::size_t>(j)] && AreConnected(i, j)) {
          marked[static_cast<std::size_t>(j)] = true;
          grew = true;
        }
    }
    if (!grew) break;
  }
  connected_ = std::all_of(marked.begin(), marked.end(), [](bool m) { return m; }) ? 1 : 0;

  BuildFastEquilibriumGroups();
  voltage_ = 0.0;
  if (useGatingCurrent && autoGatingCurrent) ComputeChargeMatrices();
}

// Splits the states into the sets joined by fast links, so each state lands in exactly one group
// and one without such links forms its own. Four states with a single fast link 0-2 give {0, 2},
// {1} and {3}. Groups are numbered by their lowest state, which is also members[0].
void Model::BuildFastEquilibriumGroups() {
  if (!IsReady()) return;
  nGroups_ = 0;
  std::vector<bool> assigned(static_cast<std::size_t>(nStates_), false);
  auto fastLink = [this](int i, int j) {
    const ModelRate* r = Rate(i, j);
    // A fast transition that is switched off joins nothing; either direction is enough, as the
    // caller asks both ways.
    return r && r->fastEquilibrium && r->active;
  };
  for (int s = 0; s < nStates_; ++s) {
    if (assigned[static_cast<std::size_t>(s)]) continue;
    FastEquilibriumGroup& g = groups_[static_cast<std::size_t>(nGroups_)];
    // The slot may still hold a group from an earlier call.
    g = FastEquilibriumGroup();
    std::vector<bool> member(static_cast<std::size_t>(nStates_), false);
    g.members[0] = s;
    g.memberCount = 1;
    member[static_cast<std::size_t>(s)] = true;
    // Members are appended in the order found; each sweep may add several.
    for (int pass = 0; pass < nStates_; ++pass) {
      const int before = g.memberCount;
      // memberCount is read again on each turn, so states appended here are scanned as well: links
      // 0-2 and 2-1 give members 0, 2, 1 in one sweep.
      for (int m = 0; m < g.memberCount; ++m) {
        const int i = g.members[static_cast<std::size_t>(m)];
        for (int j = 0; j < nStates_; ++j)
          if (j != i && !member[static_cast<std::size_t>(j)] && (fastLink(i, j) || fastLink(j, i))) {
            member[static_cast<std::size_t>(j)] = true;
            g.members[static_cast<std::size_t>(g.memberCount++)] = j;
          }
      }
      if (g.memberCount == before) break;
    }
    for (int m = 0; m < g.memberCount; ++m) assigned[static_cast<std::size_t>(g.members[static_cast<std::size_t>(m)])] = true;
    ++nGroups_;
  }
}

// Setting a text to itself unparsed keeps the words and drops the tree. The state slots and their
// texts remain; the zero counts are what remove them, and must be set before CheckModel looks at
// the model.
void Model::Clear() {
  gating_.SetTextUnparsed(gating_.Text());
  for (ModelState& s : states_) {
    s.current.SetTextUnparsed(s.current.Text());
    s.sigma.SetTextUnparsed(s.sigma.Text());
    s.initialProbability.SetTextUnparsed(s.initialProbability.Text());
  }
  for (ParsedFunction& v : variables_) v.Clear();
  for (ParsedFunction& f : functions_) f.Clear();
  for (auto& r : rates_) r.reset();
  nStates_ = nVariables_ = nFunctions_ = 0;
  // Groups, evaluation and readiness of the old content go with it.
  CheckModel();
}

// Only empties the cells of state k: nothing is shifted and no flag is refreshed, so the caller
// must close the gap and run CheckModel. Covering all kMaxStates makes it independent of when
// nStates_ changes.
void Model::DeleteRowAndColumn(int k) {
  for (int j = 0; j < kMaxStates; ++j) {
    rates_[Cell(k, j)].reset();
    rates_[Cell(j, k)].reset();
  }
}

// The result points into functions_ and at the caller's p and R, so it must not outlive them. p
// needs nStates_ values and R nStates_ rows and columns; a null one leaves its table at the
// default.
ExprTables Model::Tables(const double* p, const double* const* R) const {
  ExprTables t;
  t.a = A;
  t.w = W_;
  t.functions = functions_.data();
  t.functionCount = nFunctions_;
  if (p) t.p = std::span<const double>(p, static_cast<std::size_t>(nStates_));
  if (R) {
    t.r = R;
    t.rRows = t.rColumns = nStates_;
  }
  return t;
}
