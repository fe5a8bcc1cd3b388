/*
 * Drives dialogs, a popup menu and file choosers with no user present: a scripted backend supplies
 * the input and logs what was shown. Each test installs the backend, queues its answers, makes the
 * modal call and then checks both the result and the log. Answers must be queued before the call
 * that consumes them. TestDialog binds its controls to a caller's Values by reference, so an
 * accepted edit shows up directly in the struct the test holds.
 */
#include "platform/Dialog.h"

#include <gtest/gtest.h>

#include "platform/scripted/ScriptedBackend.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// The defaults pass the dialog's own limits: 5 lies in 1 to 12, and 0.1 lies below 1 - 0.3. A test
// that changes one field can therefore fail only because of that field.
struct Values {
  int count = 5;
  double left = 0.1;
  double right = 0.3;
  int flag = 0;
  int kind = 2;
  std::string name = "abc";
};

// Keeps a reference to the Values, which must outlive the dialog.
class TestDialog : public Dialog {
 public:
  // The true on 1222 opens a radio group that 1223 and 1224 join. The three ids must stay
  // consecutive and agree with the count of 3 passed to Radio in DoDataExchange.
  explicit TestDialog(Values& v) : Dialog(135, "General Settings"), v_(v) {
    AddEdit(1002, "Number of components");
    AddEdit(1014, "Offset X (left)");
    AddCheck(1037, "Leak Subtract");
    AddRadio(1222, "Gaussian", true);
    AddRadio(1223, "Gaussian causal", false);
    AddRadio(1224, "Bessel", false);
    DisableInLayout(1224);
    AddEdit(1021, "Name");
    AddButton(1100, "Test");
  }
  void DoDataExchange(DataExchange& dx) override {
    dx.Int(1002, v_.count, 1, 12);
    // The upper limit depends on another value: with right at 0.3 it is 0.7. No control edits
    // right, so the limit stays put while the dialog is open.
    dx.DoubleAsFloat(1014, v_.left, 0, 1 - v_.right);
    dx.Check(1037, v_.flag);
    // kind is the position within the group counted from 1222, so checking 1223 stores 1.
    dx.Radio(1222, 3, v_.kind);
    dx.Text(1021, v_.name);
  }
  // The comparison adds 1 for the Test button and 0 for other ids.
  void OnCommand(int id) override { tested += id == 1100; }
  int tested = 0;

 private:
  Values& v_;
};

}  // namespace

TEST(Dialog, ValuesGoInAndComeBackOnOk) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  Values v;
  ui.AnswerDialogOk({DialogAction::Text(1002, "7"), DialogAction::Check(1037, true),
                     DialogAction::Check(1223, true), DialogAction::Press(1100)});
  TestDialog dlg(v);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(v.count, 7);
  EXPECT_EQ(v.flag, 1);
  EXPECT_EQ(v.kind, 1) << "checking one radio clears the others of its group";
  EXPECT_EQ(dlg.tested, 1);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, 135);
  // This field was not typed into, so its final text shows how the initial 0.1 is displayed.
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(1014).text, "0.1");
  // kind starts at 2, which is this very button; being selected must not enable it.
  EXPECT_FALSE(ui.Dialogs()[0].finalStates.at(1224).enabled);
  EXPECT_TRUE(ui.Messages().empty());
}

// A refused OK must give one message naming the field, put the focus on that field and leave the
// bound values alone.
TEST(Dialog, ValidationKeepsTheDialogOpenAndChangesNothing) {
  const struct {
    int id;
    const char* text;
    const char* message;
  } cases[] = {
      {1002, "13", "Number of components: Please enter an integer between 1 and 12."},
      {1002, "abc", "Number of components: Please enter an integer."},
      {1002, "12abc", "Number of components: Please enter an integer."},
      {1014, "0.8", "Offset X (left): Please enter a number between 0 and 0.7."},
      {1014, "1x", "Offset X (left): Please enter a number."},
      // Numbers that are not finite are refused as text is.
      {1014, "1e999", "Offset X (left): Please enter a number."},
      {1014, "-inf", "Offset X (left): Please enter a number."},
      {1014, "nan", "Offset X (left): Please enter a number."},
      {1014, " NaN ", "Offset X (left): Please enter a number."},
  };
  for (const auto& c : cases) {
    ScriptedBackend ui;
    ScopedBackend guard(ui);
    Values v;
    // The bad value, OK (refused), then the user gives up.
    ui.AnswerDialog({DialogAction::Text(c.id, c.text), DialogAction::Press(IDOK), DialogAction::Press(IDCANCEL)});
    TestDialog dlg(v);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.text;
    ASSERT_EQ(ui.Messages().size(), 1u) << c.text;
    EXPECT_EQ(ui.Messages()[0].text, c.message);
    EXPECT_EQ(dlg.FocusedControl(), c.id);
    EXPECT_EQ(v.count, 5);
    EXPECT_EQ(v.left, 0.1);
  }
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  Values v;
  // Both entries sit exactly on their upper limits, which are inclusive, and the blanks around 12
  // are ignored.
  ui.AnswerDialogOk({DialogAction::Text(1014, "0.7"), DialogAction::Text(1002, " 12 ")});
  TestDialog dlg(v);
  EXPECT_EQ(dlg.DoModal(), IDOK) << ui.MessageLog();
  // An exact comparison with the double: a value rounded to float, about 0.69999999, would fail
  // here.
  EXPECT_EQ(v.left, 0.7);
  EXPECT_EQ(v.count, 12);
}

