// The window layer on Qt widgets, offscreen: the shared control cases, the
// main window built from the command table, its child windows, and a
// screenshot of it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QTreeWidget>
#include <functional>
#include <set>

#include "QtTestApp.h"
#include "platform/System.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtControls.h"
#include "platform/qt/QtFrames.h"
#include "resources/CommandTable.h"
#include "support/ControlCases.h"

using namespace platform;

namespace {

// Drives the Qt window layer with synthetic input and checks what reaches the platform windows
// behind the widgets. QtWindowsTest wraps Qt controls in a ControlKit for the shared cases and
// tests a bare pane, while QtFramesTest builds the main window from the command table and opens
// child windows in it. The helper windows append short strings to a log, and the tests compare
// that log with the expected order. Events given to sendEvent are handled before it returns;
// posted events and layout work need the event loop to run, hence the processEvents calls before
// sizes are read.
void SendKey(QObject* target, int key, const QString& text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(target, &release);
}

// Lets the shared cases use one set of scroll codes for sliders and scroll bars. Top means the
// minimum and bottom the maximum. A code not listed becomes SliderNoAction, which moves nothing;
// thumb drags go through dragThumb instead.
QAbstractSlider::SliderAction ActionOf(int code) {
  switch (code) {
    case SB_LINEUP: return QAbstractSlider::SliderSingleStepSub;
    case SB_LINEDOWN: return QAbstractSlider::SliderSingleStepAdd;
    case SB_PAGEUP: return QAbstractSlider::SliderPageStepSub;
    case SB_PAGEDOWN: return QAbstractSlider::SliderPageStepAdd;
    case SB_TOP: return QAbstractSlider::SliderToMinimum;
    case SB_BOTTOM: return QAbstractSlider::SliderToMaximum;
    default: return QAbstractSlider::SliderNoAction;
  }
}

// A QtEdit may be backed by a single-line, a plain or a rich widget; the first one that exists is
// taken, with the rich one as the last resort. The reference cast throws std::bad_cast if the
// control is not a QtEdit.
QWidget* EditWidget(EditControl& edit) {
  auto& qt = dynamic_cast<QtEdit&>(edit);
  if (qt.Line()) return qt.Line();
  if (qt.Plain()) return qt.Plain();
  return qt.Rich();
}

class QtWindowsTest : public ::testing::Test {
 protected:
  QtWindowsTest() : guard_(backend_) {}

