// Binary model files (.mod). The writer always writes version 14, whose
// first int is 314; the reader takes versions 1 to 14:
//   first int m < 0: version 2 with -m states; m > 19999: version 3 with
//   m - 20000 states; 303 < m <= 19999: version m - 300, the state count in
//   the next int; otherwise version 1 with m states.
// All numbers little-endian; strings are counted strings; expressions are
// stored as their texts and parsed again on reading.
#include <cstdint>

#include "core/util/BinaryFile.h"
#include "core/util/ReadBudget.h"
#include "models/model/Model.h"

namespace {

constexpr int kVersionOffset = 300;
constexpr int kVersion1Parameters = 200;

}  // namespace

bool Model::WriteToFile(BinaryFile& file) const {
  WriteInt(kVersionOffset + kFileVersion, file);
  WriteInt(nStates_, file);
  WriteDouble(rateVoltageScale, file);
  WriteDouble(stateVoltageScale, file);
  WriteDouble(currentScale, file);
  for (int i = 0; i < kMaxParameters; ++i) {
    WriteDouble(A[static_cast<std::size_t>(i)], file);
    WriteInt(fitFlags[static_cast<std::size_t>(i)], file);
    WriteInt(alternativeFlags[static_cast<std::size_t>(i)], file);
  }
  for (int i = 0; i < nStates_; ++i) states_[static_cast<std::size_t>(i)].WriteToFile(file);
  for (int from = 0; from < nStates_; ++from)
    for (int to = 0; to < nStates_; ++to) {
      const ModelRate* r = from == to ? nullptr : Rate(from, to);
      WriteInt(r ? 1 : 0, file);
      if (r) r->WriteToFile(file);
    }
  WriteInt(nVariables_, file);
  for (int i = 0; i < nVariables_; ++i) variables_[static_cast<std::size_t>(i)].WriteToFile(file);
  WriteInt(nFunctions_, file);
  for (int i = 0; i < nFunctions_; ++i) functions_[static_cast<std::size_t>(i)].WriteToFile(file);
  WriteCountedString(gating_.Text(), file);
  WriteInt(useGatingCurrent, file);
  WriteInt(autoGatingCurrent, file);
  WriteInt(useChannelCurrent, file);
  for (double d : reservedDoubles) WriteDouble(d, file);
  for (const ReservedRecord& r : reservedRecords) {
    for (int v : r.ints) WriteInt(v, file);
    for (double d : r.doubles) WriteDouble(d, file);
    WriteCountedString(r.text, file);
  }
  WriteInt(reservedInt, file);
  for (int i = 0; i < kMaxStates; ++i) {
    WriteDouble(initialProbabilityValues[static_cast<std::size_t>(i)], file);
    WriteInt(initialProbabilityFlags[static_cast<std::size_t>(i)], file);
  }
  return true;
}

bool Model::ReadFromFile(BinaryFile& file) {
  // Fields an older version lacks keep this model's values in the copy.
  Model loaded(*this);
  loaded.quiet_ = 0;
  int version = 0;
  if (!loaded.ReadContent(file, version)) return false;
  const int storedAuto = loaded.autoGatingCurrent;
  loaded.ParseGatingCurrentFunction();
  // An empty text would switch the automatic current on; a file that
  // stores the switch keeps it, so that writing back gives the same file.
  if (version >= 10 && loaded.gating_.Text().empty()) loaded.autoGatingCurrent = storedAuto;
  loaded.CheckModel();
  *this = std::move(loaded);
  return true;
}

// Reads one list of expressions (variables or functions). A stored count
// out of range is reported and taken as 0, the reading going on with the
// next block. An entry that does not parse is kept without a tree when it
// is the last of its list; before the last, the rest of the file no longer
// lines up with the layout, and the load fails.
bool Model::ReadExpressionList(BinaryFile& file, int& count, std::vector<ParsedFunction>& list, int limit,
                               const char* badCount, const char* badEntry, ReadBudget& budget) {
  int stored = 0;
  if (!ReadInt(stored, file)) {
    ReportError(badEntry);
    return false;
  }
  if (stored < 0 || stored > limit) {
    ReportError(badCount);
    for (ParsedFunction& f : list) f.Clear();
    count = 0;
    return true;
  }
  for (ParsedFunction& f : list) f.Clear();
  count = stored;
  for (int i = 0; i < stored; ++i) {
    std::string text;
    if (!ReadCountedString(text, file) ||
        !budget.Take(static_cast<long long>(text.size()), ParsedFunction::kTreeBytesPerCharacter)) {
      ReportError(badEntry);
      return false;
    }
    if (list[static_cast<std::size_t>(i)].SetText(text)) continue;
    ReportError(badEntry);
    return i == stored - 1;
  }
  return true;
}

