// The in-memory window system: the shared control cases, and the frames,
// splitters, routing and window services that the shell builds on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/scripted/ScriptedBackend.h"
#include "support/ControlCases.h"

using namespace platform;

namespace {

// Gives each test a fresh scripted backend. The guard installs it as the backend that Current()
// returns, so the tests reach the window factory through the same call as other code, while
// Screen() lets them play the user.
class ScriptedWindowsTest : public ::testing::Test {
 protected:
  ScriptedWindowsTest() : guard_(backend_) {}
  ScriptedWindows& Screen() { return backend_.Screen(); }

  // Builds the adapter that lets the shared control cases drive scripted controls. The cases work
  // on the abstract control types; each function here casts to the scripted type and calls the
  // method that imitates the user. The casts are to references, so a control of another type
  // throws std::bad_cast instead of being skipped. The parent is attached first because controls
  // can be created only in a window that has a host.
  vudtest::ControlKit Kit() {
    Screen().Attach(parent_, {400, 320});
    vudtest::ControlKit kit;
    kit.factory = &Current().Windows();
    kit.parent = &parent_;
    kit.selectItem = [](TreeControl& t, TreeItem i) { dynamic_cast<ScriptedTree&>(t).UserSelect(i); };
    kit.expandItem = [](TreeControl& t, TreeItem i, bool open) { dynamic_cast<ScriptedTree&>(t).UserExpand(i, open); };
    kit.pressReturnInTree = [](TreeControl& t) { dynamic_cast<ScriptedTree&>(t).UserPressReturn(); };
    kit.editLabel = [](TreeControl& t, TreeItem i, const std::string& text) {
      return dynamic_cast<ScriptedTree&>(t).UserEditLabel(i, text);
    };
    kit.type = [](EditControl& e, const std::string& text) { dynamic_cast<ScriptedEdit&>(e).UserType(text); };
    kit.pressReturn = [](EditControl& e) { dynamic_cast<ScriptedEdit&>(e).UserPressReturn(); };
    kit.leave = [](EditControl& e) { dynamic_cast<ScriptedEdit&>(e).UserLeave(); };
    kit.click = [](ButtonControl& b) { dynamic_cast<ScriptedButton&>(b).UserClick(); };
    kit.slide = [](SliderControl& s, int code) { dynamic_cast<ScriptedSlider&>(s).UserScroll(code); };
    kit.spin = [](SpinControl& s, bool up) {
      auto& spin = dynamic_cast<ScriptedSpin&>(s);
      up ? spin.UserUp() : spin.UserDown();
    };
    kit.scroll = [](ScrollBarControl& s, int code) { dynamic_cast<ScriptedScrollBar&>(s).UserScroll(code); };
    kit.dragThumb = [](ScrollBarControl& s, int pos) { dynamic_cast<ScriptedScrollBar&>(s).UserDrag(pos); };
    return kit;
  }

  // The order matters: the guard is built on a finished backend, and destruction runs backwards,
  // so the parent window goes first, then the guard, then the backend that both relied on.
  ScriptedBackend backend_;
  ScopedBackend guard_;
  vudtest::RecordingWindow parent_;
};

TEST_F(ScriptedWindowsTest, TreeBehavesAsTheControl) {
  auto kit = Kit();
  vudtest::RunTreeCases(kit);
}

TEST_F(ScriptedWindowsTest, EditsBehaveAsTheControls) {
  auto kit = Kit();
  vudtest::RunEditCases(kit);
}

TEST_F(ScriptedWindowsTest, ButtonsBehaveAsTheControls) {
  auto kit = Kit();
  vudtest::RunButtonCases(kit);
}

TEST_F(ScriptedWindowsTest, SliderSpinAndScrollBarBehaveAsTheControls) {
  auto kit = Kit();
  vudtest::RunRangeCases(kit);
}

// A pane that records what the window system tells it.
class Pane : public Window {
 public:
  // Several panes can share one log, and the name put before each entry then shows the order of
  // events between them. Without a log the pane stays silent. `handles` is the one command id the
  // pane claims.
  explicit Pane(std::string name, std::vector<std::string>* log = nullptr, int handles = 0)
      : name_(std::move(name)), log_(log), handles_(handles) {}
  void OnCreate() override { Note("create"); }
  // Sizes are stored rather than logged, so layout passes do not disturb the exact event sequences
  // that the tests compare.
  void OnSize(int w, int h) override { size = {w, h}; }
  void OnActivateView(bool active) override { Note(active ? "active" : "inactive"); }
  void OnActivate(bool active) override { Note(active ? "activate" : "deactivate"); }
  void OnSetFocus() override { Note("focus"); }
  bool OnClose() override {
    Note("close?");
    return allowClose;
  }
  void OnDestroy() override { Note("destroy"); }
  // Logs the command before deciding, so the log also shows the windows that a command passed
  // through unhandled. Returning false lets the routing go on to the next window.
  bool OnCommand(int id) override {
    Note("command " + std::to_string(id));
    return id == handles_;
  }
  void OnTimer(int id) override { Note("timer " + std::to_string(id)); }

