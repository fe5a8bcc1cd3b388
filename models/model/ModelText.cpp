// The model as plain text, one line per function, variable, state,
// transition and parameter under section headers, and the strict reader
// that stops at the first bad line.
#include <cctype>

#include "core/util/NumberText.h"
#include "core/util/TextLines.h"
#include "models/model/Model.h"

namespace {

constexpr const char* kGatingHeader = "TRANSPORTER-GATING CURRENT FUNCTION:";
constexpr const char* kOldGatingHeader = "SPECIAL CURRENT FUNCTION:";
constexpr const char* kFunctionsHeader = "FUNCTIONS:";
constexpr const char* kVariablesHeader = "VARIABLES:";
constexpr const char* kStatesHeader = "STATES:";
constexpr const char* kRatesHeader = "RATES:";
constexpr const char* kParametersHeader = "PARAMETERS:";
constexpr const char* kFastFlag = "FAST EQUILIBRIUM";
constexpr const char* kInactiveFlag = "NOT ACTIVE";

// Works byte by byte and keeps the length, so a position found in the upper-case text also holds
// in the original; ReadRateLine and ParseRateFlags rely on this. The cast is needed because
// toupper is undefined for negative values other than EOF.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Keywords and headers are matched without regard to case.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == Upper(prefix);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

std::string TrimLeft(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlankChar(text[i])) ++i;
  return text.substr(i);
}

// True when a delimiter exists and has at least one character before it. Position 0 means an empty
// field, such as a missing index or label, and npos needs its own test because it is the largest
// size_t.
bool FoundAbove0(std::size_t position) { return position != std::string::npos && position > 0; }

}  // namespace

// ---------------------------------------------------------------- writing

std::vector<std::string> Model::ToText() const {
  // The sections must come out in the order in which ReadText looks for them, and the states
  // before the transitions, whose indices are checked against the states already read.
  std::vector<std::string> lines;
  // The gating function stands on the header's own line, unlike the entries of the other sections.
  // Only the newer header is written; ReadText accepts both.
  lines.push_back(kGatingHeader + gating_.Text());
  lines.push_back(kFunctionsHeader);
  for (int j = 0; j < nFunctions_; ++j)
    lines.push_back("FUNC[" + std::to_string(j) + "]=" + functions_[static_cast<std::size_t>(j)].Text());
  lines.push_back(kVariablesHeader);
  for (int j = 0; j < nVariables_; ++j)
    lines.push_back("w[" + std::to_string(j) + "]=" + variables_[static_cast<std::size_t>(j)].Text());
  lines.push_back(kStatesHeader);
  for (int j = 0; j < nStates_; ++j) {
    const ModelState& s = states_[static_cast<std::size_t>(j)];
    // The label goes between its two semicolons without padding, because ReadStateLine takes every
    // character there as part of the label. Positions keep 8 significant digits, so a finer value
    // comes back rounded.
    lines.push_back("#" + std::to_string(j) + ";" + s.label + "; i=" + s.current.Text() + "; sigma =" +
                    s.sigma.Text() + "; initprob =" + s.initialProbability.Text() + "; x = " + SignificantText(s.x, 8) +
                    "; y = " + SignificantText(s.y, 8));
  }
  lines.push_back(kRatesHeader);
  for (int from = 0; from < nStates_; ++from)
    for (int to = 0; to < nStates_; ++to) {
      // Each direction of a transition has its own line, and a pair without a transition gets
      // none. Inactive transitions are written as well, marked by their flag.
      const ModelRate* r = to == from ? nullptr : Rate(from, to);
      if (!r) continue;
      std::string line = "FROM " + std::to_string(from) + " TO " + std::to_string(to);
      // With both flags set a line reads "FROM 0 TO 1 (FAST EQUILIBRIUM)  (NOT ACTIVE)
      // :expression". The flags have to stand before the colon, since ParseRateFlags takes a later
      // parenthesis as part of the expression.
      if (r->fastEquilibrium) line += std::string(" (") + kFastFlag + ") ";
      if (!r->active) line += std::string(" (") + kInactiveFlag + ") ";
      lines.push_back(line + ":" + r->rate.Text());
    }
  lines.push_back(kParametersHeader);
  for (int j = 0; j < kTextParameters; ++j)
    lines.push_back("a[" + std::to_string(j) + "]=" + SignificantText(A[static_cast<std::size_t>(j)], 10));
  return lines;
}

// ---------------------------------------------------------------- reading

