// The kinetic Markov model of an ion channel: up to 100 states joined by
// transitions whose rates are expressions of the voltage x, the parameters
// A[i], the user variables w[i] and the user functions FUNC[i]. Each state
// carries a single-channel current, a noise SD and an initial-probability
// weight, again expressions. Transitions marked fast equilibrium join their
// states into groups held in internal equilibrium; the chain that is solved
// runs over the groups (the Markov workspace). A second current, the gating
// current, comes from the charges the transitions carry or from an
// expression in the occupancies p[i] and rates r[i][j].
//
//   Model m;
//   ModelState s;  s.current.SetTextUnparsed("0");   m.AddState(s);   // closed
//   s.current.SetTextUnparsed("-2e-12");             m.AddState(s);   // open
//   m.SetRate(0, 1, "100", 0, 1);  m.SetRate(1, 0, "300", 0, 1);
//   m.SetVoltage(-0.06, true);
//   m.GetSteadyState(current, p, nullptr);
//
// One model lives for the whole run (the application owns it). Every
// structural change ends with CheckModel, which re-derives readiness and the
// groups; SetVoltage evaluates everything at one voltage. Main thread only.
// The operations live in Model.cpp (data, checks), ModelEvaluation.cpp,
// ModelEditing.cpp, ModelText.cpp, ModelFile.cpp, ModelCurrents.cpp and
// ModelSimulation.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/expression/ParsedFunction.h"
#include "models/markov/Markov.h"
#include "models/markov/RowMatrix.h"
#include "models/model/ModelState.h"

class BinaryFile;

// One dwell of a simulated channel: its state (or group) and how long it stayed (s).
struct SimulationEvent {
  int state = 0;
  double dwell = 0.0;
};

// True for an empty text, or when "AUTO" (any case) stands before the first
// "'" (a comment) or, without a comment, before the last character.
bool IsAutoCurrentText(const std::string& text);

class Model {
 public:
  static constexpr int kMaxStates = 100;
  static constexpr int kMaxVariables = 100;
  static constexpr int kMaxFunctions = 100;
  static constexpr int kMaxParameters = 500;
  // The text format carries A[0] to A[35].
  static constexpr int kTextParameters = 36;
  static constexpr int kReservedRecords = 32;
  static constexpr int kFileVersion = 14;
  // The simulation's tables hold at most this many states or groups.
  static constexpr int kMaxSimulatedStates = 50;
  // Elementary charge (C).
  static constexpr double kElementaryCharge = 1.60218e-19;

  struct ReservedRecord {
    std::array<int, 6> ints{};
    std::array<double, 2> doubles{};
    std::string text = "0";
  };

  Model();
  ~Model();
  // A copy owns trees of its own.
  Model(const Model& other);
  Model& operator=(const Model& other);
  Model(Model&&) noexcept;
  Model& operator=(Model&&) noexcept;

  // ---- content and checks (Model.cpp)
  int NStates() const { return nStates_; }
  int NVariables() const { return nVariables_; }
  int NFunctions() const { return nFunctions_; }
  int NGroups() const { return nGroups_; }
  // A copy of the state (texts, values, index, reserved ints, position; no trees).
  bool GetState(int index, ModelState& out) const;
  // False when an index is out of range, from = to, or there is no transition.
  bool GetRate(int from, int to, std::string& text, int& fastEquilibrium, int& active) const;
  bool GetVariable(int index, std::string& text) const;
  bool GetFunction(int index, std::string& text) const;
  bool GetGatingCurrentFunction(std::string& text) const;
  // False when out of range or the model has not been evaluated.
  bool GetVariableValue(int index, double& value) const;
  const FastEquilibriumGroup& Group(int g) const { return groups_[static_cast<std::size_t>(g)]; }
  double Voltage() const { return voltage_; }
  bool IsEvaluated() const { return evaluated_ != 0; }
  bool OccupanciesLoaded() const { return occupanciesLoaded_ != 0; }
  bool HasComplexEigenvalues() const { return complexEigenvalues_; }
  bool ExpressionsValid() const { return expressionsValid_ != 0; }
  bool IsConnected() const { return connected_ != 0; }
  // The chain of the groups.
  Markov& Workspace() { return markov_; }

  // At least 2 states, valid expressions, every state connected to state 0.
  bool IsReady() const;
  // What keeps the model from being ready, for the user ("Model is not
  // ready: " and this); empty when it is ready.
  std::string NotReadyReason() const;
  bool HasGatingCurrent() const;
  void SetUseGatingCurrent(int flag) { useGatingCurrent = flag; }
  bool SetStatePosition(int state, double x, double y);

  // Fit flags set among A[0] .. A[HighestParameterIndex()-1].
  int NumberOfFreeParameters() const;
  // The fit-flagged parameters in ascending index order, at most n of them.
  void GetFreeParameters(double* p, int n) const;
  void SetFreeParameters(const double* p, int n);
  // One plus the largest parameter index any expression uses; 0 when none.
  int HighestParameterIndex() const;