bool Model::ReadContent(BinaryFile& file, int& version) {
  // Every expression is parsed into a tree of some 30 bytes per character:
  // the trees of a large file are paid for before they are built.
  ReadBudget budget(file.GetLength());
  const int previousStates = nStates_;
  int first = 0;
  if (!ReadInt(first, file)) {
    ReportError("error reading model file: it is empty");
    return false;
  }
  version = 1;
  int n = first;
  if (first < 0) {
    version = 2;
    n = first == INT32_MIN ? -1 : -first;
  } else if (first > 19999) {
    version = 3;
    n = first - 20000;
  } else if (first > kVersionOffset + 3) {
    version = first - kVersionOffset;
    if (version > kFileVersion) {
      ReportError("unknown model file version " + std::to_string(version));
      return false;
    }
    if (!ReadInt(n, file)) {
      ReportError("bad #of states");
      return false;
    }
    if (n < 0) n = 0;
  }
  if (n < 0 || n > kMaxStates) {
    nStates_ = previousStates;
    ReportError("bad #of states");
    return false;
  }

  for (auto& r : rates_) r.reset();
  nStates_ = 0;
  int parameters = kVersion1Parameters;
  if (version >= 2) {
    parameters = kMaxParameters;
    if (!ReadDouble(rateVoltageScale, file) || !ReadDouble(stateVoltageScale, file) ||
        !ReadDouble(currentScale, file)) {
      ReportError("error reading scalevrates");
      return false;
    }
  }
  for (int i = 0; i < parameters; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    if (!ReadDouble(A[ui], file)) return ReportError("error reading param"), false;
    if (!ReadInt(fitFlags[ui], file)) return ReportError("error reading dofit"), false;
    if (!ReadInt(alternativeFlags[ui], file)) return ReportError("error reading use Alt param"), false;
  }
  std::string relabelled;
  for (int i = 0; i < n; ++i) {
    ModelState& s = states_[static_cast<std::size_t>(i)];
    if (!s.ReadFromFile(file, version, &budget)) {
      ReportError("error reading state");
      return false;
    }
    s.index = i;
    // Files of earlier programs may hold labels that the model text cannot
    // carry; the label is only a name, so it is changed rather than the
    // whole model refused.
    if (StateLabelFault(s.label).empty()) continue;
    const std::string carried = CarriedStateLabel(s.label, std::to_string(i));
    relabelled += std::string(relabelled.empty() ? "" : "; ") + "\"" + s.label + "\" became \"" + carried + "\"";
    s.label = carried;
  }
  if (!relabelled.empty())
    ReportError("State labels that the model text cannot carry were changed: " + relabelled + ".");
  for (int from = 0; from < n; ++from)
    for (int to = 0; to < n; ++to) {
      int present = 0;
      if (!ReadInt(present, file)) return ReportError("error reading state exists"), false;
      if (!present) continue;
      auto rate = std::make_unique<ModelRate>();
      if (!rate->ReadFromFile(file, version, &budget)) return ReportError("error reading rate"), false;
      // The diagonal holds no transition; a stored one is skipped.
      if (from != to) rates_[Cell(from, to)] = std::move(rate);
    }
  nStates_ = n;

  if (version >= 3) {
    if (!ReadExpressionList(file, nVariables_, variables_, kMaxVariables, "Error: bad # of variables, will ignore them",
                            "Error loading a variable", budget))
      return false;
  } else {
    for (ParsedFunction& v : variables_) v.Clear();
    nVariables_ = 0;
  }
  if (version >= 7 && !ReadExpressionList(file, nFunctions_, functions_, kMaxFunctions,
                                          "Error: bad # of functions, will ignore them", "Error loading a function",
                                          budget))
    return false;
  if (version >= 8) {
    std::string text;
    if (!ReadCountedString(text, file) ||
        !budget.Take(static_cast<long long>(text.size()), ParsedFunction::kTreeBytesPerCharacter))
      return ReportError("Error loading CurrentFunctionString"), false;
    gating_.SetTextUnparsed(text);
    if (!ReadInt(useGatingCurrent, file)) return ReportError("could not read boolean calculte current function"), false;
  }
  if (version >= 10 && !ReadInt(autoGatingCurrent, file))
    return ReportError("Error loading Automatic Current Func"), false;
  if (version >= 11 && !ReadInt(useChannelCurrent, file)) return ReportError("Error loading UseChannelCurrent"), false;
  const char* const shortFile = "error reading model file: it ends early";
  if (version >= 12) {
    for (double& d : reservedDoubles)
      if (!ReadDouble(d, file)) return ReportError(shortFile), false;
    for (ReservedRecord& r : reservedRecords) {
      for (int& v : r.ints)
        if (!ReadInt(v, file)) return ReportError(shortFile), false;
      for (double& d : r.doubles)
        if (!ReadDouble(d, file)) return ReportError(shortFile), false;
      if (!ReadCountedString(r.text, file)) return ReportError(shortFile), false;
    }
    if (!ReadInt(reservedInt, file)) return ReportError(shortFile), false;
  }
  if (version >= 13)
    for (int i = 0; i < kMaxStates; ++i)
      if (!ReadDouble(initialProbabilityValues[static_cast<std::size_t>(i)], file) ||
          !ReadInt(initialProbabilityFlags[static_cast<std::size_t>(i)], file))
        return ReportError(shortFile), false;
  return true;
}