bool Model::ParseText(const std::vector<std::string>& lines, int& errorLine, std::string& message) {
  // A trial on a copy: a text that fails anywhere leaves this model as it was.
  Model trial(*this);
  // ReadText clears the model it runs on and leaves it half filled on an error, which is why it
  // runs on the trial. errorLine and message are written only when the parse fails.
  if (!trial.ReadText(lines, errorLine)) {
    message = trial.errorText;
    return false;
  }
  // Levels the hidden-Markov commands would refuse, at the state's line.
  for (int k = 0; k < trial.NStates(); ++k) {
    // This check needs the complete model, so it runs after the read and has no current line to
    // report.
    const std::string fault = trial.StateLevelFault(k);
    if (fault.empty()) continue;
    const std::string mark = "#" + std::to_string(k) + ";";
    // Finds the line again by its start, "#2;" for state 2. errorLine stays -1 if no line begins
    // with exactly that mark, so a caller must be prepared for it.
    errorLine = -1;
    for (std::size_t i = 0; i < lines.size() && errorLine < 0; ++i)
      if (StartsWith(Trim(lines[i]), mark)) errorLine = static_cast<int>(i);
    message = fault;
    return false;
  }
  *this = std::move(trial);
  return true;
}

bool Model::ReadText(const std::vector<std::string>& lines, int& errorLine) {
  // Holds quiet_ at 1 for the whole read and clears it on every way out, including the many early
  // returns. It sets 0 rather than the earlier value, so reads must not be nested on one model.
  struct QuietWhileReading {
    int& flag;
    explicit QuietWhileReading(int& f) : flag(f) { flag = 1; }
    ~QuietWhileReading() { flag = 0; }
  } quiet(quiet_);
  Clear();
  errorText.clear();
  int i = 0;
  // line() indexes the vector without a check, so more() has to return true before each use of it
  // after i has moved.
  auto more = [&] { return SkipEmptyLinesInVector(i, lines); };
  auto line = [&] { return Trim(lines[static_cast<std::size_t>(i)]); };
  // i still points at the line being read, so errorLine is its zero-based index. The message, if
  // there is one, must already be in errorText.
  auto fail = [&] {
    errorLine = i;
    return false;
  };
  // The text may end here or after any later entry: what was read up to then is accepted as a
  // complete model, and an empty text gives a cleared one.
  if (!more()) return true;

  // At most one gating line is taken, under either header, and only as the first non-empty line.
  // With neither header the line is left for the sections below.
  for (const char* header : {kOldGatingHeader, kGatingHeader}) {
    if (!StartsWith(line(), header)) continue;
    const std::string rest = Trim(line().substr(std::string(header).size()));
    if (rest.empty()) {
      ClearGatingCurrentFunction();
    } else if (!SetGatingCurrentFunction(rest)) {
      errorText = "Error assigning gating current current func";
      return fail();
    }
    ++i;
    if (!more()) return true;
    break;
  }

  using LineReader = bool (Model::*)(const std::string&, bool&);
  // Reads the lines of one section; false when the read ends (at the end of
  // the text, or at a bad line with errorLine set).
  auto section = [&](const char* header, LineReader reader, bool& finished) {
    finished = false;
    // A missing header skips the section without an error and leaves the line for the next one.
    if (!StartsWith(line(), header)) return true;
    ++i;
    for (;;) {
      if (!more()) {
        finished = true;
        return true;
      }
      // A reader has three outcomes: true when it took the line, false with error unset when the
      // line belongs to the next section, false with error set when the line is bad.
      bool error = false;
      if ((this->*reader)(lines[static_cast<std::size_t>(i)], error)) {
        ++i;
        continue;
      }
      // At the end of a section i is not advanced, so the next call finds its own header on this
      // line.
      return error ? fail() : true;
    }
  };
  bool finished = false;
  if (!section(kFunctionsHeader, &Model::ReadFunctionLine, finished)) return false;
  // finished has to be checked after each section, because at the end of the text there is no line
  // left for the next call to look at.
  if (finished) return true;
  if (!section(kVariablesHeader, &Model::ReadVariableLine, finished)) return false;
  if (finished) return true;
  if (!section(kStatesHeader, &Model::ReadStateLine, finished)) return false;
  if (finished) return true;

  const std::string ratesHeader = kRatesHeader;
  if (line().size() >= ratesHeader.size() && !StartsWith(line(), ratesHeader)) {
    errorText.clear();
    return fail();
  }
  if (StartsWith(line(), ratesHeader)) ++i;
  for (;;) {
    if (!more()) return true;
    bool error = false;
    if (ReadRateLine(lines[static_cast<std::size_t>(i)], error)) {
      ++i;
      continue;
    }
    if (error) return fail();
    break;
  }
  if (!EqualsIgnoringCase(line(), kParametersHeader)) return fail();
  ++i;
  for (;;) {
    if (!more()) return true;
    bool error = false;
    if (!ReadParameterLine(lines[static_cast<std::size_t>(i)], error)) return fail();
    ++i;
  }
}

