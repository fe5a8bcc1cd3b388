// Dialogs shown as Qt widgets and driven by clicks on those widgets: the
// values move between widgets and the dialog object, validation keeps the
// dialog open, every way of cancelling cancels.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <set>
#include <utility>
#include <string>

#include "QtTestApp.h"
#include "platform/Dialog.h"
#include "platform/InputQuery.h"
#include "platform/qt/DialogHost.h"
#include "platform/qt/QtBackend.h"

using namespace platform;

namespace {

// Puts Dialog subclasses on screen as Qt widgets and works them from inside their own modal loop.
// A test that needs clicks hands WhenModal a callback first and then calls DoModal, which blocks
// until the callback has ended the dialog. The callback finds widgets by control id, stores what
// it sees in locals of the test, and the expectations are checked once DoModal has returned.
// Message boxes never wait for a user: the fixture's responder notes them in messages_ and presses
// OK.
enum : int { kCount = 1001, kLoop = 1002 };

class RepeatDialog : public Dialog {
 public:
  RepeatDialog() : Dialog(200, "Repeat") {
    // The validation message expected in the first test starts with this label without its
    // ampersand: "Count: Please enter an integer...".
    AddEdit(kCount, "&Count:", 8);
    AddCheck(kLoop, "&Loop");
  }
  // One function serves both directions: it fills the widgets from the fields and, on OK, the
  // fields from the widgets. The range 1 to 100 makes OK refuse 500 and accept 42.
  void DoDataExchange(DataExchange& dx) override {
    dx.Int(kCount, count, 1, 100);
    dx.Check(kLoop, loop);
  }
  int count = 5;
  bool loop = false;
};

// A missing control records a non-fatal failure and gives nullptr, since gtest's ASSERT macros
// cannot be used in a function that returns a value. A callback that then returns early leaves the
// window to WhenShown, which closes it so that DoModal ends.
template <typename T>
T* Control(QWidget* dialog, int id) {
  T* widget = dialog->findChild<T*>(ControlObjectName(id));
  EXPECT_NE(widget, nullptr) << "control " << id;
  return widget;
}

struct Shown {
  std::string caption;
  std::string text;
};

class DialogHostTest : public ::testing::Test {
 protected:
  DialogHostTest() {
    // Validation boxes are recorded and confirmed instead of being run.
    backend_.SetMessageBoxResponder([this](QMessageBox& box) {
      messages_.push_back({box.windowTitle().toStdString(), box.text().toStdString()});
      // The click happens while the responder runs, so the code that raised the box carries on at
      // once. It relies on the box having a standard OK button.
      box.button(QMessageBox::Ok)->click();
    });
  }
  // Members are built in this order: the application has to exist before any widget, and the
  // backend before the guard that refers to it. Destruction runs the other way round.
  QApplication& app_ = vudtest::TestApp();
  QtBackend backend_;
  ScopedBackend installed_{backend_};
  std::vector<Shown> messages_;
};

}  // namespace

TEST_F(DialogHostTest, BadValueKeepsTheDialogOpenAndGoodValueConfirmsIt) {
  RepeatDialog dialog;
  QString title, initial, selected;
  bool openAfterBadValue = false, editFocused = false;
  std::size_t messagesAfterBadValue = 0;
  // Registered before DoModal, because nothing after that call runs until the dialog has ended.
  vudtest::WhenModal([&](QWidget* window) {
    auto* edit = Control<QLineEdit>(window, kCount);
    auto* check = Control<QCheckBox>(window, kLoop);
    auto* ok = Control<QPushButton>(window, IDOK);
    if (!edit || !check || !ok) return;
    title = window->windowTitle();
    initial = edit->text();
    edit->setText("500");
    // Ticked before the refused OK and not touched again, so loop being true at the end shows that
    // the failed attempt did not reset the other widgets.
    check->click();
    // click() returns after its handlers have run, the message box included, so the next lines
    // already see the outcome of the validation.
    ok->click();
    openAfterBadValue = window->isVisible();
    messagesAfterBadValue = messages_.size();
    // Asks for the focus widget within this window, which does not depend on the window being the
    // active one on the desktop.
    editFocused = window->focusWidget() == edit;
    selected = edit->selectedText();
    edit->setText("42");
    ok->click();
  });

  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(title, "Repeat");
  EXPECT_EQ(initial, "5");
  EXPECT_TRUE(openAfterBadValue);
  EXPECT_EQ(messagesAfterBadValue, 1u);
  EXPECT_TRUE(editFocused);
  EXPECT_EQ(selected, "500");
  // Still one message at the end, so 42 raised none. ASSERT guards the indexing below.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].caption, "Vud");
  EXPECT_EQ(messages_[0].text, "Count: Please enter an integer between 1 and 100.");
  EXPECT_EQ(dialog.count, 42);
  EXPECT_TRUE(dialog.loop);
}

