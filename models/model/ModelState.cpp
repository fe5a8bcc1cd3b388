/*
 * Copies, parses and stores a model's states and transitions, and checks or repairs labels for the
 * line-based model text. Copying a state carries only the expression texts; trees come from
 * ParseTrees, CopyWithTrees or a file read. The write and read routines must keep the same field
 * order, and the file version decides which fields are read and which are filled in.
 */
#include "models/model/ModelState.h"

#include <algorithm>

#include "core/util/BinaryFile.h"
#include "core/util/NumberText.h"

namespace {

// The cast keeps bytes above 0x7f out of the test: as a signed char they would be negative and
// count as below 0x20.
bool IsControlChar(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

}  // namespace

bool StateLineCarries(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == ';' || IsControlChar(c); });
}

std::string StateLabelFault(const std::string& label) {
  const std::string named = "the state label \"" + label + "\" ";
  if (label.empty()) return named + "is empty; a label needs at least one character";
  // Tested before StateLineCarries, which rejects ";" too, so that the separator gets its own
  // message.
  if (label.find(';') != std::string::npos)
    return named + "holds \";\", which separates a state's fields in the model text";
  if (!StateLineCarries(label))
    return named + "holds a line break or another control character, which the model text cannot carry";
  return {};
}

std::string CarriedStateLabel(const std::string& label, const std::string& empty) {
  if (label.empty()) return empty;
  std::string carried = label;
  // Replaces one character by one, so "a;b" becomes "a,b" and the length stays the same.
  for (char& c : carried) {
    if (c == ';') c = ',';
    else if (IsControlChar(c)) c = ' ';
  }
  return carried;
}

ModelState::ModelState() {
  current.SetTextUnparsed("0");
  sigma.SetTextUnparsed("0");
  initialProbability.SetTextUnparsed("1");
}

ModelState::ModelState(const ModelState& other) { *this = other; }

// Copies field by field, so a new member must be added here too or copies lose it.
ModelState& ModelState::operator=(const ModelState& other) {
  if (this == &other) return *this;
  label = other.label;
  current.SetTextUnparsed(other.current.Text());
  currentValue = other.currentValue;
  sigmaValue = other.sigmaValue;
  index = other.index;
  reserved1 = other.reserved1;
  x = other.x;
  y = other.y;
  sigma.SetTextUnparsed(other.sigma.Text());
  reserved2 = other.reserved2;
  initialProbability.SetTextUnparsed(other.initialProbability.Text());
  return *this;
}

void ModelState::CopyWithTrees(const ModelState& other) {
  *this = other;
  // These must follow the plain assignment, which sets the expressions from text alone and would
  // drop the trees again.
  current = other.current;
  sigma = other.sigma;
  initialProbability = other.initialProbability;
}

bool ModelState::ParseTrees() {
  // All three are parsed into locals first, so one bad text leaves every member untouched.
  ParsedFunction c(current.Text()), s(sigma.Text()), p(initialProbability.Text());
  if (!c.HasTree() || !s.HasTree() || !p.HasTree()) return false;
  current = std::move(c);
  sigma = std::move(s);
  initialProbability = std::move(p);
  return true;
}

void ModelState::WriteToFile(BinaryFile& file) const {
  WriteCountedString(label, file);
  current.WriteToFile(file);
  WriteDouble(sigmaValue, file);
  WriteInt(index, file);
  WriteInt(reserved1, file);
  WriteDouble(x, file);
  WriteDouble(y, file);
  sigma.WriteToFile(file);
  WriteInt(reserved2, file);
  initialProbability.WriteToFile(file);
}

bool ModelState::ReadFromFile(BinaryFile& file, int version, ReadBudget* budget) {
  if (!ReadCountedString(label, file)) return false;
  if (version == 1) {
    // The first files stored the current as a number.
    double value = 0.0;
    if (!ReadDouble(value, file)) return false;
    if (!current.SetText(SignificantText(value, 10))) return false;
    sigmaValue = 0.0;
  } else if (!current.ReadFromFile(file, budget)) {
    return false;
  }
  if (version >= 5 && !ReadDouble(sigmaValue, file)) return false;
  if (!ReadInt(index, file) || !ReadInt(reserved1, file)) return false;
  if (!ReadDouble(x, file) || !ReadDouble(y, file)) return false;
  if (version >= 9) {
    if (!sigma.ReadFromFile(file, budget) || !ReadInt(reserved2, file)) return false;
  } else {
    // Versions before 9 have no sigma expression, so the number becomes a constant one: 0.25 gives
    // the text "0.25".
    if (!sigma.SetText(SignificantText(sigmaValue, 10))) return false;
    reserved2 = 0;
  }
  if (version >= 14) return initialProbability.ReadFromFile(file, budget);
  return initialProbability.SetText("1");
}

void ModelRate::WriteToFile(BinaryFile& file) const {
  rate.WriteToFile(file);
  WriteInt(fastEquilibrium, file);
  WriteInt(active, file);
}

bool ModelRate::ReadFromFile(BinaryFile& file, int version, ReadBudget* budget) {
  if (!rate.ReadFromFile(file, budget)) return false;
  if (!ReadInt(fastEquilibrium, file)) return false;
  // Files before version 6 hold no active flag; their transitions count as active.
  active = 1;
  return version < 6 || ReadInt(active, file);
}