// Returns false in every case, so that a reader can record the message, set its error flag and
// leave in one statement.
bool Model::Fail(bool& error, const std::string& message) {
  error = true;
  errorText = message;
  return false;
}

// "FUNC[i]=expression" and "w[i]=expression": the same form with the
// messages of each.
struct Model::IndexedLineForm {
  const char* prefix;
  // Header of the following section; meeting it ends this one without an error.
  const char* sectionEnd;
  // Counts the prefix, a one-digit index, "]=" and one character of expression: 9 for "FUNC[0]=1"
  // and 6 for "w[0]=1". The header that ends the section must be at least this long, since the
  // length is tested first: "VARIABLES:" has 10 characters and "STATES:" has 7.
  std::size_t minimumLength;
  const char* tooShort;
  const char* badStart;
  const char* noBracket;
  const char* noEquals;
  const char* notAdded;
};

bool Model::ReadIndexedLine(const std::string& input, bool& error, const IndexedLineForm& form, int expected,
                            const std::string& badIndex, bool (Model::*add)(const std::string&)) {
  error = false;
  const std::string t = Trim(input);
  if (t.size() < form.minimumLength) return Fail(error, form.tooShort);
  if (!StartsWith(t, form.prefix)) {
    if (StartsWith(t, form.sectionEnd)) return false;
    return Fail(error, form.badStart);
  }
  const std::string rest = TrimLeft(t.substr(std::string(form.prefix).size()));
  const std::size_t close = rest.find(']');
  if (!FoundAbove0(close)) return Fail(error, form.noBracket);
  // expected is the number of entries the model already holds, so indices must start at 0 and rise
  // by one; a gap, a repeat or a changed order is an error.
  if (ParseInt(rest.substr(0, close)) != expected) return Fail(error, badIndex);
  // Only the first "=" after the bracket separates; a later one stays in the expression.
  const std::size_t equals = rest.find('=', close + 1);
  if (equals == std::string::npos) return Fail(error, form.noEquals);
  // The add function decides whether the expression is acceptable, and its refusal is reported as
  // an error of this line.
  if (!(this->*add)(rest.substr(equals + 1))) return Fail(error, form.notAdded);
  return true;
}

bool Model::ReadFunctionLine(const std::string& input, bool& error) {
  static const IndexedLineForm form = {"FUNC[",
                                       kVariablesHeader,
                                       9,
                                       "Function string to short: must be at least FUNC[.]=",
                                       "Function string must begin with 'FUNC['",
                                       "not found ']' in function string",
                                       "not found '=' in function string",
                                       "Error adding function string to model"};
  return ReadIndexedLine(input, error, form, nFunctions_, "Wrong index in function declaraton: must be incremental!",
                         &Model::AddFunction);
}

bool Model::ReadVariableLine(const std::string& input, bool& error) {
  static const IndexedLineForm form = {"w[",
                                       kStatesHeader,
                                       6,
                                       "String too short: must be at least w[.]=",
                                       "Variable must begin with 'w['",
                                       "not found ]",
                                       "Could not find '='",
                                       "Error adding variable to model"};
  return ReadIndexedLine(input, error, form, nVariables_,
                         "bad index invariable: expected: " + std::to_string(nVariables_), &Model::AddVariable);
}