  // Builds and shows a frame around parent_, then fills in the user actions that the shared cases
  // call. The kit keeps a pointer to parent_, so it must not outlive the fixture. A second call
  // would replace frame_ and the widgets in it.
  vudtest::ControlKit Kit() {
    frame_ = Current().Windows().CreateFrame(frameOwner_);
    frame_->SetContent(parent_);
    frame_->Show(ShowState::Normal);
    QCoreApplication::processEvents();
    vudtest::ControlKit kit;
    kit.factory = &Current().Windows();
    kit.parent = &parent_;
    // Goes through the tree widget itself, as a user's click would, and not through the control's
    // own SelectItem.
    kit.selectItem = [](TreeControl& t, TreeItem i) {
      auto& tree = dynamic_cast<QtTree&>(t);
      tree.Tree()->setCurrentItem(tree.ItemOf(i));
    };
    kit.expandItem = [](TreeControl& t, TreeItem i, bool open) { dynamic_cast<QtTree&>(t).ItemOf(i)->setExpanded(open); };
    kit.pressReturnInTree = [](TreeControl& t) { SendKey(dynamic_cast<QtTree&>(t).Tree(), Qt::Key_Return, "\r"); };
    // Edits a label the way a user does: select, F2, type, Return. The result is false if no
    // editor opened, which lets a case check that editing was refused.
    kit.editLabel = [](TreeControl& t, TreeItem i, const std::string& text) {
      auto& tree = dynamic_cast<QtTree&>(t);
      // F2 acts on the current item. An item that is already selected is left alone, so no
      // needless selection is made.
      if (tree.GetSelectedItem() != i) tree.SelectItem(i);
      SendKey(tree.Tree(), Qt::Key_F2);  // the user's key for the in-place editor
      QLineEdit* editor = nullptr;
      // An editor that has finished may linger as a hidden child until Qt deletes it, so just one
      // that is not hidden counts as open.
      for (QLineEdit* open : tree.Tree()->viewport()->findChildren<QLineEdit*>())
        if (!open->isHidden()) editor = open;
      if (!tree.IsEditingLabel() || !editor) return false;
      editor->setText(QString::fromStdString(text));
      SendKey(editor, Qt::Key_Return, "\r");
      // Work that Qt queues on Return, such as committing the text and closing the editor, runs
      // here, before the caller looks at the label.
      QCoreApplication::processEvents();
      return true;
    };
    // Sends one key per character. The key number is the character code, so "a" gives 97 and not
    // Qt::Key_A, which is 65; the widget inserts the text carried by the event.
    kit.type = [](EditControl& e, const std::string& text) {
      for (char c : text) SendKey(EditWidget(e), c, QString(QChar(c)));
    };
    kit.pressReturn = [](EditControl& e) { SendKey(EditWidget(e), Qt::Key_Return, "\r"); };
    // Delivers the focus event directly, without moving the focus, so it works even if the window
    // is not active.
    kit.leave = [](EditControl& e) {
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(EditWidget(e), &out);
    };
    kit.click = [](ButtonControl& b) { dynamic_cast<QtButton&>(b).Button()->click(); };
    kit.slide = [](SliderControl& s, int code) { dynamic_cast<QtSlider&>(s).Slider()->triggerAction(ActionOf(code)); };
    kit.spin = [](SpinControl& s, bool up) {
      auto& spin = dynamic_cast<QtSpin&>(s);
      (up ? spin.UpButton() : spin.DownButton())->click();
    };
    kit.scroll = [](ScrollBarControl& s, int code) { dynamic_cast<QtScrollBar&>(s).Bar()->triggerAction(ActionOf(code)); };
    // The order matters: Qt reports a slider as moved only while it is held down, and letting go
    // reports the release. Setting the position without the press would look like a change made by
    // the program.
    kit.dragThumb = [](ScrollBarControl& s, int pos) {
      QScrollBar* bar = dynamic_cast<QtScrollBar&>(s).Bar();
      bar->setSliderDown(true);
      bar->setSliderPosition(pos);
      bar->setSliderDown(false);
    };
    return kit;
  }

  QApplication& app_ = vudtest::TestApp();  // first: widgets need it
  QtBackend backend_;
  ScopedBackend guard_;
  Window frameOwner_;
  vudtest::RecordingWindow parent_;
  // Declared last and so destroyed first, while the windows it refers to still exist.
  std::unique_ptr<SdiFrame> frame_;
};

TEST_F(QtWindowsTest, TreeBehavesAsTheScriptedOne) {
  auto kit = Kit();
  vudtest::RunTreeCases(kit);
}

TEST_F(QtWindowsTest, EditsBehaveAsTheScriptedOnes) {
  auto kit = Kit();
  vudtest::RunEditCases(kit);
}

TEST_F(QtWindowsTest, ButtonsBehaveAsTheScriptedOnes) {
  auto kit = Kit();
  vudtest::RunButtonCases(kit);
}

// Covers three kinds of control in one run, using the kit's slide, spin, scroll and dragThumb
// actions.
TEST_F(QtWindowsTest, SliderSpinAndScrollBarBehaveAsTheScriptedOnes) {
  auto kit = Kit();
  vudtest::RunRangeCases(kit);
}

// A pane that logs the events its widget forwards.
class EventPane : public Window {
 public:
  void OnLButtonDown(int x, int y, int flags) override { Note("ldown", x, y, flags); }
  void OnLButtonUp(int x, int y, int flags) override { Note("lup", x, y, flags); }
  void OnRButtonDown(int x, int y, int flags) override { Note("rdown", x, y, flags); }
  void OnMouseMove(int x, int y, int flags) override { Note("move", x, y, flags); }
  void OnLButtonDblClk(int x, int y, int flags) override { Note("dblclk", x, y, flags); }
  // A key has no position, so the second number is a constant 0: the right arrow with Shift is
  // logged as "key 39 0 4".
  void OnKeyDown(int key, int flags) override { Note("key", key, 0, flags); }
  void OnChar(int c, int flags) override { Note("char", c, 0, flags); }
  void OnTimer(int id) override { Note("timer", id, 0, 0); }
  std::vector<std::string> log;

