// One state of the kinetic model, one transition between two states, and
// one fast-equilibrium group of states.
#pragma once

#include <array>
#include <string>

#include "core/expression/ParsedFunction.h"

class BinaryFile;

// A state: label, position in the editor and three expressions of the
// voltage (single-channel current, noise SD "sigma", initial-probability
// weight) with their values at the last evaluated voltage.
//
// Only the model's own states own expression trees: a copy carries the
// texts, values, index, reserved ints and position but no trees, and the
// model parses trees for a state it takes in.
class ModelState {
 public:
  ModelState();
  ModelState(const ModelState& other);
  ModelState& operator=(const ModelState& other);
  ModelState(ModelState&&) noexcept = default;
  ModelState& operator=(ModelState&&) noexcept = default;

  // Replaces this state by other, trees included (cloned).
  void CopyWithTrees(const ModelState& other);
  // Parses the three texts into new trees; false (trees unchanged) when one
  // does not parse.
  bool ParseTrees();

  // Block of the model file: label, current expression, sigma value, index,
  // reserved int, x, y, sigma expression, reserved int, initial-probability
  // expression. Writing throws FileException on failure.
  void WriteToFile(BinaryFile& file) const;
  // Reads the block of a file of the given version (see Model::ReadFromFile);
  // false on a short read, when an expression does not parse or when the
  // budget cannot pay for its trees (ParsedFunction::ReadFromFile).
  bool ReadFromFile(BinaryFile& file, int version, ReadBudget* budget = nullptr);

  std::string label = "0";
  ParsedFunction current;      // text "0"
  double currentValue = 0.0;
  double sigmaValue = 0.0;
  int index = -1;
  int reserved1 = 0;
  double x = 0.5;
  double y = 0.5;
  ParsedFunction sigma;        // text "0"
  int reserved2 = 0;
  ParsedFunction initialProbability;  // text "1"
};

// The model text writes a state on one line, its label and expressions
// between ";" (Model::ToText), and reads back a label of at least one
// character: a ";" or a control character (a line break above all) in
// these fields would leave a text that does not read back.
bool StateLineCarries(const std::string& text);
// Why `label` cannot be a state's label, naming it; empty when it can.
std::string StateLabelFault(const std::string& label);
// A label that the text carries, made from one that it does not: ";"
// becomes ",", a control character a blank, and an empty label `empty`.
std::string CarriedStateLabel(const std::string& label, const std::string& empty);

// A transition: its rate expression, the fast-equilibrium flag (shared with
// the reverse transition) and the active flag. An inactive transition is
// kept and stored but takes part in no evaluation, connectivity or grouping.
struct ModelRate {
  ParsedFunction rate;
  int fastEquilibrium = 0;
  int active = 1;

  void WriteToFile(BinaryFile& file) const;
  // False on a short read, when the expression does not parse or when the
  // budget cannot pay for its tree.
  bool ReadFromFile(BinaryFile& file, int version, ReadBudget* budget = nullptr);
};

// States joined by active fast-equilibrium transitions, treated as being in
// internal equilibrium.
struct FastEquilibriumGroup {
  static constexpr int kMaxMembers = 100;
  int memberCount = 0;
  double current = 0.0;  // members' currents weighted by their fractions
  double sigma = 0.0;    // likewise (the sigmas, not their squares)
  std::array<int, kMaxMembers> members{};  // state indices in the order found
  std::array<double, kMaxMembers> fractions{};  // within-group equilibrium, summing to 1
};
