/*
 * Edits small models and checks that references by number, such as p[2] or w[1], either follow the
 * edit or block it. A test builds a model, changes it and reads the texts back, partly through the
 * fixture's helpers, which turn lookups into comparable values. Refused edits must leave the model
 * as it was, and some also show a message that the scripted backend keeps in order. IsReady then
 * tells whether the edited model can still be used.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "models/model/Model.h"
#include "platform/scripted/ScriptedBackend.h"

using platform::ScopedBackend;
using platform::ScriptedBackend;

namespace {

class ModelEditingTest : public ::testing::Test {
 protected:
  // A missing transition reads as "-", which keeps it apart from any rate text used here.
  std::string RateText(int from, int to) {
    std::string text;
    int fast = 0, active = 0;
    return m.GetRate(from, to, text, fast, active) ? text : "-";
  }
  // The result of GetRate is ignored; starting at -1 keeps a flag that was never written from
  // passing for 0 or 1.
  int FastFlag(int from, int to) {
    std::string text;
    int fast = -1, active = 0;
    m.GetRate(from, to, text, fast, active);
    return fast;
  }
  std::string StateCurrent(int i) {
    ModelState s;
    return m.GetState(i, s) ? s.current.Text() : "-";
  }

  ScriptedBackend ui;
  ScopedBackend guard{ui};
  Model m;
};

TEST_F(ModelEditingTest, AddStateRefusesAFullModelAndPositionsOutside) {
  // Positions run from 0 to 1 in both directions. AddState returns the new index or -1, and the
  // refused calls take no slot, as the loop below still starts at index 0.
  EXPECT_EQ(m.AddState(MakeState("0", "S", 1.2, 0.5)), -1);
  EXPECT_EQ(m.AddState(MakeState("0", "S", 0.5, -0.1)), -1);
  EXPECT_EQ(m.AddState(MakeState("(x", "S")), -1) << "does not parse";
  for (int i = 0; i < Model::kMaxStates; ++i) ASSERT_EQ(m.AddState(MakeState("0")), i);
  EXPECT_EQ(m.AddState(MakeState("0")), -1);
  EXPECT_EQ(m.NStates(), 100);
  ModelState s;
  ASSERT_TRUE(m.GetState(57, s));
  EXPECT_EQ(s.index, 57);
}

// The model text writes a state on one line with ";" between its fields
// and reads back a label of one character or more: what it cannot carry
// is refused wherever a label or a state expression is set, so that every
// model reads back from its own text.
TEST_F(ModelEditingTest, StateFieldsTheModelTextCannotCarryAreRefused) {
  BuildModel(m, 2, {{0, 1, "1"}, {1, 0, "2"}});
  struct Label {
    const char* label;
    const char* fault;
  };
  const Label refused[] = {
      {"a;b", "the state label \"a;b\" holds \";\", which separates a state's fields in the model text"},
      {"", "the state label \"\" is empty; a label needs at least one character"},
      {"two\nlines", "the state label \"two\nlines\" holds a line break or another control character, which the "
                     "model text cannot carry"},
      {"cr\r", "the state label \"cr\r\" holds a line break or another control character, which the model text "
               "cannot carry"},
  };
  for (const Label& c : refused) {
    SCOPED_TRACE(c.label);
    // The same labels are tried by the plain check, on an existing state and on a new one, so no
    // way of setting a label may skip the rule. The fault text quotes the label unchanged, line
    // breaks included.
    EXPECT_EQ(StateLabelFault(c.label), c.fault);
    EXPECT_FALSE(m.ChangeLabel(0, c.label));
    EXPECT_EQ(m.AddState(MakeState("0", c.label)), -1);
  }
  ModelState s;
  m.GetState(0, s);
  EXPECT_EQ(s.label, "S0") << "a refused label leaves the old one";
  EXPECT_EQ(m.NStates(), 2);

  // A ";" in an expression can only stand in a comment, where it still
  // ends the field in the text.
  EXPECT_FALSE(m.Changecurrent(0, "5 'closed; slow"));
  EXPECT_FALSE(m.ChangeSigma(0, "0.1 'a;b"));
  EXPECT_FALSE(m.ChangeInitProb(0, "1 'x\ny"));
  // The fifth argument is the sigma expression, so a new state has its expressions checked as well
  // as its label.
  EXPECT_EQ(m.AddState(MakeState("0", "S", 0.5, 0.5, "0 'a;b")), -1);
  m.GetState(0, s);
  EXPECT_EQ(s.current.Text(), "0");

  // Labels of blanks, "#", "=", ":" and section words are carried.
  const char* const kept[] = {" padded ", "#1", "x = 0.5", "RATES:", "i=3", "'quote", "\xc3\xa9tat"};
  // The last label holds UTF-8 bytes above 0x7f. Where char is signed they are negative, and a
  // plain "less than blank" test would take them for control characters.
  for (const char* label : kept) EXPECT_TRUE(m.ChangeLabel(0, label)) << label;
  // The same kind of comment with a comma passes, so comments as such are allowed.
  EXPECT_TRUE(m.Changecurrent(0, "5 'closed, slow"));
}

TEST_F(ModelEditingTest, RemovingAStateRenumbersTransitionsAndOccupancies) {
  // BuildModel gives a state its own number as current text, so StateCurrent shows which old state
  // sits at an index after renumbering.
  BuildModel(m, 3, {{0, 1, "1"}, {1, 2, "2"}, {2, 0, "3"}});
  ASSERT_TRUE(m.AddFunction("p[2]*2+p[0]"));
  ASSERT_TRUE(m.SetGatingCurrentFunction("p[2]"));
  // No function names state 1, so it can go. Both transitions that touch it disappear, and 2 -> 0
  // becomes 1 -> 0.
  ASSERT_TRUE(m.RemoveState(1));
  EXPECT_EQ(m.NStates(), 2);
  EXPECT_EQ(StateCurrent(1), "2") << "the old state 2";
  ModelState s;
  m.GetState(1, s);
  EXPECT_EQ(s.index, 1);
  EXPECT_EQ(RateText(1, 0), "3");
  EXPECT_EQ(RateText(0, 1), "-");
  std::string text;
  m.GetFunction(0, text);
  // References above the removed index drop by one; p[0] lies below it and stays.
  EXPECT_EQ(text, "p[1]*2+p[0]");
  m.GetGatingCurrentFunction(text);
  EXPECT_EQ(text, "p[1]");
  EXPECT_TRUE(m.IsReady());

  // A state in use by a function or the gating function stays.
  EXPECT_FALSE(m.RemoveState(0));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "State used in function string 0. The expression p[0] refers to this state.");
  // This frees state 1 from the function list, so the gating function is what still holds it.
  ASSERT_TRUE(m.ChangeFunction(0, "x"));
  EXPECT_FALSE(m.RemoveState(1));
  EXPECT_EQ(ui.Messages().back().text, "State used in special function string. The expression p[1] refers to this state.");
  EXPECT_EQ(m.NStates(), 2);
}

// The parser reads P[2] and p [2] as p[2]: such a reference keeps its state
// from being removed and follows the renumbering of the others.
TEST_F(ModelEditingTest, StateReferencesInAnyCaseAndWithBlanks) {
  BuildModel(m, 3, {{0, 1, "1"}, {1, 2, "2"}, {2, 0, "3"}});
  ASSERT_TRUE(m.AddFunction("P[2]*1e-12"));
  ASSERT_TRUE(m.SetGatingCurrentFunction("p [0]+P [ 2 ]"));
  // Both the function and the gating function name state 2, yet one message appears: the function
  // list is searched first and the first hit ends the search.
  EXPECT_FALSE(m.RemoveState(2));
  ASSERT_EQ(ui.Messages().size(), 1u);
  // The message writes the reference in plain form, p[2], whatever the spelling in the text.
  EXPECT_EQ(ui.Messages()[0].text, "State used in function string 0. The expression p[2] refers to this state.");
  EXPECT_EQ(m.NStates(), 3);
  ASSERT_TRUE(m.ChangeFunction(0, "x"));
  EXPECT_FALSE(m.RemoveState(2));
  EXPECT_EQ(ui.Messages().back().text,
            "State used in special function string. The expression p[2] refers to this state.");
  // The reference is put back so that the removal below has something to renumber.
  ASSERT_TRUE(m.ChangeFunction(0, "P[2]*1e-12"));

  ASSERT_TRUE(m.RemoveState(1));
  std::string text;
  m.GetFunction(0, text);
  EXPECT_EQ(text, "P[1]*1e-12") << "still the old state 2";
  m.GetGatingCurrentFunction(text);
  // Renumbering replaces what stands between the brackets, so " 2 " becomes "1" without its
  // blanks, while the letter's case and the blank before the bracket survive.
  EXPECT_EQ(text, "p [0]+P [1]");
}

TEST_F(ModelEditingTest, DuplicateStateGetsNoTransitions) {
  BuildModel(m, 3, {{0, 1, "1"}, {1, 2, "2"}, {2, 0, "3"}});
  // The copy goes in right behind its original: old state 2 moves to index 3, and its transitions
  // move along, so 1 -> 2 reads as 1 -> 3.
  ASSERT_TRUE(m.DuplicateState(1));
  ASSERT_EQ(m.NStates(), 4);
  EXPECT_EQ(StateCurrent(2), "1");
  EXPECT_EQ(StateCurrent(3), "2");
  EXPECT_EQ(RateText(0, 1), "1");
  EXPECT_EQ(RateText(1, 3), "2");
  EXPECT_EQ(RateText(3, 0), "3");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(RateText(2, i), "-");
    EXPECT_EQ(RateText(i, 2), "-");
  }
  EXPECT_FALSE(m.IsReady()) << "the copy is not connected yet";
}

TEST_F(ModelEditingTest, TheFastFlagBelongsToThePair) {
  BuildModel(m, 2, {{1, 0, "4"}});
  ASSERT_TRUE(m.SetRate(0, 1, "5", 1, 1));
  // The flag was given for 0 -> 1, but the reverse rate, set earlier without it, now carries it
  // too. Clearing it from the other side below clears both.
  EXPECT_EQ(FastFlag(1, 0), 1);
  ASSERT_TRUE(m.SetRate(1, 0, "6", 0, 1));
  EXPECT_EQ(FastFlag(0, 1), 0);
  EXPECT_EQ(FastFlag(1, 0), 0);
  // Refused in turn: a transition from a state to itself, a target past the last state, and a text
  // that does not parse.
  EXPECT_FALSE(m.SetRate(0, 0, "1", 0, 1));
  EXPECT_FALSE(m.SetRate(0, 2, "1", 0, 1));
  EXPECT_FALSE(m.SetRate(0, 1, "*", 0, 1));
  EXPECT_EQ(RateText(0, 1), "5") << "a refused text changes nothing";
  EXPECT_TRUE(m.RemoveRate(0, 1));
  // A second removal finds no transition and reports false.
  EXPECT_FALSE(m.RemoveRate(0, 1));
}

TEST_F(ModelEditingTest, InsertingAVariableRenumbersEveryExpression) {
  m.AddState(MakeState("w[1]", "C", 0.5, 0.5, "w[0]", "w[1]+1"));
  m.AddState(MakeState("0"));
  m.SetRate(0, 1, "w[1]", 0, 1);
  m.SetRate(1, 0, "1", 0, 1);
  m.AddVariable("x");
  m.AddVariable("w[0]*2");
  m.AddFunction("x+w[1]");
  m.SetGatingCurrentFunction("w[0]+p[1]");
  ASSERT_TRUE(m.IsReady());
  // Inserting at 0 shifts both old variables, so w indices rise by one in states, rates,
  // variables, functions and the gating function.
  ASSERT_TRUE(m.InsertVariable("7", 0));
  EXPECT_EQ(m.NVariables(), 3);
  std::string text;
  m.GetVariable(0, text);
  EXPECT_EQ(text, "7");
  m.GetVariable(2, text);
  EXPECT_EQ(text, "w[1]*2");
  EXPECT_EQ(RateText(0, 1), "w[2]");
  ModelState s;
  m.GetState(0, s);
  EXPECT_EQ(s.current.Text(), "w[2]");
  EXPECT_EQ(s.sigma.Text(), "w[1]");
  EXPECT_EQ(s.initialProbability.Text(), "w[2]+1");
  m.GetFunction(0, text);
  EXPECT_EQ(text, "x+w[2]");
  m.GetGatingCurrentFunction(text);
  // p[1] is a state reference and must not move with the variables.
  EXPECT_EQ(text, "w[1]+p[1]");
  // The renumbered trees evaluate the renumbered variables.
  m.CheckModel();
  ASSERT_TRUE(m.IsReady());
  // With x = 3 the variables are w[0] = 7, w[1] = x = 3 and w[2] = w[1] * 2 = 6, so the rate w[2]
  // is 6. A tree still reading w[1] would give 3.
  EXPECT_EQ(m.RateAt(3.0, 0, 1), 6.0);

  // The list holds three variables, so 5 and -1 lie outside; the last call has a valid position
  // but a text that does not parse.
  EXPECT_FALSE(m.InsertVariable("1", 5));
  EXPECT_FALSE(m.InsertVariable("1", -1));
  EXPECT_FALSE(m.InsertVariable("(", 1));
}

TEST_F(ModelEditingTest, RemovingAVariableInUseIsRefused) {
  m.AddState(MakeState("w[0]"));
  m.AddState(MakeState("w[1]"));
  m.SetRate(0, 1, "1", 0, 1);
  m.AddVariable("1");
  m.AddVariable("x");
  m.AddVariable("w[1]+1");
  ASSERT_TRUE(m.SetGatingCurrentFunction("AUTO"));
  // w[0] is held by the current of state 0; w[1] by state 1 and by variable 2.
  EXPECT_FALSE(m.RemoveVariable(0));
  EXPECT_FALSE(m.RemoveVariable(1));
  EXPECT_EQ(m.NVariables(), 3);
  EXPECT_EQ(StateCurrent(1), "w[1]");

  // This drops the sole use of w[0]. Its removal then moves w[1] to w[0] wherever it is used.
  ASSERT_TRUE(m.Changecurrent(0, "2"));
  ASSERT_TRUE(m.RemoveVariable(0));
  std::string text;
  m.GetVariable(1, text);
  EXPECT_EQ(text, "w[0]+1");
  EXPECT_EQ(StateCurrent(1), "w[0]");
  m.GetGatingCurrentFunction(text);
  EXPECT_EQ(text, "AUTO");

  // The last variable always goes; a model that used it is not ready.
  ASSERT_TRUE(m.RemoveVariable(1));
  ASSERT_TRUE(m.RemoveVariable(0));
  EXPECT_EQ(m.NVariables(), 0);
  EXPECT_FALSE(m.IsReady());
  EXPECT_FALSE(m.RemoveLastVariable());
}

TEST_F(ModelEditingTest, VariableReferencesInAnyCaseAndWithBlanks) {
  // The expression names w[3] before any variable exists; a state accepts it, and the four
  // variables added below supply it.
  m.AddState(MakeState("W [3]"));
  m.AddState(MakeState("0"));
  m.SetRate(0, 1, "1", 0, 1);
  m.SetRate(1, 0, "1", 0, 1);
  for (const char* v : {"1", "2", "W[1]*3", "x"}) ASSERT_TRUE(m.AddVariable(v));
  EXPECT_FALSE(m.RemoveVariable(1)) << "W[1] is in use";
  EXPECT_EQ(m.NVariables(), 4);
  std::string text;
  m.GetVariable(2, text);
  EXPECT_EQ(text, "W[1]*3");

  ASSERT_TRUE(m.RemoveVariable(0));
  m.GetVariable(1, text);
  EXPECT_EQ(text, "W[0]*3");
  // Old variable 3 is now 2, and the upper case letter and the blank stay as typed.
  EXPECT_EQ(StateCurrent(0), "W [2]");
}

TEST_F(ModelEditingTest, FunctionsAndTheGatingFunction) {
  for (int i = 0; i < Model::kMaxFunctions; ++i) ASSERT_TRUE(m.AddFunction("x"));
  EXPECT_FALSE(m.AddFunction("x"));
  EXPECT_TRUE(ui.Messages().empty()) << "no message for a full list";
  EXPECT_TRUE(m.RemoveLastFunction());
  EXPECT_EQ(m.NFunctions(), 99);

  EXPECT_FALSE(m.SetGatingCurrentFunction("p[0]+y"));
  // Starting from 0 shows that setting an automatic text turns the switch on by itself.
  m.autoGatingCurrent = 0;
  EXPECT_TRUE(m.SetGatingCurrentFunction("auto 'computed"));
  EXPECT_EQ(m.autoGatingCurrent, 1);
  EXPECT_TRUE(m.SetGatingCurrentFunction("p[0]*2"));
  EXPECT_EQ(m.autoGatingCurrent, 0);
  m.ClearGatingCurrentFunction();
  // The text starts non-empty, so the getter has to overwrite it even when the function is empty.
  std::string text = "x";
  m.GetGatingCurrentFunction(text);
  EXPECT_EQ(text, "");
  // IsAutoCurrentText counts an empty text as automatic, but clearing does not derive the switch
  // from it.
  EXPECT_EQ(m.autoGatingCurrent, 0) << "clearing keeps the switch";
}

TEST_F(ModelEditingTest, AutoCurrentTexts) {
  const struct {
    const char* text;
    bool automatic;
  } cases[] = {
      {"", true},           {"AUTO", true},          {"auto", true},     {"Auto 'by charges", true},
      {"x 'AUTO", false},   {"p[0]*2", false},       {"AUT", false},     {"xAUTO", true},
      {" AUTO", true},      {"AUTO'", true},
  };
  // AUTO counts in any case and anywhere before the comment sign, so "xAUTO" matches and "x 'AUTO"
  // does not. An empty text is automatic as well.
  for (const auto& c : cases) EXPECT_EQ(IsAutoCurrentText(c.text), c.automatic) << '"' << c.text << '"';
}

TEST_F(ModelEditingTest, AddVariableShowsItsParseMessage) {
  EXPECT_FALSE(m.AddVariable("x+y"));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Error parsing the function string. (Model::Changecurrent)");
  for (int i = 0; i < Model::kMaxVariables; ++i) ASSERT_TRUE(m.AddVariable("1"));
  EXPECT_FALSE(m.AddVariable("1"));
  // Position 3 is valid, so it is the full list that stops the insertion.
  EXPECT_FALSE(m.InsertVariable("1", 3));
}

}  // namespace