bool Model::ReadStateLine(const std::string& input, bool& error) {
  error = false;
  const std::string t = Trim(input);
  // Worked out before the length test because both headers are shorter than a state line and would
  // otherwise be reported as bad states.
  const bool sectionEnd = StartsWith(t, kRatesHeader) || StartsWith(t, kParametersHeader);
  // The shortest complete state line: "#0;C;i=0;sigma=0;initprob=1".
  if (t.size() < 27) return sectionEnd ? false : Fail(error, "");
  if (t[0] != '#') return sectionEnd ? false : Fail(error, "State must begin with '#'");

  std::string s = t.substr(1);
  std::size_t p = s.find(';');
  if (!FoundAbove0(p)) return Fail(error, "Could not find ';'");
  // The index has to equal the number of states read so far, because transitions refer to states
  // by this number.
  if (ParseInt(s.substr(0, p)) != nStates_)
    return Fail(error, "Bad state index. Expected: " + std::to_string(nStates_));
  s = s.substr(p + 1);
  p = s.find(';');
  if (!FoundAbove0(p)) return Fail(error, "Could not find ';' after state index");
  ModelState state;
  // Taken as it stands, blanks included, so that a label written by ToText comes back unchanged.
  // An empty one was refused just above.
  state.label = s.substr(0, p);
  s = TrimLeft(s.substr(p + 1));

  if (s.size() < 21) return Fail(error, "A: state string too short must be at least '#.;i=.;sigma=.'");
  // The length test above makes s[0] and s[1] valid. No blank is allowed between "i" and "=",
  // while "sigma" and "initprob" may have blanks there, as ToText writes them.
  if (std::toupper(static_cast<unsigned char>(s[0])) != 'I') return Fail(error, "Missing token 'i' in state string");
  if (s[1] != '=') return Fail(error, "Missing token '=' in state string");
  s = s.substr(2);
  p = s.find(';');
  if (!FoundAbove0(p)) return Fail(error, "Could not find ';' after 'i='");
  const std::string current = s.substr(0, p);
  s = TrimLeft(s.substr(p + 1));

  const std::string tooShort = " state string too short must be at least '#.;i=.;sigma=.;initprob=.'";
  if (s.size() < 17) return Fail(error, "B" + tooShort);
  if (!StartsWith(s, "sigma")) return Fail(error, "Missing token 'sigma' in state string");
  s = TrimLeft(s.substr(5));
  if (s.size() < 13) return Fail(error, "C" + tooShort);
  if (s[0] != '=') return Fail(error, "Missing token 'sigma=' in state string");
  s = TrimLeft(s.substr(1));
  if (s.size() < 12) return Fail(error, "D" + tooShort);
  p = s.find(';');
  if (!FoundAbove0(p)) return Fail(error, "Could not find ';' after 'i='");
  const std::string sigma = s.substr(0, p);
  s = TrimLeft(s.substr(p + 1));
  if (s.size() < 11) return Fail(error, "E" + tooShort);
  if (!StartsWith(s, "initprob")) return Fail(error, "Missing token 'initprob' in state string");
  s = TrimLeft(s.substr(8));
  if (s.size() < 2) return Fail(error, "F" + tooShort);
  if (s[0] != '=') return Fail(error, "Missing token 'initprob=' in state string");
  s = TrimLeft(s.substr(1));

  // The position is optional: a line that ends after the initial probability puts the state at
  // 0.5, 0.5.
  std::string initial = s, xText = "0.5", yText = "0.5";
  p = s.find(';');
  if (FoundAbove0(p)) {
    initial = s.substr(0, p);
    // "x = value; y = value"; reading stops at the first missing token.
    std::string rest = TrimLeft(s.substr(p + 1));
    // Consumes one expected character, in either case, and the blanks after it; on a mismatch rest
    // is left as it was.
    auto token = [&rest](char c) {
      if (rest.empty() || std::toupper(static_cast<unsigned char>(rest[0])) != std::toupper(c)) return false;
      rest = TrimLeft(rest.substr(1));
      return true;
    };
    // For "x = 0.25; y = 0.75" the two tokens leave "0.25; y = 0.75", so xText becomes "0.25" and
    // rest "y = 0.75", from which yText becomes "0.75". If y is missing, x is still used and y
    // keeps 0.5.
    if (token('x') && token('=')) {
      const std::size_t end = rest.find(';');
      xText = rest.substr(0, end);
      rest = end == std::string::npos ? std::string() : TrimLeft(rest.substr(end + 1));
      if (token('y') && token('=')) yText = rest;
    }
  }
  // Only the texts are set here, as the model parses the trees of a state it takes in. A negative
  // result of AddState therefore fails the line.
  state.current.SetTextUnparsed(current);
  state.sigma.SetTextUnparsed(sigma);
  state.initialProbability.SetTextUnparsed(initial);
  state.x = ParseNumber(xText);
  state.y = ParseNumber(yText);
  if (AddState(state) < 0) return Fail(error, "Could not add state to model");
  return true;
}

