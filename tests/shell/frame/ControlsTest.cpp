/*
 * Drives the number formatting, the entry fields, the buttons and the text windows through a
 * scripted backend, so typing, clicks, menus and dialogs run without a real screen. The prefix
 * tests call free functions with tables of input and expected output. The others share a fixture
 * that sets up the backend, a main frame and a parent window that records commands. A test acts on
 * the scripted control found by its id, then compares the control's text, the frame's live
 * settings, the undo history and the messages shown. Tests that count undo steps set the live
 * value first and then reset the history, so that value is the baseline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/Profile.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/DiagSet.h"
#include "shell/frame/GenericControls.h"
#include "shell/frame/MainFrame.h"
#include "shell/tree/TreePictures.h"

namespace {

using platform::ScriptedButton;
using platform::ScriptedEdit;

TEST(PrefixNumbers, FormatWithPrefix) {
  // Four significant digits are kept, so 123456 Hz is scaled to 123.456 and shown as 123.5 kHz. A
  // value below the smallest prefix stays with that prefix: 2e-19 V becomes 0.2 aV. Zero gets an
  // empty prefix between two blanks. The micro sign and the F are separate literals because F is a
  // hex digit and would otherwise be read as part of the escape.
  struct Case {
    double value;
    const char* unit;
    std::string text;
  } cases[] = {
      {-0.0015, "V", "-1.5 mV"},
      {0.0, "V", "0  V"},
      {2e-19, "V", "0.2 aV"},
      {1.5e-12, "A", "1.5 pA"},
      {3.3e-6, "F", "3.3 \xC2\xB5" "F"},
      {12.0, "V", "12 V"},
      {1e12, "Ohm", "1 TOhm"},
      {2.5e9, "Ohm", "2.5 GOhm"},
      {4.7e6, "Ohm", "4.7 MOhm"},
      {-2000.0, "Hz", "-2 kHz"},
      {1e-3, "s", "1 ms"},
      {7e-9, "s", "7 ns"},
      {5e-15, "C", "5 fC"},
      {123456.0, "Hz", "123.5 kHz"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatWithPrefix(c.value, c.unit), c.text) << c.value;
}

TEST(PrefixNumbers, ParseNumberWithUnit) {
  // The unit is optional and blanks are allowed around the prefix, so "3k" and "5 k V" both parse.
  // A prefix without a number counts as one: "mV" gives 0.001. Text left over after the unit, a
  // doubled prefix, and infinite or undefined numbers are refused.
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12mV", true, 0.012},  {"12 V", true, 12.0},    {"mV", true, 0.001},      {"3k", true, 3000.0},
      {"12", true, 12.0},     {" 1.5 \xC2\xB5V", true, 1.5e-6}, {"2uV", true, 2e-6}, {"-4 nV", true, -4e-9},
      {"1e-3V", true, 1e-3},  {"12xV", false, 0},      {"12 mVolt", false, 0},   {"", false, 0},
      {"   ", false, 0},      {"12kk", false, 0},      {"12Vm", false, 0},       {"5 k V", true, 5000.0},
      {"1e999 mV", false, 0}, {"-1e999", false, 0},    {"infV", false, 0},       {"nan", false, 0},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a parser that writes its output before refusing is noticed.
    double value = -777.0;
    EXPECT_EQ(ParseNumberWithUnit("V", c.text, value), c.ok) << c.text;
    if (c.ok) {
      // The tolerance is 1e-12 for values up to 1 and grows in proportion above that, so 3000 may
      // differ by 3e-9.
      EXPECT_NEAR(value, c.value, 1e-12 * std::max(1.0, std::abs(c.value))) << c.text;
    } else {
      EXPECT_EQ(value, -777.0) << "a refused text leaves the value: " << c.text;
    }
  }
}

TEST(PrefixNumbers, PrefixFactorIsExactAndCaseSensitive) {
  // The micro prefix is accepted as u, as the single byte B5 and as the two-byte UTF-8 form. Kilo
  // is lower case only, and the prefix must be exactly one symbol, so "mm" and the empty text
  // fail.
  struct Case {
    const char* prefix;
    bool ok;
    double factor;
  } cases[] = {{"T", true, 1e12}, {"G", true, 1e9},  {"M", true, 1e6},  {"k", true, 1e3},   {"m", true, 1e-3},
               {"u", true, 1e-6}, {"\xB5", true, 1e-6}, {"\xC2\xB5", true, 1e-6}, {"n", true, 1e-9},
               {"p", true, 1e-12}, {"f", true, 1e-15}, {"a", true, 1e-18}, {"K", false, 0}, {"mm", false, 0},
               {"", false, 0}};
  for (const Case& c : cases) {
    double factor = 42.0;
    EXPECT_EQ(PrefixFactor(c.prefix, factor), c.ok) << c.prefix;
    // Compared without a tolerance: the factor must be the same double as the literal, and a
    // refused prefix must leave the 42 in place.
    EXPECT_EQ(factor, c.ok ? c.factor : 42.0) << c.prefix;
  }
}

// Stands in for the window that owns the controls and keeps the command ids in order of arrival,
// so a test can tell a click passed on to the parent from one the control handled itself.
class Parent : public platform::Window {
 public:
  bool OnCommand(int id) override {
    commands.push_back(id);
    return true;
  }
  std::vector<int> commands;
};

class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() {
    // The profile is loaded before the main frame is created, so a frame that reads it during
    // construction cannot pick up what an earlier test left there.
    platform::CurrentProfile().FromText("");
    mainFrame = std::make_unique<CMainFrame>();
    // The 400 by 300 size given here is what the rectangles expected of the text windows further
    // down are worked out from.
    ui.Screen().Attach(parent, {400, 300});
  }
  // The lookup result is dereferenced at once, so the control with this id must already have been
  // created in the parent.
  ScriptedEdit& EditOf(int id) { return *ui.Screen().Find<ScriptedEdit>(parent, id); }
  ScriptedButton& ButtonOf(int id) { return *ui.Screen().Find<ScriptedButton>(parent, id); }

  // Declaration order matters. The guard refers to the backend and so comes after it, and both
  // exist before the constructor body creates the frame. Destruction runs the other way, so the
  // parent and the frame go while the backend is still installed.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  Parent parent;
};

// What the pane's number fields say when they refuse a text: the box the
// dialogs refuse a field in, naming the field.
std::vector<std::string> Refusals(const platform::ScriptedBackend& ui) {
  // Collects the texts in the order shown and checks the caption and icon of each on the way, so
  // callers need to compare only the wording and the number of messages.
  std::vector<std::string> texts;
  for (const platform::ShownMessage& m : ui.Messages()) {
    EXPECT_EQ(m.caption, "Vud") << m.text;
    EXPECT_EQ(m.icon, platform::Icon::Warning) << m.text;
    texts.push_back(m.text);
  }
  return texts;
}

TEST_F(ControlsTest, IntegerTextRefusesWhatIsNoIntegerWithinItsBounds) {
  const std::string refused = "channel: Please enter an integer between 1 and 10.";
  const std::string noInteger = "channel: Please enter an integer.";
  // Each case starts from a new field holding 4 with bounds 1 to 10. A whole number outside the
  // bounds gets the wording with the range, while text that is no integer gets the shorter one.
  // 99999999999 does not fit a 32-bit int and falls in the second group. The last case is
  // read-only: its commit succeeds without a message, but the typed 8 is dropped.
  struct Case {
    const char* typed;
    bool editable;
    int value;
    std::string message;  // empty: taken
  } cases[] = {{"7", true, 7, ""},           {" 9 ", true, 9, ""},          {"25", true, 4, refused},
               {"-3", true, 4, refused},      {"0", true, 4, refused},       {"7abc", true, 4, noInteger},
               {"x", true, 4, noInteger},     {"", true, 4, noInteger},      {"1e999", true, 4, noInteger},
               {"99999999999", true, 4, noInteger}, {"8", false, 4, ""}};
  for (const Case& c : cases) {
    ui.ClearRecords();
    Text field(parent, 10006, 4, 1, 10, c.editable, {0, 0, 30, 20});
    field.name = "channel";
    field.Control().SetText(c.typed);
    EXPECT_EQ(field.Commit(), c.message.empty()) << c.typed;
    EXPECT_EQ(field.GetIntValue(), c.value) << c.typed;
    // The control must show the stored value after the commit: " 9 " is rewritten as "9", and a
    // refused "25" goes back to "4".
    EXPECT_EQ(field.Control().GetText(), std::to_string(c.value)) << c.typed;
    EXPECT_EQ(Refusals(ui), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.typed;
    EXPECT_EQ(field.Control().IsReadOnly(), !c.editable);
  }
}

TEST_F(ControlsTest, RealTextsKeepTheirValueOnARefusedEntry) {
  Text volts(parent, 1, -0.07, -1e18, 1e18, "V", true, {0, 0, 80, 20});
  EXPECT_EQ(volts.Control().GetText(), "-70 mV");
  volts.Control().SetText("12 mV");
  // Reading the value also takes in the pending text. That is why no commit is called here, and
  // why the refused text below is replaced by the last good one as soon as the value is read.
  EXPECT_DOUBLE_EQ(volts.GetReal(), 0.012);
  EXPECT_EQ(volts.Control().GetText(), "12 mV");
  volts.Control().SetText("12xV");
  EXPECT_DOUBLE_EQ(volts.GetReal(), 0.012);
  EXPECT_EQ(volts.Control().GetText(), "12 mV");
  EXPECT_EQ(Refusals(ui), std::vector<std::string>{"Please enter a number."}) << "a field without a name";

  // With an empty unit the number is shown without a prefix: 0.5 stays "0.5" and does not become
  // 500 m.
  Text plain(parent, 2, 0.5, 0.0, 2.0, "", true, {0, 0, 80, 20}, Text::kReal);
  plain.name = "gain";
  EXPECT_EQ(plain.Control().GetText(), "0.5");
  // Numbers that are not finite are no numbers, not the maximum; one out
  // of the bounds is refused, not limited.
  struct Case {
    const char* typed;
    std::string message;
  } cases[] = {{"3.14159", "gain: Please enter a number between 0 and 2."},
               {"-0.1", "gain: Please enter a number between 0 and 2."},
               {"abc", "gain: Please enter a number."},
               {"", "gain: Please enter a number."},
               {"inf", "gain: Please enter a number."},
               {"1e999", "gain: Please enter a number."},
               {"-inf", "gain: Please enter a number."},
               {"nan", "gain: Please enter a number."},
               {"1.5x", "gain: Please enter a number."}};
  for (const Case& c : cases) {
    ui.ClearRecords();
    // Puts a known good value back before each case, so a case that was wrongly accepted cannot
    // affect the next one.
    plain.SetReal(1.5);
    plain.Control().SetText(c.typed);
    EXPECT_DOUBLE_EQ(plain.GetReal(), 1.5) << c.typed;
    EXPECT_EQ(plain.Control().GetText(), "1.5") << c.typed;
    EXPECT_EQ(Refusals(ui), std::vector<std::string>{c.message}) << c.typed;
  }
  ui.ClearRecords();
  plain.SetReal(1.234567);
  // The display is rounded to four significant digits. Reading the field must therefore not parse
  // the shown text again unless it was changed, or 1.234567 would turn into 1.235.
  EXPECT_EQ(plain.Control().GetText(), "1.235");
  EXPECT_DOUBLE_EQ(plain.GetReal(), 1.234567) << "a field left as shown keeps every digit";
  plain.Control().SetText("1.75");
  EXPECT_DOUBLE_EQ(plain.GetReal(), 1.75);
  EXPECT_TRUE(ui.Messages().empty());

  Text label(parent, 3, "channel", false, {0, 0, 80, 20});
  // Text set from code reaches the control even while it is read-only, so it is the field that has
  // to ignore it when read.
  label.Control().SetText("typed");
  EXPECT_EQ(label.GetText(), "channel") << "a read-only text keeps its own";
  label.EnableWindow(true);
  EXPECT_TRUE(label.Editable());
  label.Control().SetText("typed");
  EXPECT_EQ(label.GetText(), "typed");
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(ControlsTest, ReturnInATextHandsTheFocusToItsWindow) {
  Text field(parent, 10006, 0, 0, 1000, true, {0, 0, 30, 20});
  int left = 0;
  // Counts how often the field reports losing the focus. Return moves the focus to the parent, and
  // that must be reported once, not once for the key and again for the focus change.
  field.onKillFocus = [&] { ++left; };
  field.Control().SetFocus();
  EditOf(10006).SetText("");
  EditOf(10006).UserType("5");
  EditOf(10006).UserPressReturn();
  EXPECT_TRUE(parent.HasFocus());
  EXPECT_EQ(left, 1);
  EXPECT_EQ(field.GetIntValue(), 5);
}

TEST_F(ControlsTest, FrequencyBoxCommitsOnReturnAndLeaving) {
  VudSettings& live = mainFrame->live;
  live.FilterCutoff = 2000.0;
  // Makes the 2000 Hz just set the starting point of the history, so a change of the undo index
  // below can come only from the entries.
  mainFrame->history.ResetSlots();
  FreqEditBox box(*mainFrame, 14274, {0, 0, 80, 20}, parent);
  box.Show();
  EXPECT_EQ(box.Control().GetText(), "2000");

  // Every text the general settings dialog refuses for this field is
  // refused here, in its words, and the cut-off stays as it was.
  const std::string range = "Filter cut-off (Hz): Please enter a number between 0 and 1e+015.";
  const std::string noNumber = "Filter cut-off (Hz): Please enter a number.";
  // The cases run in order on one box and build on each other: after "1500" is taken, the refused
  // texts that follow must leave 1500. The upper bound is 1e15, so 2e15 is out of range, while
  // 1e999 overflows a double and counts as no number. 12345.678 is stored in full although the box
  // shows 12346.
  struct Case {
    const char* typed;
    double cutoff;
    std::string shown;
    std::string message;  // empty: taken, with an undo step
  } cases[] = {{"-5", 2000.0, "2000", range},
               {"-100", 2000.0, "2000", range},
               {"1500", 1500.0, "1500", ""},
               {"abc", 1500.0, "1500", noNumber},
               {"", 1500.0, "1500", noNumber},
               {"1e999", 1500.0, "1500", noNumber},
               {"inf", 1500.0, "1500", noNumber},
               {"nan", 1500.0, "1500", noNumber},
               {"12abc", 1500.0, "1500", noNumber},
               {"2e15", 1500.0, "1500", range},
               {"0", 0.0, "0", ""},
               {"12345.678", 12345.678, "12346", ""}};
  for (const Case& c : cases) {
    ui.ClearRecords();
    const int undoIndex = mainFrame->history.UndoIndex();
    EditOf(14274).SetText("");
    EditOf(14274).UserType(c.typed);
    EditOf(14274).UserPressReturn();
    EXPECT_DOUBLE_EQ(live.FilterCutoff, c.cutoff) << c.typed;
    EXPECT_EQ(box.Control().GetText(), c.shown) << c.typed;
    // An accepted entry must move the undo index and a refused one must not, so Undo never steps
    // through an entry that changed nothing.
    EXPECT_EQ(mainFrame->history.UndoIndex() != undoIndex, c.message.empty()) << c.typed;
    EXPECT_EQ(Refusals(ui), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.typed;
  }

  // The general settings dialog refuses the same texts with the same words.
  for (const Case& c : cases) {
    if (c.message.empty()) continue;
    ui.ClearRecords();
    DiagSet dialog;
    ui.AnswerDialogOk({platform::DialogAction::Text(1017, c.typed)});
    // The scripted OK is refused, so the dialog does not close with IDOK and the call ends as a
    // cancel.
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL) << c.typed;
    EXPECT_EQ(Refusals(ui), std::vector<std::string>{c.message}) << c.typed;
  }

  box.Control().SetFocus();
  // The text is set without Return, so only the loss of focus can carry the 800 into the settings.
  EditOf(14274).SetText("800");
  EditOf(14274).UserLeave();
  EXPECT_DOUBLE_EQ(live.FilterCutoff, 800.0) << "leaving the field commits";
}

TEST_F(ControlsTest, UndoAfterAFrequencyEntryRestoresTheOldFrequency) {
  VudSettings& live = mainFrame->live;
  live.FilterCutoff = 1000.0;
  mainFrame->history.ResetSlots();
  FreqEditBox box(*mainFrame, 14274, {0, 0, 80, 20}, parent);
  // Each commit adds one step to the baseline of 1000, giving 1000, 2000, 3000. Two undos walk
  // back to 1000 and two redos return to 3000.
  for (const char* typed : {"2000", "3000"}) {
    EditOf(14274).SetText(typed);
    box.Commit();
  }
  mainFrame->history.Undo();
  EXPECT_DOUBLE_EQ(live.FilterCutoff, 2000.0);
  mainFrame->history.Undo();
  EXPECT_DOUBLE_EQ(live.FilterCutoff, 1000.0);
  mainFrame->history.Redo();
  mainFrame->history.Redo();
  EXPECT_DOUBLE_EQ(live.FilterCutoff, 3000.0) << "Redo returns to the entered frequency";
}

TEST_F(ControlsTest, ComponentFieldTakesOneToTwelve) {
  VudSettings& live = mainFrame->live;
  live.NumberOfComponents = 2;
  mainFrame->history.ResetSlots();
  NumberOfComponentsEdit field(*mainFrame, 14272, {0, 0, 40, 20}, parent);
  // What is typed takes effect as it is typed; a text left behind (Return or
  // the focus moving on) that is no number of components is refused as the
  // general settings dialog refuses it, and the field shows the setting.
  const std::string range = "Number of components: Please enter an integer between 1 and 12.";
  const std::string noInteger = "Number of components: Please enter an integer.";
  // The cases share one field, so the expected number carries over from the last accepted entry.
  // Typing 3 a second time is valid but changes nothing, and so must not add an undo step.
  struct Case {
    const char* typed;
    int components;
    bool pushed;
    std::string message;
  } cases[] = {{"3", 3, true, ""},          {"3", 3, false, ""},          {"0", 3, false, range},
               {"13", 3, false, range},     {"-100", 3, false, range},    {"12", 12, true, ""},
               {"x", 12, false, noInteger}, {"abc", 12, false, noInteger}, {"", 12, false, noInteger},
               {"1e999", 12, false, noInteger}, {"4x", 12, false, noInteger}, {"inf", 12, false, noInteger},
               {"nan", 12, false, noInteger}};
  for (const Case& c : cases) {
    ui.ClearRecords();
    const int undoIndex = mainFrame->history.UndoIndex();
    EditOf(14272).SetFocus();
    EditOf(14272).SetText("");
    EditOf(14272).UserType(c.typed);
    EditOf(14272).UserPressReturn();
    // Return has already dealt with the text, so leaving the field afterwards must not report the
    // same refusal again.
    EditOf(14272).UserLeave();
    EXPECT_EQ(live.NumberOfComponents, c.components) << c.typed;
    EXPECT_EQ(field.Control().GetText(), std::to_string(c.components)) << c.typed;
    EXPECT_EQ(mainFrame->history.UndoIndex() != undoIndex, c.pushed) << c.typed;
    EXPECT_EQ(Refusals(ui), c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message})
        << c.typed << ": one message, not one per way of leaving";
    if (c.message.empty()) continue;
    DiagSet dialog;
    // Drops the field's own refusal first, so that the comparison below sees only what the dialog
    // says.
    ui.ClearRecords();
    ui.AnswerDialogOk({platform::DialogAction::Text(1002, c.typed)});
    dialog.DoModal();
    EXPECT_EQ(Refusals(ui), std::vector<std::string>{c.message}) << "the dialog's words: " << c.typed;
  }
  field.Control().Show(false);
  // 5 is a valid number of components, so only the hidden state of the control can keep the
  // setting at 12.
  EditOf(14272).SetText("5");
  field.OnNotify();
  EXPECT_EQ(live.NumberOfComponents, 12) << "a hidden field is not read";
}

TEST_F(ControlsTest, RelevantSegmentButtonSetsTheSegmentWithAnUndoStep) {
  mainFrame->live.RelevantSegment = 0;
  mainFrame->history.ResetSlots();
  RelSegButton button(*mainFrame, 3, 1782, "3", {0, 0, 30, 20}, parent, true);
  ButtonOf(1782).UserClick();
  EXPECT_EQ(mainFrame->live.RelevantSegment, 3);
  EXPECT_EQ(mainFrame->history.UndoIndex(), 1);
  // A slot holds the settings as they are after the change: slot 0 is the baseline with segment 0,
  // slot 1 the state with segment 3.
  EXPECT_EQ(mainFrame->history.UndoSlot(1).RelevantSegment, 3);
  EXPECT_TRUE(parent.commands.empty()) << "the click is the button's own";
}

TEST_F(ControlsTest, ColorButtonShowsTheBitmapOfItsState) {
  ColorButton button(500, tree_pictures::kDataToPasteBitmap, tree_pictures::kSeriesIcon, {40, 0, 80, 50}, parent);
  EXPECT_EQ(button.State(), 0);
  // Draws the picture the button currently shows on a recording canvas and looks for the word
  // "paste", which tells the on bitmap from the off one without comparing pixels.
  auto drawn = [&](ScriptedButton& b) {
    platform::RecordingCanvas canvas;
    b.GetPicture(b.ShownPicture()).draw(canvas);
    return canvas.HasText("paste");
  };
  EXPECT_FALSE(drawn(ButtonOf(500)));
  button.SetState(true);
  EXPECT_EQ(button.State(), 1);
  EXPECT_TRUE(drawn(ButtonOf(500)));
  ButtonOf(500).Enable(false);
  EXPECT_TRUE(drawn(ButtonOf(500))) << "disabled, it still shows the on bitmap";
  ButtonOf(500).Enable(true);
  ButtonOf(500).UserClick();
  EXPECT_EQ(parent.commands, std::vector<int>{500});
}

TEST_F(ControlsTest, VudButtonKinds) {
  VudButton push(10004, VudButton::kPushButton, false, "^", {0, 0, 20, 20}, parent);
  VudButton autoBox(20, VudButton::kCheckBox, true, "auto", {0, 0, 20, 20}, parent);
  VudButton plainBox(21, VudButton::kCheckBox, false, "plain", {0, 0, 20, 20}, parent);
  // 7 is not one of the known kinds, so no control is created and the pointer stays null. Code
  // that uses the control of a button must allow for that.
  VudButton none(22, 7, false, "none", {0, 0, 20, 20}, parent);
  EXPECT_EQ(push.Control()->Kind(), platform::ButtonKind::Push);
  EXPECT_EQ(none.Control(), nullptr);
  ButtonOf(10004).UserClick();
  ButtonOf(20).UserClick();
  ButtonOf(21).UserClick();
  EXPECT_TRUE(autoBox.Control()->GetCheck());
  // The third constructor argument decides whether the box toggles itself. Without it a click is
  // still sent to the parent, but the check mark is left to the owner.
  EXPECT_FALSE(plainBox.Control()->GetCheck()) << "a plain check box keeps its state";
  EXPECT_EQ(parent.commands, (std::vector<int>{10004, 20, 21}));
}

TEST_F(ControlsTest, PushButtonForwardsItsKind) {
  std::vector<int> forwarded;
  mainFrame->hooks.forwardButton = [&](int kind) { forwarded.push_back(kind); };
  PushButton one(*mainFrame, 1, 301, "Fit", {0, 0, 40, 20}, parent);
  PushButton two(*mainFrame, 2, 302, "Next", {0, 0, 40, 20}, parent);
  ButtonOf(302).UserClick();
  ButtonOf(301).UserClick();
  // The hook receives the kind, not the control id, in the order of the clicks: 302 was clicked
  // first and has kind 2.
  EXPECT_EQ(forwarded, (std::vector<int>{2, 1}));
}

TEST_F(ControlsTest, ResultFieldCopiesItsSelectionOnRightClick) {
  MyEdit field(1200, {0, 0, 100, 20}, parent);
  field.Control().SetText("12.5 pA");
  field.Control().SetSel(0, 4);
  // Answer 0 means that no menu item is chosen. The selection is on the clipboard all the same, so
  // the right click itself does the copying, before any choice counts.
  ui.AnswerMenu(0);
  EditOf(1200).UserRightClick({5, 5});
  EXPECT_EQ(ui.GetClipboardText(), "12.5");
  ui.AnswerMenu(MyEdit::kSelectAll);
  EditOf(1200).UserRightClick({5, 5});
  EXPECT_EQ(ui.GetClipboardText(), "12.5 pA");
}

TEST_F(ControlsTest, TextWindowMenu) {
  int parsed = 0, closed = 0;
  // The first callback is run by the parse item of the menu, the second by closing the window.
  MyEditCtrl window(parent, {[&] { ++parsed; }, [&] { ++closed; }});
  ScriptedEdit& edit = EditOf(MyEditCtrl::kControlId);
  EXPECT_EQ(edit.Kind(), platform::EditKind::Rich);
  EXPECT_EQ(edit.GetRect(), (platform::Rect{50, 50, 380, 280}));
  edit.SetText("state A\r\nstate B");

  ui.AnswerMenu(MyEditCtrl::kSelectAll);
  edit.UserRightClick({10, 10});
  ASSERT_EQ(ui.Menus().size(), 1u);
  EXPECT_EQ(ui.Menus()[0].resourceId, 198);
  for (const platform::MenuItem& item : ui.Menus()[0].items) {
    EXPECT_TRUE(item.separator || item.enabled) << item.text;
  }
  int start = 0, end = 0;
  edit.GetSel(start, end);
  // Both lines have 7 characters and the line break counts as two, so the full selection is 16
  // long.
  EXPECT_EQ(end - start, 16);

  // The order matters: copy needs the selection made above, and paste can bring the text back only
  // because it was copied before everything was deleted.
  for (int id : {MyEditCtrl::kCopy, MyEditCtrl::kDeleteAllText, MyEditCtrl::kPaste, MyEditCtrl::kParse}) {
    ui.AnswerMenu(id);
    edit.UserRightClick({10, 10});
  }
  EXPECT_EQ(edit.GetText(), "state A\r\nstate B") << "copied, emptied, pasted back";
  EXPECT_EQ(parsed, 1);
  window.OnClose();
  EXPECT_EQ(closed, 1);
  window.ShowFullSize();
  // Full size covers the whole area the parent was attached with.
  EXPECT_EQ(edit.GetRect(), (platform::Rect{0, 0, 400, 300}));
  window.Hide();
  EXPECT_FALSE(edit.IsVisible());

  // Without callbacks the window can still be created, but it must report that it does not handle
  // the parse command.
  MyEditCtrl bare(parent, {});
  EXPECT_FALSE(bare.Handles(MyEditCtrl::kParse)) << "greyed without a state editor behind it";
}

TEST_F(ControlsTest, BinomialDataField) {
  MyEditCtrlVud field(parent);
  EXPECT_EQ(field.Control().GetRect(), (platform::Rect{220, 80, 395, 295}));
  // Closing has no effect on this field, unlike the text window above, which passes the close on
  // to its callback.
  field.OnClose();
  EXPECT_TRUE(field.Control().IsVisible());
}

}  // namespace