  Size size;
  bool allowClose = true;

 private:
  void Note(const std::string& what) {
    if (log_) log_->push_back(name_ + ": " + what);
  }
  std::string name_;
  std::vector<std::string>* log_;
  int handles_;
};

// The pane was never attached to a screen, so it has no host to ask. The services are then silent
// and the client rectangle is empty, but creating a control in such a window throws, since there
// is nothing to put it in.
TEST_F(ScriptedWindowsTest, ServicesOfAWindowWithoutHostDoNothing) {
  Pane pane("p");
  pane.Invalidate();
  pane.SetCapture();
  pane.SetTimer(1, 10);
  EXPECT_FALSE(pane.HasCapture());
  EXPECT_EQ(pane.GetClientRect(), Rect{});
  EXPECT_THROW(Current().Windows().CreateTree(pane, 1, {}), std::logic_error);
}

TEST_F(ScriptedWindowsTest, HostRecordsWhatTheWindowAsks) {
  Pane pane("p");
  ScriptedHost& host = Screen().Attach(pane, {300, 200});
  EXPECT_EQ(pane.size, (Size{300, 200}));
  EXPECT_EQ(pane.GetClientRect(), (Rect{0, 0, 300, 200}));
  pane.Invalidate(false);
  EXPECT_EQ(host.InvalidateCount(), 1);
  EXPECT_FALSE(host.LastEraseFlag());
  pane.SetCapture();
  EXPECT_TRUE(pane.HasCapture());
  pane.ReleaseCapture();
  EXPECT_FALSE(pane.HasCapture());
  pane.SetCursor(CursorShape::SizeWE);
  EXPECT_EQ(host.Cursor(), CursorShape::SizeWE);
  pane.SetTimer(7, 100);
  // FireTimer reports whether the timer is still set, so the same call that succeeds here must
  // return false once the timer is killed.
  EXPECT_TRUE(host.FireTimer(7));
  pane.KillTimer(7);
  EXPECT_FALSE(host.FireTimer(7));
  pane.SetFocus();
  EXPECT_TRUE(pane.HasFocus());
}

// The outermost window in the command route. It logs what reaches it and claims only id 900, so
// other ids travel on to the fallback handler.
class Frame : public Window {
 public:
  explicit Frame(std::vector<std::string>* log) : log_(log) {}
  bool OnCommand(int id) override {
    log_->push_back("main: command " + std::to_string(id));
    return id == 900;
  }