// Looks for flags between the target index and the colon. Returns true if it found one and false
// if there is none or the text is bad; error tells these two apart. fast and inactive are only
// ever set to true, so the caller must start them at false.
bool Model::ParseRateFlags(const std::string& text, bool& fast, bool& inactive, bool& error) {
  error = false;
  const std::string u = Upper(text);
  const std::size_t colon = u.find(':');
  if (colon == std::string::npos) return Fail(error, "Token ':' not found in rate string");
  auto keyword = [&](std::size_t open, std::size_t close) {
    // The text between the parentheses must match a flag exactly apart from case; extra blanks
    // inside them make it unknown.
    const std::string inner = u.substr(open + 1, close - open - 1);
    if (inner == kFastFlag) fast = true;
    else if (inner == kInactiveFlag) inactive = true;
    else return false;
    return true;
  };
  const std::size_t open = u.find('(');
  // A parenthesis after the colon belongs to the rate expression, as in "1:a[0]*(V+1)", and is no
  // flag.
  if (open == std::string::npos || open > colon) return false;
  const std::size_t close = u.find(')', open);
  if (close == std::string::npos) return Fail(error, "Token ')' not found in rate string");
  if (close > colon) return Fail(error, "Token ')' after ':' in rate string");
  if (!keyword(open, close)) return Fail(error, "Bad rate string");
  // The second flag is optional, and the two may come in either order.
  const std::size_t open2 = u.find('(', close);
  if (open2 == std::string::npos || open2 > colon) return true;
  const std::size_t close2 = u.find(')', open2);
  if (close2 == std::string::npos || close2 > colon || !keyword(open2, close2)) return Fail(error, "Bad rate string");
  return true;
}

bool Model::ReadRateLine(const std::string& input, bool& error) {
  error = false;
  const std::string t = Trim(input);
  // The header that ends the section must pass this test to be recognised below; "PARAMETERS:" has
  // exactly 11 characters.
  if (t.size() < 11) return Fail(error, "rate string to short. Minimum 'FROM.TO.:.'");
  if (!StartsWith(t, "FROM")) {
    if (EqualsIgnoringCase(t, kParametersHeader)) return false;
    return Fail(error, "Rate string does not start with 'FROM'");
  }
  std::string s = t.substr(4);
  const std::size_t to = Upper(s).find("TO");
  if (!FoundAbove0(to)) return Fail(error, "Token 'TO' not found in rate string ");
  const int from = ParseInt(s.substr(0, to));
  if (from < 0) return Fail(error, "first index in rate string <0");
  // Checked against the states already read, which is why the states section has to come before
  // the transitions.
  if (from >= nStates_) return Fail(error, "first index in rate string >= NS");
  s = s.substr(to + 2);

  bool fast = false, inactive = false, flagError = false;
  const bool flags = ParseRateFlags(s, fast, inactive, flagError);
  // ParseRateFlags has already put its message into errorText; this passes it on and sets the
  // caller's error flag.
  if (flagError) return Fail(error, errorText);
  std::size_t colon = s.find(':');
  if (!FoundAbove0(colon)) return Fail(error, "Token ':' not found in rate string ");
  // Cuts out everything from the first parenthesis up to the colon, so " 1 (NOT ACTIVE) :2"
  // becomes " 1 :2" and the index can be parsed alone. The colon has moved, hence the new search.
  if (flags) s = s.substr(0, s.find('(')) + s.substr(colon);
  colon = s.find(':');
  const int target = ParseInt(s.substr(0, colon));
  if (target < 0) return Fail(error, "second index in rate string <0");
  if (target >= nStates_) return Fail(error, "second index in rate string >= NS");
  if (target == from) return Fail(error, "second index = first index in rate string");
  // A second line for the same direction is an error rather than an overwrite; the reverse
  // direction is a separate transition.
  if (Rate(from, target)) return Fail(error, "this transition has already been defined");
  const std::string expression = TrimLeft(s.substr(colon + 1));
  if (expression.empty()) return Fail(error, "rate string too short");
  if (!SetRate(from, target, expression, fast ? 1 : 0, inactive ? 0 : 1))
    return Fail(error, "Could not add rate to model");
  return true;
}

bool Model::ReadParameterLine(const std::string& input, bool& error) {
  error = false;
  const std::string t = Trim(input);
  if (t.size() < 6) return Fail(error, "parameter string to short. Minimum 'A[0]=0'");
  // The comparison ignores case, so the "a[" that ToText writes is accepted.
  if (!StartsWith(t, "A[")) return Fail(error, "parameter string does not start with 'A['");
  const std::string s = t.substr(2);
  const std::size_t close = s.find(']');
  if (!FoundAbove0(close)) return Fail(error, "Token ']' not found in parameter string ");
  const int index = ParseInt(s.substr(0, close));
  if (index < 0) return Fail(error, "index in parameter string <0");
  if (index >= kTextParameters) return Fail(error, "index in parameter string > 35");
  const std::size_t equals = s.find('=');
  if (!FoundAbove0(equals)) return Fail(error, "Token '=' not found in parameter string ");
  // Unlike functions and states, parameters may come in any order and with gaps; a repeated index
  // overwrites the earlier value.
  A[static_cast<std::size_t>(index)] = ParseNumber(s.substr(equals + 1));
  return true;
}