  // Why state `index`'s current or noise SD, at the last voltage, is one
  // that the hidden-Markov idealisation and fit refuse (LevelUnitFault);
  // empty when neither is.
  std::string StateLevelFault(int index);

  // Re-derives the flags, the groups and the charges after any change.
  void CheckModel();
  // True when every expression refers only to defined variables; shows its
  // messages (unless quiet).
  bool CheckExpressions();
  // The first expression that keeps the model from being valid, in words.
  std::string InvalidExpressionText() const;
  // Whether an active transition joins i and j in either direction.
  bool AreConnected(int i, int j) const;
  void BuildFastEquilibriumGroups();
  // Removes states, transitions, variables, functions and the gating tree;
  // keeps parameters, scales, switches, the gating text and reserved values.
  void Clear();
  // The "Alert" box, unless the text reader runs.
  void ReportError(const std::string& text) const;

  // ---- evaluation at a voltage (ModelEvaluation.cpp)
  bool SetVoltage(double V, bool withEquilibrium);
  double RateAt(double V, int from, int to);
  double GroupRateAt(double V, int fromGroup, int toGroup);
  double GroupCurrentAt(double V, int group);
  double GroupSigma(int group) const;
  double StateCurrentAt(double V, int state);
  double StateSigmaAt(double V, int state, bool reevaluate);
  bool CalcInitialProbabilities(double V, double* p);
  double GatingCurrent(double V, const double* p, const double* const* R);
  // The gating current (pA per channel) of occupancies over the groups, the
  // model evaluated at V: each member takes its share of its group, and the
  // charges move with the rates between states (ModelGatingCurrent.cpp).
  double GatingCurrentOfGroups(double V, const double* groupOccupancies);
  double EvaluateWithModel(const ExprNode* tree, double x, const double* p, const double* const* R) const;
  bool LoadOccupancies(const double* p);
  bool GroupProbabilitiesAt(double t, double** P);
  void Derivatives(double time, const double* p, double* dpdt, double V);
  double Charge(int a, int b) const;
  double TransitionCharge(int a, int b, double& fraction);

  // ---- currents and simulation (ModelCurrents.cpp, ModelSimulation.cpp)
  bool GetSteadyState(double& current, double* p, double* gatingPart);
  bool GetStateAtTime(double t, double& current, double* p);
  bool CalcCurrentTrace(int nPoints, const double* voltages, double dt, const double* p0, double* p,
                        double* currents);
  // Simulates nChannels channels over three voltage segments (durations
  // T[0], T[1], the rest) into trace; see ModelSimulation.cpp.
  bool SimulateTrace(double dt, int nPoints, int nChannels, bool perState, const double* start,
                     const double voltages[3], const double durations[2], double* trace, bool recordEvents,
                     std::vector<SimulationEvent>* events, int* stateTrace);
  bool SimulateTraceAtVoltage(double dt, int nPoints, int nChannels, bool perState, const double* start, double V,
                              double T1, double* trace, bool recordEvents, std::vector<SimulationEvent>* events,
                              int* stateTrace);

  // ---- editing (ModelEditing.cpp)
  // A label or state expression that the model text cannot carry
  // (StateLabelFault, StateLineCarries) is refused like one that does not
  // parse.
  int AddState(const ModelState& s);
  bool RemoveState(int k);
  bool DuplicateState(int k);
  bool Changecurrent(int index, const std::string& text);
  bool ChangeSigma(int index, const std::string& text);
  bool ChangeInitProb(int index, const std::string& text);
  bool ChangeLabel(int index, const std::string& text);
  bool SetRate(int from, int to, const std::string& text, int fastEquilibrium, int active);
  bool RemoveRate(int from, int to);
  bool AddVariable(const std::string& text);
  bool InsertVariable(const std::string& text, int k);
  bool ChangeVariable(int index, const std::string& text);
  bool RemoveLastVariable();
  bool RemoveVariable(int k);
  bool AddFunction(const std::string& text);
  bool ChangeFunction(int index, const std::string& text);
  bool RemoveLastFunction();
  bool SetGatingCurrentFunction(const std::string& text);
  void ClearGatingCurrentFunction();
  void ParseGatingCurrentFunction();

  // ---- text form (ModelText.cpp)
  // functions + variables + states + transitions + 42 lines.
  std::vector<std::string> ToText() const;
  // On failure the model is unchanged; errorLine is the 0-based index of
  // the bad line and errorText its message (empty for some lines).
  bool ParseText(const std::vector<std::string>& lines, int& errorLine, std::string& errorText);
  bool ReadText(const std::vector<std::string>& lines, int& errorLine);
  bool ReadFunctionLine(const std::string& line, bool& error);
  bool ReadVariableLine(const std::string& line, bool& error);
  bool ReadStateLine(const std::string& line, bool& error);
  bool ReadRateLine(const std::string& line, bool& error);
  bool ReadParameterLine(const std::string& line, bool& error);