 private:
  std::vector<std::string>* log_;
};

// The child frame of a recording in miniature: when placed it splits itself
// 1 x 2, the right column 2 x 1, with three panes.
class ChildOwner : public Pane {
 public:
  // Only the owner itself receives `handles`; its three panes keep the default of 0, so they let
  // the commands used in these tests pass.
  ChildOwner(std::vector<std::string>* log, int handles = 0)
      : Pane("child", log, handles), tree("tree", log), upper("upper", log), lower("lower", log) {}
  void OnCreate() override {
    Pane::OnCreate();
    // The host is already the child frame while OnCreate runs, which is what allows the owner to
    // build its splitters here. A failed assertion leaves OnCreate at once, before the null
    // pointer is used.
    auto* child = dynamic_cast<MdiChild*>(Host());
    ASSERT_NE(child, nullptr);
    Splitter& outer = child->CreateSplitter(1, 2);
    outer.SetPane(0, 0, tree, {160, 50});
    // Splits the right cell of the outer splitter into two rows. The inner splitter then fills
    // that cell, and GetNested(0, 1) finds it again later.
    Splitter& inner = outer.SplitCell(0, 1, 2, 1);
    inner.SetPane(0, 0, upper, {0, 530});
    inner.SetPane(1, 0, lower, {100, 100});
    // Replaces the ideal height of 530 given with the upper pane by 100, with a minimum of 10.
    // RecalcLayout follows so that the new values take effect.
    inner.SetRowInfo(0, 100, 10);
    inner.RecalcLayout();
  }
  Pane tree, upper, lower;
};

Menu TwoItemMenu(int resource, int id, bool enabled) {
  Menu menu;
  menu.resourceId = resource;
  MenuItem file;
  file.text = "&File";
  MenuItem item;
  item.id = id;
  item.text = "Item";
  item.enabled = enabled;
  file.submenu.push_back(item);
  menu.items.push_back(file);
  return menu;
}

TEST_F(ScriptedWindowsTest, ChildWindowOpensMaximisedWithItsPanesAndSwitchesTheMenu) {
  std::vector<std::string> log;
  Frame main(&log);
  auto frame = Current().Windows().CreateMdiFrame(main);
  // The frame holds two menus and shows one: resource 128 while no child is open, and 129 as soon
  // as a child is active.
  frame->SetMenu(TwoItemMenu(128, 1, true));
  frame->SetDocumentMenu(TwoItemMenu(129, 2, true));
  EXPECT_EQ(frame->GetMenu().resourceId, 128);

  ChildOwner owner(&log);
  Pane &tree = owner.tree, &upper = owner.upper, &lower = owner.lower;
  MdiChild& child = frame->CreateChild(owner, "Vud1");
  EXPECT_TRUE(child.IsMaximized());
  EXPECT_EQ(frame->ActiveChild(), &child);
  EXPECT_EQ(frame->Children().size(), 1u);
  EXPECT_EQ(frame->GetMenu().resourceId, 129);
  EXPECT_EQ(child.Panes(), (std::vector<Window*>{&tree, &upper, &lower}));
  EXPECT_EQ(dynamic_cast<MdiChild*>(owner.Host()), &child);

  // The splitter gives the tree its width and the upper pane its ideal height.
  auto& scripted = dynamic_cast<ScriptedMdiChild&>(child);
  // The tree takes its ideal width of 160 and leaves 800 - 160 = 640 for the right column. There
  // the upper pane takes 100 and the lower one the remaining 600 - 100 = 500. The last column and
  // row absorb the rest, and the expected sizes leave no room for splitter bars.
  scripted.Resize({800, 600});
  EXPECT_EQ(tree.size, (Size{160, 600}));
  EXPECT_EQ(upper.size, (Size{640, 100}));
  EXPECT_EQ(lower.size, (Size{640, 500}));
  int current = 0, minimum = 0;
  child.GetSplitter()->GetNested(0, 1)->GetRowInfo(0, current, minimum);
  EXPECT_EQ(current, 100);
  EXPECT_EQ(minimum, 10);

  // The owner is created first, because its OnCreate places the panes, each of which is created as
  // it is set. Activation and focus come after the whole layout stands.
  const std::vector<std::string> opened = {"child: create", "tree: create", "upper: create", "lower: create",
                                           "child: activate", "child: focus"};
  EXPECT_EQ(log, opened);
}

TEST_F(ScriptedWindowsTest, CommandsGoToActivePaneThenChildThenFrameThenFallback) {
  std::vector<std::string> log;
  Frame main(&log);
  auto frame = Current().Windows().CreateMdiFrame(main);
  Menu menu;
  menu.resourceId = 129;
  MenuItem popup;
  popup.text = "&View";
  for (int id : {700, 800, 900, 950, 960}) {
    MenuItem item;
    item.id = id;
    item.text = std::to_string(id);
    item.enabled = id != 960;
    popup.submenu.push_back(item);
  }
  menu.items.push_back(popup);
  frame->SetDocumentMenu(menu);
  frame->SetAccelerators({{'A', Accelerator::kControl, 800}, {VK_F1, 0, 960}});
  std::vector<int> fallback;
  // The handler stands last in the route and records the ids that get that far. It does not write
  // to the shared log, so a command it takes, such as 950, shows the same kind of route as an
  // unhandled one.
  frame->SetFallbackHandler([&](int id) {
    fallback.push_back(id);
    return id == 950;
  });

  ChildOwner owner(&log, 800);
  Pane tree("tree", &log, 700);
  Pane& lower = owner.lower;
  MdiChild& child = frame->CreateChild(owner, "Vud1");
  // Puts a pane that claims 700 in place of the owner's own tree, which claims none of the ids in
  // the menu. Making it active sets the start of the command route.
  child.GetSplitter()->SetPane(0, 0, tree, {160, 50});
  child.SetActivePane(tree);
  EXPECT_EQ(child.ActivePane(), &tree);
  log.clear();

  struct Case {
    int id;
    bool handled;
    std::vector<std::string> route;
  };
  // Each id stops one station later than the one before: 700 at the pane, 800 at the child, 900 at
  // the frame, 950 at the fallback. The last two never enter the route.
  const std::vector<Case> cases = {
      {700, true, {"tree: command 700"}},
      {800, true, {"tree: command 800", "child: command 800"}},
      {900, true, {"tree: command 900", "child: command 900", "main: command 900"}},
      {950, true, {"tree: command 950", "child: command 950", "main: command 950"}},
      {960, false, {}},  // greyed: nobody hears of it
      {12345, false, {}},  // nothing issues it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    log.clear();
    EXPECT_EQ(frame->TriggerCommand(c.id), c.handled);
    EXPECT_EQ(log, c.route);
  }
  // One entry proves that 700, 800 and 900 were stopped earlier and that neither the greyed nor
  // the unknown id fell through to the fallback.
  EXPECT_EQ(fallback, std::vector<int>{950});

  // Keys go through the accelerator table.
  auto& scripted = dynamic_cast<ScriptedMdiFrame&>(*frame);
  log.clear();
  EXPECT_TRUE(scripted.UserPressKey('A', Accelerator::kControl));
  EXPECT_EQ(log, (std::vector<std::string>{"tree: command 800", "child: command 800"}));
  EXPECT_FALSE(scripted.UserPressKey('A'));

  // Focus on another pane makes it the active one.
  log.clear();
  lower.SetFocus();
  EXPECT_EQ(child.ActivePane(), &lower);
  // The focus arrives first, then the activation (as the Qt frames do).
  EXPECT_EQ(log, (std::vector<std::string>{"lower: focus", "tree: inactive", "lower: active"}));
}

TEST_F(ScriptedWindowsTest, ClosingAChildAsksItsOwnerAndDestroysThePanes) {
  std::vector<std::string> log;
  Frame main(&log);
  auto frame = Current().Windows().CreateMdiFrame(main);
  ChildOwner owner(&log);
  MdiChild& child = frame->CreateChild(owner, "Vud1");
  Pane& tree = owner.tree;

  owner.allowClose = false;
  log.clear();
  // A refusal by the owner keeps the child open. It also blocks the closing of the frame, which
  // succeeds only after the child has gone.
  EXPECT_FALSE(child.Close());
  EXPECT_EQ(frame->Children().size(), 1u);
  EXPECT_FALSE(frame->Close());

  owner.allowClose = true;
  log.clear();
  EXPECT_TRUE(child.Close());
  EXPECT_TRUE(frame->Children().empty());
  EXPECT_EQ(frame->ActiveChild(), nullptr);
  // The owner is asked before anything changes. Deactivation comes next, then the panes are
  // destroyed, and the owner last, so it is still there while its panes go. Afterwards neither has
  // a host.
  EXPECT_EQ(log, (std::vector<std::string>{"child: close?", "child: deactivate", "tree: destroy", "upper: destroy",
                                           "lower: destroy", "child: destroy"}));
  EXPECT_EQ(tree.Host(), nullptr);
  EXPECT_EQ(owner.Host(), nullptr);
  EXPECT_TRUE(frame->Close());
}

TEST_F(ScriptedWindowsTest, ToolbarAndStatusBarKeepTheirState) {
  std::vector<std::string> log;
  Frame main(&log);
  auto frame = Current().Windows().CreateMdiFrame(main);
  // The middle entry has id 0 and no text. Clicks are expected to work only for an enabled button
  // on a visible toolbar: 901 fails because it is greyed, and 900 fails later because the bar is
  // hidden.
  frame->SetToolbar({{900, "Open", {}, true}, {0, "", {}, true}, {901, "Greyed", {}, false}});
  auto& scripted = dynamic_cast<ScriptedMdiFrame&>(*frame);
  EXPECT_TRUE(scripted.UserClickToolbar(900));
  EXPECT_FALSE(scripted.UserClickToolbar(901));
  frame->ShowToolbar(false);
  EXPECT_FALSE(frame->IsToolbarVisible());
  EXPECT_FALSE(scripted.UserClickToolbar(900));
  frame->SetStatusText("Ready");
  EXPECT_EQ(frame->StatusText(), "Ready");
}

}  // namespace