TEST_F(DialogHostTest, EveryWayOfCancellingCancelsAndKeepsTheValues) {
  const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> ways = {
      {"Cancel button", [](QWidget* w) { Control<QPushButton>(w, IDCANCEL)->click(); }},
      {"close box", [](QWidget* w) { w->close(); }},
      {"Escape",
       [](QWidget* w) {
         // Sent straight to the dialog and not to whichever widget has the focus; sendEvent
         // returns after it has been handled.
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QCoreApplication::sendEvent(w, &escape);
       }},
  };
  for (const auto& [name, cancel] : ways) {
    SCOPED_TRACE(name);
    RepeatDialog dialog;
    bool closed = false;
    // The copy is needed because a structured binding cannot be captured by reference in C++17.
    vudtest::WhenModal([&, cancel = cancel](QWidget* window) {
      // 7 lies within 1 to 100, so it would pass validation if cancelling stored the values; count
      // staying 5 shows that it does not.
      Control<QLineEdit>(window, kCount)->setText("7");
      cancel(window);
      // Read before WhenShown's own fallback closes the window, so true means that the tested way
      // closed it.
      closed = !window->isVisible();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(closed);
    EXPECT_EQ(dialog.count, 5);
  }
}

namespace {

// The ids of a radio group are consecutive, as the exchange names just the first id and the number
// of buttons: 1111 with 2 covers 1111 and 1112.
enum : int {
  kFast = 1111, kExact = 1112,  // first radio group, in a group box
  kPicoAmps = 1121, kNanoAmps = 1122,  // second radio group
  kName = 1131, kExtra = 1132, kNotes = 1133, kStatus = 1134, kApply = 1135,
};

class LayoutDialog : public Dialog {
 public:
  // The true flag sits on the first button of each radio pair. The first pair lies inside the
  // group box and the second outside it, so the test can tell whether the two choose
  // independently.
  LayoutDialog() : Dialog(300, "Layout") {
    BeginGroup("&Mode");
    AddRadio(kFast, "&Fast", true);
    AddRadio(kExact, "&Exact", false);
    EndGroup();
    AddRadio(kPicoAmps, "pA", true);
    AddRadio(kNanoAmps, "nA", false);
    AddEdit(kName, "Name:");
    ReadOnlyInLayout(kName);
    AddEdit(kExtra, "Extra:");
    DisableInLayout(kExtra);
    AddMultiLineEdit(kNotes, "Notes:", 4, 40);
    AddStatic(kStatus, "Ready && waiting");
    AddButton(kApply, "&Apply");
  }
  // The base class runs first; the new text then replaces the "Layout" title given to the
  // constructor.
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    SetWindowText("Layout of cell 3");
    return true;
  }
  void DoDataExchange(DataExchange& dx) override {
    dx.Radio(kFast, 2, mode);
    dx.Radio(kPicoAmps, 2, unit);
    dx.Text(kName, name);
    dx.Text(kNotes, notes);
  }
  // Acts on Apply alone and leaves the dialog open. OK is not handled here and still ends the
  // dialog.
  void OnCommand(int id) override {
    if (id != kApply) return;
    SetDlgItemText(kStatus, "Applied");
    EnableControl(kExtra, true);
  }
  // Keeps the ids in order of arrival, so the test can also see that filling the widgets at the
  // start reports no change.
  void OnControlChanged(int id) override { changed.push_back(id); }

  int mode = 0;
  int unit = 0;
  std::string name = "cell 3";
  // The dialog's strings separate lines with \r\n while the Qt box uses \n, so the exchange
  // converts in both directions.
  std::string notes = "line 1\r\nline 2";
  std::vector<int> changed;
};

}  // namespace

TEST_F(DialogHostTest, WidgetsFollowTheDeclaredControlsAndTheirStates) {
  LayoutDialog dialog;
  // Each flag starts as the opposite of what is expected, so a callback that returned early cannot
  // pass by accident.
  struct {
    QString title, groupTitle, status, notes, statusAfterApply;
    bool exactInGroup = false, nameReadOnly = false, extraEnabled = true, extraEnabledAfterApply = false;
    bool fastAfterExact = true, picoAfterExact = false;
  } seen;
  vudtest::WhenModal([&](QWidget* window) {
    seen.title = window->windowTitle();
    auto* exact = Control<QRadioButton>(window, kExact);
    auto* group = window->findChild<QGroupBox*>();
    if (!exact || !group) return;
    seen.groupTitle = group->title();
    seen.exactInGroup = group->isAncestorOf(exact);
    seen.nameReadOnly = Control<QLineEdit>(window, kName)->isReadOnly();
    seen.extraEnabled = Control<QLineEdit>(window, kExtra)->isEnabled();
    seen.status = Control<QLabel>(window, kStatus)->text();
    auto* notes = Control<QPlainTextEdit>(window, kNotes);
    seen.notes = notes->toPlainText();

    exact->click();
    seen.fastAfterExact = Control<QRadioButton>(window, kFast)->isChecked();
    seen.picoAfterExact = Control<QRadioButton>(window, kPicoAmps)->isChecked();
    Control<QPushButton>(window, kApply)->click();
    seen.statusAfterApply = Control<QLabel>(window, kStatus)->text();
    seen.extraEnabledAfterApply = Control<QLineEdit>(window, kExtra)->isEnabled();
    notes->setPlainText("a\nb");
    Control<QPushButton>(window, IDOK)->click();
  });

  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(seen.title, "Layout of cell 3");
  EXPECT_EQ(seen.groupTitle, "&Mode");
  EXPECT_TRUE(seen.exactInGroup);
  EXPECT_TRUE(seen.nameReadOnly);
  EXPECT_FALSE(seen.extraEnabled);
  // The doubled ampersand of the declaration stands for one literal character here, whereas the
  // group title above keeps its mnemonic marker.
  EXPECT_EQ(seen.status, "Ready & waiting");
  EXPECT_EQ(seen.notes, "line 1\nline 2");
  EXPECT_FALSE(seen.fastAfterExact);
  EXPECT_TRUE(seen.picoAfterExact);  // the other group keeps its choice
  EXPECT_EQ(seen.statusAfterApply, "Applied");
  EXPECT_TRUE(seen.extraEnabledAfterApply);

  // The field holds the position within the group: kExact is 1112, one after kFast, hence 1.
  EXPECT_EQ(dialog.mode, 1);
  EXPECT_EQ(dialog.unit, 0);
  EXPECT_EQ(dialog.notes, "a\r\nb");
  // One entry for the click on Exact and one for the new notes text. Neither the unchecking of
  // Fast nor Apply's own updates add any.
  EXPECT_EQ(dialog.changed, std::vector<int>({kExact, kNotes}));
}

// Ctrl+Return in a multi-line box gives a new line, as Return does, and
// leaves the dialog open (the binomial fit's data box asks for it).
TEST_F(DialogHostTest, CtrlReturnGivesANewLineInAMultiLineBox) {
  LayoutDialog dialog;
  QString typed;
  bool open = false;
  vudtest::WhenModal([&](QWidget* window) {
    auto* notes = Control<QPlainTextEdit>(window, kNotes);
    if (!notes) return;
    notes->setPlainText("0 31.5");
    // Setting the text leaves the cursor at the start; without this move the new lines would land
    // before "0 31.5".
    notes->moveCursor(QTextCursor::End);
    using Press = std::pair<int, Qt::KeyboardModifiers>;
    for (const Press& p : {Press{Qt::Key_Return, Qt::ControlModifier},
                           Press{Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier}}) {
      QKeyEvent press(QEvent::KeyPress, p.first, p.second);
      QCoreApplication::sendEvent(notes, &press);
    }
    // A plain character shows where the cursor ended up: after two new lines, so "0 31.5", an
    // empty line, then "1".
    QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
    QCoreApplication::sendEvent(notes, &one);
    typed = notes->toPlainText();
    open = window->isVisible();
    Control<QPushButton>(window, IDOK)->click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(open);
  EXPECT_EQ(typed, QStringLiteral("0 31.5\n\n1"));
  EXPECT_EQ(dialog.notes, "0 31.5\r\n\r\n1");
}

// No callback is registered, so a dialog that did appear would keep DoModal waiting. IDNO comes
// from neither OK nor Cancel, so it must be the value given to EndDialog, even though OnInitDialog
// returns true.
TEST_F(DialogHostTest, DialogEndedByOnInitDialogIsNeverShown) {
  struct Refusing : RepeatDialog {
    bool OnInitDialog() override {
      EndDialog(IDNO);
      return true;
    }
  } dialog;
  EXPECT_EQ(dialog.DoModal(), IDNO);
}

// A long list of fields flows into columns: the dialog is as tall as they
// need, not as tall as the screen, and every field is in sight. A short one
// stays one column.
TEST_F(DialogHostTest, ALongListOfFieldsFlowsIntoColumns) {
  struct ListDialog : Dialog {
    explicit ListDialog(int count) : Dialog(300, "Series") {
      AddEdit(1999, "Name", 8);
      // Ids count up from 2000, which keeps them clear of 1999 for the edit; with 60 boxes the
      // last is 2059, labelled "Series 60".
      for (int i = 0; i < count; ++i) AddCheck(2000 + i, "Series " + std::to_string(i + 1));
    }
  };
  const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
  for (int count : {3, 60}) {
    SCOPED_TRACE(count);
    ListDialog dialog(count);
    int height = 0, hidden = -1;
    std::set<int> columns;
    vudtest::WhenModal([&](QWidget* window) {
      height = window->height();
      // A scroll bar's maximum is 0 when the contents fit the viewport. The starting value -1
      // fails the check if this line is not reached.
      hidden = window->findChild<QScrollArea*>()->verticalScrollBar()->maximum();
      // Positions are taken relative to the window, whatever parent a box has, so the number of
      // distinct left edges is the number of columns.
      for (int i = 0; i < count; ++i) columns.insert(Control<QCheckBox>(window, 2000 + i)->mapTo(window, QPoint()).x());
      Control<QPushButton>(window, IDCANCEL)->click();
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(hidden, 0) << "nothing scrolled out of sight";
    // On a screen 800 pixels high the dialog has to stay below 600.
    EXPECT_LT(height, screen * 3 / 4);
    if (count == 3) EXPECT_EQ(columns.size(), 1u);
    else EXPECT_GE(columns.size(), 3u);
  }
}

// A value the user cannot change (the spectrum dialog's "Number of data
// points") reads as plain text, not as a field that ignores typing.
TEST_F(DialogHostTest, AReadOnlyFieldIsShownAsPlainText) {
  class Points : public Dialog {
   public:
    Points() : Dialog(168, "Points") {
      AddEdit(1, "Number of points used in FFT", 10);
      AddEdit(2, "Number of data points", 10);
      ReadOnlyInLayout(2);
    }
    void DoDataExchange(DataExchange& dx) override {
      dx.Int(1, fft);
      // Loaded into its widget but not read back on saving, so OK cannot alter data.
      if (!dx.Saving()) dx.Int(2, data);
    }
    int fft = 1024;
    int data = 100001;
  } dialog;
  bool editableFramed = false, shownFramed = true, shownReadOnly = false;
  QString shown;
  vudtest::WhenModal([&](QWidget* window) {
    auto* fft = Control<QLineEdit>(window, 1);
    auto* data = Control<QLineEdit>(window, 2);
    if (!fft || !data) return;
    editableFramed = fft->hasFrame();
    shownFramed = data->hasFrame();
    shownReadOnly = data->isReadOnly();
    shown = data->text();
    Control<QPushButton>(window, IDOK)->click();
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(editableFramed);
  EXPECT_FALSE(shownFramed);
  EXPECT_TRUE(shownReadOnly);
  EXPECT_EQ(shown, QStringLiteral("100001"));
  EXPECT_EQ(dialog.data, 100001);
}

// A prompt longer than its field ("Put 1 Cursor at specific index") is shown
// whole, from its first letter, in the field the user cannot type into.
TEST_F(DialogHostTest, ALongPromptIsShownWhole) {
  const QString prompt = QStringLiteral("Which cursor (0=left red, 1=right red, 2 = left green etc");
  QString shown;
  // With room and needed both 0 the width check would pass even if the callback did nothing;
  // cursor and hidden start at -1 so that the test fails then.
  int cursor = -1, room = 0, needed = 0, hidden = -1;
  vudtest::WhenModal([&](QWidget* window) {
    auto* edit = Control<QLineEdit>(window, IODiag::kPromptId);
    if (!edit) return;
    hidden = window->findChild<QScrollArea*>()->horizontalScrollBar()->maximum();
    shown = edit->text();
    cursor = edit->cursorPosition();
    // The line edit draws its text inside its frame and 2 pixels more on
    // either side.
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    // Takes off the frame and the 2 pixel margin on both sides: with a 2 pixel frame, a field 400
    // wide has 400 - 4 - 4 = 392 for text.
    room = edit->contentsRect().width() - 2 * frame - 4;
    needed = edit->fontMetrics().horizontalAdvance(edit->text());
    Control<QPushButton>(window, IDCANCEL)->click();
  });
  int answer = 1;
  EXPECT_EQ(InputQuery().AskInt(answer, prompt.toStdString()), IDCANCEL);
  EXPECT_EQ(shown, prompt);
  EXPECT_EQ(cursor, 0) << "shown from its start";
  EXPECT_GE(room, needed) << "the whole prompt fits its field";
  EXPECT_EQ(hidden, 0) << "and the dialog holds the field";
}