 private:
  // Gives all events one format, name, two numbers, flags: a press at (12, 34) with flags 5
  // becomes "ldown 12 34 5".
  void Note(const char* what, int a, int b, int flags) {
    log.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(flags));
  }
};

TEST_F(QtWindowsTest, PaneWidgetForwardsMouseKeysAndTimers) {
  EventPane pane;
  frame_ = Current().Windows().CreateFrame(frameOwner_);
  frame_->SetContent(pane);
  frame_->Show(ShowState::Normal);
  QWidget* widget = WidgetOf(pane);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(pane.GetClientRect().Width(), widget->width());

  // The button that caused the event and the buttons still held are separate arguments: a move has
  // no causing button, and a release no longer counts its own button as held.
  auto mouse = [widget](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, Qt::KeyboardModifiers mods) {
    QMouseEvent event(type, QPointF(12, 34), widget->mapToGlobal(QPointF(12, 34)), button, held, mods);
    QCoreApplication::sendEvent(widget, &event);
  };
  // The flags add up the held button and the modifiers: left is 1 and Shift is 4, hence 5 in the
  // log.
  mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
  mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // The left button is no longer held at its release, so just Ctrl remains and the flags are 8.
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  SendKey(widget, Qt::Key_Right, QString(), Qt::ShiftModifier);
  // A key that carries text yields two entries, the key code 65 and then the character 97. The
  // arrow above has no text and yields one. Key releases leave no entry.
  SendKey(widget, Qt::Key_A, "a");
  // The key codes are the Windows ones, 39 for the right arrow, and not Qt's numbers.
  const std::vector<std::string> expected = {
      "ldown 12 34 5", "move 12 34 1", "lup 12 34 8", "dblclk 12 34 1", "rdown 12 34 2",
      "key 39 0 4",    "key 65 0 0",   "char 97 0 0"};
  EXPECT_EQ(pane.log, expected);

  pane.log.clear();
  pane.SetTimer(3, 1);
  // Bounds the wait to about five seconds, so a timer that does not fire fails the test instead of
  // hanging it. The loop stops at the first entry.
  QElapsedTimer waited;
  waited.start();
  while (pane.log.empty() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  pane.KillTimer(3);
  ASSERT_FALSE(pane.log.empty());
  // Looks at the first entry alone, since more ticks may have arrived before the timer was
  // stopped.
  EXPECT_EQ(pane.log.front(), "timer 3 0 0");
  // The pane is a local and would go before the fixture's frame, so the frame is dropped here by
  // hand. The pane must then have let go of its widget.
  frame_.reset();
  EXPECT_EQ(pane.Host(), nullptr);
}

// While a computation polls, a click is held back whole, but the release of
// the press that started the command still reaches its window, so that the
// window does not go on as if the button were held.
TEST_F(QtWindowsTest, APollHoldsBackClicksButNotTheReleaseOfAnEarlierPress) {
  EventPane pane;
  frame_ = Current().Windows().CreateFrame(frameOwner_);
  frame_->SetContent(pane);
  frame_->Show(ShowState::Normal);
  QWidget* widget = WidgetOf(pane);
  ASSERT_NE(widget, nullptr);
  // A posted event waits in the queue, which takes ownership of it, until something processes
  // events; here that is PollStop.
  auto post = [widget](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
    QCoreApplication::postEvent(
        widget, new QMouseEvent(type, QPointF(5, 6), widget->mapToGlobal(QPointF(5, 6)), button, held, Qt::NoModifier));
  };
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 6), widget->mapToGlobal(QPointF(5, 6)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // Sent directly and so delivered before the poll, like the press that starts a long command. Its
  // release is still queued when PollStop runs.
  QCoreApplication::sendEvent(widget, &press);
  post(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  PollStop();
  EXPECT_EQ(pane.log, (std::vector<std::string>{"ldown 5 6 1", "lup 5 6 0"}));

  pane.log.clear();
  // This time press and release are both waiting when the poll starts, so they form a new click
  // and neither may reach the pane.
  post(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  post(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  PollStop();
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(pane.log.empty()) << pane.log.front();
  frame_.reset();
}

// A pane that paints itself in one colour and logs its life.
class ColourPane : public Window {
 public:
  // The log belongs to the fixture and is shared by the panes and their owners, so one list shows
  // the order of events across them.
  ColourPane(std::string name, Color colour, std::vector<std::string>* log) : name_(std::move(name)), colour_(colour), log_(log) {}
  // Fills the whole client area and writes the name near the top left corner, which leaves the
  // bottom right corner in the plain colour that the screenshot test samples.
  void OnPaint(Canvas& canvas) override {
    const Rect client = GetClientRect();
    canvas.FillRect(client, colour_);
    canvas.SetBkMode(BackgroundMode::Transparent);
    canvas.TextOut(8, 8, name_);
  }
  // Logs activation but not the loss of it.
  void OnActivateView(bool active) override {
    if (active) log_->push_back(name_ + " active");
  }
  void OnDestroy() override { log_->push_back(name_ + " destroyed"); }
  Color Colour() const { return colour_; }

 private:
  std::string name_;
  Color colour_;
  std::vector<std::string>* log_;
};

class ChildOwner : public Window {
 public:
  explicit ChildOwner(std::vector<std::string>* log)
      : tree("tree", RGB(255, 255, 210), log), upper("analysis", RGB(210, 255, 210), log),
        lower("traces", RGB(210, 210, 255), log), log_(log) {}
  // Puts the tree in the left column and splits the right cell into two rows, analysis above
  // traces. It needs the host to be in place by the time OnCreate is called. RecalcLayout comes
  // last, once panes and row sizes are known.
  void OnCreate() override {
    auto* child = dynamic_cast<MdiChild*>(Host());
    ASSERT_NE(child, nullptr);
    Splitter& outer = child->CreateSplitter(1, 2);
    outer.SetPane(0, 0, tree, {160, 50});
    Splitter& inner = outer.SplitCell(0, 1, 2, 1);
    inner.SetPane(0, 0, upper, {0, 400});
    inner.SetPane(1, 0, lower, {100, 100});
    inner.SetRowInfo(0, 300, 10);
    inner.RecalcLayout();
  }
  // Logs each command it is offered but claims just 32884. For another id the false result sends
  // the command on to the main window, which is how the tests see the route.
  bool OnCommand(int id) override {
    log_->push_back("child command " + std::to_string(id));
    return id == 32884;
  }
  ColourPane tree, upper, lower;

 private:
  std::vector<std::string>* log_;
};

class MainOwner : public Window {
 public:
  explicit MainOwner(std::vector<std::string>* log) : log_(log) {}
  // The end of the route: whatever arrives here is logged and counts as handled.
  bool OnCommand(int id) override {
    log_->push_back("main command " + std::to_string(id));
    return true;
  }

 private:
  std::vector<std::string>* log_;
};

class QtFramesTest : public ::testing::Test {
 protected:
  // Builds the main window in the state it has before any recording is open. An id outside the
  // handled set loads greyed, so the set decides which menu items, shortcuts and buttons can act.
  QtFramesTest() : guard_(backend_), main_(&log_) {
    const std::set<int> handled = {57601, 32771, 32884, 32796};
    // Holds its own copy of the set, so it stays valid even if a loader keeps it beyond this
    // constructor.
    const resources::Availability available = [handled](int id) { return handled.count(id) > 0; };
    frame_ = Current().Windows().CreateMdiFrame(main_);
    frame_->SetTitle("Vud");
    frame_->SetMenu(resources::LoadMenu(resources::kMainMenu, available));
    frame_->SetDocumentMenu(resources::LoadMenu(resources::kDocumentMenu, available));
    frame_->SetAccelerators(resources::LoadAccelerators(available));
    frame_->SetToolbar(resources::LoadToolbar(available));
    qt_ = dynamic_cast<QtMdiFrame*>(frame_.get());
    // A fixed size keeps the size checks independent of the default window size.
    qt_->MainWidget()->resize(1024, 720);
    frame_->Show(ShowState::Normal);
    QCoreApplication::processEvents();
  }

  std::vector<QString> TopMenus() const {
    std::vector<QString> texts;
    for (QAction* action : qt_->MainWidget()->menuBar()->actions()) texts.push_back(action->text());
    return texts;
  }

  // The action at that path of the menu bar, or nullptr.
  QAction* ActionAt(const std::vector<QString>& path) const {
    // Goes down one menu level per name. An item without a submenu leaves an empty list, so a path
    // that continues past it gives nullptr, as does an empty path.
    QList<QAction*> actions = qt_->MainWidget()->menuBar()->actions();
    QAction* found = nullptr;
    for (const QString& name : path) {
      found = nullptr;
      for (QAction* action : actions)
        if (action->text() == name) found = action;
      if (!found) return nullptr;
      actions = found->menu() ? found->menu()->actions() : QList<QAction*>();
    }
    return found;
  }

  QApplication& app_ = vudtest::TestApp();
  QtBackend backend_;
  ScopedBackend guard_;
  std::vector<std::string> log_;
  MainOwner main_;
  // Comes after log_ and main_ so that it is destroyed before them; windows that close with it can
  // still write to the log.
  std::unique_ptr<MdiFrame> frame_;
  QtMdiFrame* qt_ = nullptr;
};

// Walks submenus recursively. Separators and the entries that merely open a submenu are left out,
// so just the ids of real commands are collected.
void CollectLeafIds(const QList<QAction*>& actions, std::vector<int>& ids) {
  for (QAction* action : actions) {
    if (action->menu()) CollectLeafIds(action->menu()->actions(), ids);
    else if (!action->isSeparator()) ids.push_back(action->data().toInt());
  }
}

TEST_F(QtFramesTest, MenusComeFromTheTableAndSwitchWithTheChildWindows) {
  EXPECT_EQ(TopMenus(), (std::vector<QString>{"&File", "&Help"}));
  // The text includes the tab and the shortcut, so the lookup has to spell out both. ASSERT
  // protects the dereference below.
  ASSERT_NE(ActionAt({"&File", "&Open...\tCtrl+O"}), nullptr);
  EXPECT_EQ(ActionAt({"&File", "&Open...\tCtrl+O"})->data().toInt(), 57601);

  ChildOwner owner(&log_);
  MdiChild& child = frame_->CreateChild(owner, "Vud1");
  EXPECT_TRUE(child.IsMaximized());
  EXPECT_TRUE(dynamic_cast<QtMdiChild&>(child).SubWindow()->isMaximized());
  EXPECT_EQ(frame_->ActiveChild(), &child);
  // Tree, upper, lower is the order in which OnCreate sets the panes.
  EXPECT_EQ(child.Panes(), (std::vector<Window*>{&owner.tree, &owner.upper, &owner.lower}));
  EXPECT_EQ(qt_->MainWidget()->windowTitle(), "Vud - [Vud1]");

  // The recording window's menu, greyed where no handler exists yet.
  EXPECT_EQ(TopMenus().front(), "&File");
  EXPECT_EQ(TopMenus().back(), "&Help");
  struct Case {
    std::vector<QString> path;
    int id;
    bool enabled;
  };
  // The first three ids are in the fixture's handled set; the last two are not and must show
  // greyed.
  const std::vector<Case> cases = {
      {{"&Settings", "&General\tCtrl+A"}, 32771, true},
      {{"&File", "&Open...\tCtrl+O"}, 57601, true},
      {{"&View", "Lower Window", "&Traces"}, 32884, true},
      {{"&File", "&Write Analysis Results\tCtrl+W"}, 32793, false},
      {{"&Help", "&About vud..."}, 57664, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back().toStdString());
    QAction* action = ActionAt(c.path);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->data().toInt(), c.id);
    EXPECT_EQ(action->isEnabled(), c.enabled);
  }
  std::vector<int> ids;
  CollectLeafIds(qt_->MainWidget()->menuBar()->actions(), ids);
  // A set drops repeated values, so equal sizes mean that no command id appears twice in the
  // menus.
  EXPECT_EQ(std::set<int>(ids.begin(), ids.end()).size(), ids.size());

  // Menu items, shortcuts and toolbar buttons route through the active pane,
  // the child and the main frame; greyed ones do nothing.
  log_.clear();
  ActionAt({"&View", "Lower Window", "&Traces"})->trigger();
  // The child claims 32884, so the main window is not asked and just one entry appears.
  EXPECT_EQ(log_, std::vector<std::string>{"child command 32884"});
  log_.clear();
  bool shortcutFound = false;
  for (QShortcut* shortcut : qt_->Shortcuts()) {
    if (shortcut->key() != QKeySequence(Qt::ControlModifier | Qt::Key_A)) continue;
    shortcutFound = true;
    // Emits the signal itself instead of sending keys, as Qt's key matching depends on which
    // window is active.
    Q_EMIT shortcut->activated();
  }
  EXPECT_TRUE(shortcutFound);
  // The child is asked first and declines 32771, then the main window takes it.
  EXPECT_EQ(log_, (std::vector<std::string>{"child command 32771", "main command 32771"}));
  log_.clear();
  // 32793 is not in the handled set: the call reports false and no window is asked.
  EXPECT_FALSE(frame_->TriggerCommand(32793));
  EXPECT_TRUE(log_.empty());
  ASSERT_EQ(qt_->ToolBar()->actions().size(), 36);
  for (QAction* action : qt_->ToolBar()->actions()) {
    EXPECT_FALSE(action->toolTip().isEmpty());
    // Of the four handled ids, 32884 is not expected as an enabled button here; the other three
    // are.
    EXPECT_EQ(action->isEnabled(), action->data().toInt() == 57601 || action->data().toInt() == 32771 ||
                                       action->data().toInt() == 32796);
  }

  // A pane becomes active when it takes the focus.
  child.SetActivePane(owner.lower);
  EXPECT_EQ(child.ActivePane(), &owner.lower);

  // Closing the child destroys its panes and brings the first menu back.
  log_.clear();
  EXPECT_TRUE(child.Close());
  EXPECT_TRUE(frame_->Children().empty());
  // The list must match exactly, so closing may not log an activation between the destructions.
  EXPECT_EQ(log_, (std::vector<std::string>{"tree destroyed", "analysis destroyed", "traces destroyed"}));
  EXPECT_EQ(TopMenus(), (std::vector<QString>{"&File", "&Help"}));
  EXPECT_EQ(owner.tree.Host(), nullptr);
}

// A recording window opens maximised and has never had a size of its own:
// restored, from maximised or from minimised, by the program or by the
// buttons of its title bar, it takes a usable share of the area rather than
// the few pixels its panes ask for; a size the user gave it stays.
TEST_F(QtFramesTest, ARestoredChildWindowGetsAUsableSize) {
  const struct {
    const char* name;
    // Receives the same child both as the platform's object and as Qt's sub-window, so a case can
    // act as the program or as the title bar.
    std::function<void(MdiChild&, QMdiSubWindow&)> restore;
  } cases[] = {
      {"Restore", [](MdiChild& child, QMdiSubWindow&) { child.Restore(); }},
      {"title bar", [](MdiChild&, QMdiSubWindow& sub) { sub.showNormal(); }},
      {"from minimised",
       [](MdiChild&, QMdiSubWindow& sub) {
         // The events are processed in between so that the window has really been minimised before
         // it is shown again.
         sub.showMinimized();
         QCoreApplication::processEvents();
         sub.showNormal();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOwner owner(&log_);
    MdiChild& child = frame_->CreateChild(owner, "Vud1");
    QCoreApplication::processEvents();
    QMdiSubWindow& sub = *dynamic_cast<QtMdiChild&>(child).SubWindow();
    // The viewport's rectangle uses the same coordinates as a sub-window's geometry, so the two
    // can be compared directly.
    const QRect area = qt_->Area()->viewport()->rect();
    // Makes the later check meaningful: half of more than 600 pixels is over 300, far more than a
    // sliver.
    ASSERT_GT(area.width(), 600);
    c.restore(child, sub);
    QCoreApplication::processEvents();
    EXPECT_FALSE(child.IsMaximized());
    EXPECT_FALSE(sub.isMinimized());
    EXPECT_GE(sub.width(), area.width() / 2) << sub.width();
    EXPECT_GE(sub.height(), area.height() / 2) << sub.height();
    EXPECT_TRUE(area.contains(sub.geometry())) << "within the area";

    // From here on the window has a size of its own, so maximising and restoring must return
    // exactly this rectangle and not the default share.
    sub.setGeometry(20, 10, 500, 300);  // as the user drags it
    child.Maximize();
    QCoreApplication::processEvents();
    child.Restore();
    QCoreApplication::processEvents();
    EXPECT_EQ(sub.geometry(), QRect(20, 10, 500, 300)) << "the user's own size";
    // The owner is a local of this pass, so its window has to close before the pass ends.
    EXPECT_TRUE(child.Close());
  }
}

// With two recording windows the area keeps one maximised and the other
// restored behind it; restoring the maximised one shows both, each with a
// usable size of its own, cascaded.
TEST_F(QtFramesTest, TwoRestoredChildWindowsBothGetAUsableSize) {
  ChildOwner first(&log_), second(&log_);
  MdiChild& one = frame_->CreateChild(first, "Vud1");
  QCoreApplication::processEvents();
  MdiChild& two = frame_->CreateChild(second, "Vud2");
  QCoreApplication::processEvents();
  const QRect area = qt_->Area()->viewport()->rect();
  // Just the second window is restored by call; the loop below expects the first one to have left
  // the maximised state along with it.
  two.Restore();
  QCoreApplication::processEvents();
  std::vector<QRect> places;
  for (MdiChild* child : {&one, &two}) {
    QMdiSubWindow& sub = *dynamic_cast<QtMdiChild&>(*child).SubWindow();
    SCOPED_TRACE(sub.windowTitle().toStdString());
    EXPECT_FALSE(child->IsMaximized());
    EXPECT_GE(sub.width(), area.width() / 2) << sub.width();
    EXPECT_GE(sub.height(), area.height() / 2) << sub.height();
    EXPECT_GE(sub.width(), sub.minimumSizeHint().width());
    EXPECT_GE(sub.height(), sub.minimumSizeHint().height());
    EXPECT_TRUE(area.contains(sub.geometry()));
    places.push_back(sub.geometry());
  }
  // Places are compared by their top left corners, since two windows of equal size could otherwise
  // cover each other unnoticed.
  EXPECT_NE(places[0].topLeft(), places[1].topLeft()) << "cascaded, not on top of each other";
  EXPECT_TRUE(one.Close());
  EXPECT_TRUE(two.Close());
}

TEST_F(QtFramesTest, ScreenshotShowsMenuBarToolbarAndThreePanes) {
  ChildOwner owner(&log_);
  frame_->CreateChild(owner, "Vud1");
  // Several rounds, because handling layout events can post further layout and paint events.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  const QPixmap shot = qt_->MainWidget()->grab();
  ASSERT_FALSE(shot.isNull());
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  // mkpath also succeeds when the folder already exists, so repeated runs are fine.
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/main-window.png");
  ASSERT_TRUE(shot.save(path, "PNG"));
  EXPECT_TRUE(QFileInfo::exists(path));

  EXPECT_FALSE(qt_->MainWidget()->menuBar()->actions().isEmpty());
  EXPECT_GT(qt_->MainWidget()->menuBar()->height(), 0);
  EXPECT_TRUE(qt_->ToolBar()->isVisible());

  // Each pane shows on the picture in its own colour.
  const QImage image = shot.toImage();
  auto& child = dynamic_cast<QtMdiChild&>(*frame_->ActiveChild());
  for (const ColourPane* pane : {&owner.tree, &owner.upper, &owner.lower}) {
    QWidget* widget = child.PaneWidget(*pane);
    ASSERT_NE(widget, nullptr);
    // The sample lies 5 pixels in from the corner, so a pane this large is sure to contain it.
    ASSERT_GT(widget->width(), 20);
    ASSERT_GT(widget->height(), 20);
    // Bottom right, away from the name painted at (8, 8), and converted to the main window's
    // coordinates, which are those of the picture.
    const QPoint inside = widget->mapTo(qt_->MainWidget(), QPoint(widget->width() - 5, widget->height() - 5));
    // The picture counts device pixels: at a ratio of 2 the point (100, 50) is read at (200, 100).
    const QColor seen = image.pixelColor(inside * shot.devicePixelRatio());
    EXPECT_EQ(seen.red(), GetRValue(pane->Colour()));
    EXPECT_EQ(seen.green(), GetGValue(pane->Colour()));
    EXPECT_EQ(seen.blue(), GetBValue(pane->Colour()));
  }
}

}  // namespace