// A real field shows ten significant digits; left as shown it returns the
// value with all its digits, typed over it returns what was typed.
TEST(Dialog, RealFieldsShowTenDigitsAndKeepAnUntouchedValue) {
  class RealDialog : public Dialog {
   public:
    explicit RealDialog(double& v) : Dialog(1, "Reals"), v_(v) { AddEdit(10, "Rate"); }
    void DoDataExchange(DataExchange& dx) override { dx.Double(10, v_); }

   private:
    double& v_;
  };
  const double rate = 1.0 / 0.01536;  // 65.104166666666671
  const struct {
    const char* typed;  // nullptr: left as shown
    double expected;
  } cases[] = {{nullptr, rate}, {"65.1", 65.1}, {" 70", 70.0}};
  for (const auto& c : cases) {
    ScriptedBackend ui;
    ScopedBackend guard(ui);
    double v = rate;
    std::string shown;
    // The callback runs inside DoModal and captures by reference. It reads the text before typing
    // over it, so shown holds the initial display in all three cases.
    ui.AnswerDialogWith([&](Dialog& d) {
      shown = d.GetDlgItemText(10);
      if (c.typed) d.SetDlgItemText(10, c.typed);
      d.Click(IDOK);
    });
    RealDialog dlg(v);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, "65.10416667");
    // Parsing the displayed text would give 65.10416667, which differs from rate, so the untouched
    // case passes only if the original double is kept.
    EXPECT_EQ(v, c.expected) << (c.typed ? c.typed : "untouched");
  }
}

// No answer is queued, so the backend accepts the dialog by itself and counts it as unscripted.
TEST(Dialog, CaptionSetAtRunTimeAndUnscriptedDialogsAreCounted) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  Values v;
  TestDialog dlg(v);
  dlg.SetWindowText("Fit Gating Cell");
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Fit Gating Cell");
  EXPECT_EQ(ui.UnscriptedCount(), 1);
}

TEST(ScriptedBackend, MenusAndFileDialogs) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  Menu menu;
  menu.items = {MenuItem::Command(33186, "Move Baseline point"), MenuItem::Command(33187, "Delete Baseline pont", false)};
  // Queued answers are used in order, one per popup. The second names the disabled item, so that
  // popup returns 0 but is still logged.
  ui.AnswerMenu(33186);
  ui.AnswerMenu(33187);
  EXPECT_EQ(Current().TrackPopupMenu(menu, 10, 10), 33186);
  EXPECT_EQ(Current().TrackPopupMenu(menu, 10, 10), 0) << "a disabled item cannot be chosen";
  EXPECT_EQ(ui.Menus().size(), 2u);

  FileDialogRequest save;
  save.open = false;
  save.defaultExtension = "set";
  TempDir dir;
  // The file has to exist on disk, since that is what triggers the overwrite question.
  const std::string existing = dir.Write("old.set", "x");
  ui.AnswerFile(dir.File("old"));  // the default extension makes it the existing file
  // Answers the overwrite question; No makes the file dialog return no path.
  ui.AnswerMessage(IDNO);
  EXPECT_FALSE(Current().FileDialog(save).has_value());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("already exists"), std::string::npos);
  // Nothing exists at this path, so the name comes back with the extension added.
  ui.AnswerFile(std::string("/nonexistent-folder/x"));
  EXPECT_EQ(Current().FileDialog(save).value(), "/nonexistent-folder/x.set");
}

TEST(FileDialog, FiltersAndExtensions) {
  // Label and pattern alternate between bars, and the closing double bar adds no third entry.
  auto f = ParseFilter("Data files (*.dat)|*.dat|All files (*.*)|*.*||");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].second, "*.dat");
  // The dot in the folder name does not count as an extension; only the last path component
  // matters.
  EXPECT_EQ(ApplyDefaultExtension("/a.b/cell", "dat"), "/a.b/cell.dat");
  EXPECT_EQ(ApplyDefaultExtension("/a/cell.pul", "dat"), "/a/cell.pul");
}