  // ---- model files (ModelFile.cpp)
  // Version 14; write failures throw FileException. Returns true.
  bool WriteToFile(BinaryFile& file) const;
  // Versions 1 to 14. The file is read into a copy of the model that
  // replaces it only when the whole file was read, so a refused file leaves
  // the model exactly as it was.
  bool ReadFromFile(BinaryFile& file);

  // ---- the model's settings, kept in model files
  double rateVoltageScale = 1.0;
  double stateVoltageScale = 1.0;
  double currentScale = 1.0;
  std::array<double, kMaxParameters> A{};
  std::array<int, kMaxParameters> fitFlags{};
  std::array<int, kMaxParameters> alternativeFlags{};
  std::string errorText;
  int useGatingCurrent = 0;
  int useChannelCurrent = 1;
  int autoGatingCurrent = 0;
  std::array<double, kMaxStates> initialProbabilityValues{};
  std::array<int, kMaxStates> initialProbabilityFlags{};
  std::array<double, 2> reservedDoubles{1e-6, 1.0};
  std::array<ReservedRecord, kReservedRecords> reservedRecords{};
  int reservedInt = 0;
  // Set: every simulation starts the random generator from this seed
  // (reproducible runs); unset: from the clock.
  std::optional<std::uint32_t> simulationSeed;

 private:
  ModelRate* Rate(int from, int to) const { return rates_[Cell(from, to)].get(); }
  static std::size_t Cell(int from, int to) {
    return static_cast<std::size_t>(from) * kMaxStates + static_cast<std::size_t>(to);
  }
  bool IsState(int i) const { return i >= 0 && i < nStates_; }
  void DeleteRowAndColumn(int k);
  ExprTables Tables(const double* p, const double* const* R) const;
  void CopyFrom(const Model& other);

  // evaluation
  void EvaluateVariables(double V);
  void EvaluateStates(double V);
  void EvaluateGroupEquilibrium(int g, double V);
  double StateRate(int from, int to, double V) const;
  double GroupRate(double V, int gi, int gj) const;
  double RateValue(int a, int b, double V);
  double RateCharge(int a, int b);
  void ComputeChargeMatrices();
  const double* const* StateRates(double V);
  void OccupanciesFromGroups(const double* groupOccupancies, double* p) const;
  double CurrentOf(const double* groupOccupancies, const double* p, double* gatingPart);

  // editing
  void ShiftVariablesUp(int k);
  bool ShiftVariablesDown(int k);
  bool TextAllowsVariableRemoval(const std::string& text, int k) const;
  std::vector<ParsedFunction*> VariableReferencingExpressions(int k);

  // text
  struct IndexedLineForm;
  bool ReadIndexedLine(const std::string& input, bool& error, const IndexedLineForm& form, int expected,
                       const std::string& badIndex, bool (Model::*add)(const std::string&));
  bool ParseRateFlags(const std::string& text, bool& fast, bool& inactive, bool& error);
  bool Fail(bool& error, const std::string& message);

  // file
  bool ReadContent(BinaryFile& file, int& version);
  bool ReadExpressionList(BinaryFile& file, int& count, std::vector<ParsedFunction>& list, int limit,
                          const char* badCount, const char* badEntry, ReadBudget& budget);

  Markov markov_;
  bool complexEigenvalues_ = false;
  std::array<double, kMaxVariables> W_{};
  double voltage_ = 0.0;
  int nStates_ = 0;
  int nVariables_ = 0;
  int nFunctions_ = 0;
  int nGroups_ = 0;
  int quiet_ = 0;
  std::vector<FastEquilibriumGroup> groups_;
  int evaluated_ = 0;
  int occupanciesLoaded_ = 0;
  ParsedFunction gating_;
  RowMatrix<double> charge_;
  RowMatrix<double> fraction_;
  std::vector<std::unique_ptr<ModelRate>> rates_;
  std::vector<ModelState> states_;
  std::vector<ParsedFunction> variables_;
  std::vector<ParsedFunction> functions_;
  int expressionsValid_ = 0;
  int connected_ = 0;
  // Rates between states at the last voltage, for the gating current.
  RowMatrix<double> stateRates_;
};

// States carry their current and noise SD in pA. A value that is not 0
// but below kSmallestLevel pA in magnitude (a thousandth of an
// attoampere) is one typed in amperes: -5e-12 read as pA is a level of
// almost nothing, which no recording resolves. Why `value` (pA), the
// `quantity` ("current" or "noise SD") of state `index` labelled `label`,
// cannot be taken; empty when it can.
inline constexpr double kSmallestLevel = 1e-6;
std::string LevelUnitFault(int index, const std::string& label, const std::string& quantity, double value);

// "Model is not ready: " and what keeps it from being ready.
std::string NotReadyText(const Model* model);

// Why the initial probabilities of states 0 .. states-1 cannot be taken:
// they must sum to 1 within 1e-9. Empty when they can (or with no states).
std::string InitialProbabilityRefusal(const double* values, int states);
