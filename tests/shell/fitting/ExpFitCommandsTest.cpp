// The exponential-fit menu commands as the user gives them: the selection
// in the tree, the questions, the range dialog, the STOP button.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "shell/ExpFitFixture.h"
#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/DiagCCC.h"
#include "shell/fitting/ExpFitCommands.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

using namespace expfit;
using platform::DialogAction;
using platform::TreeItem;
namespace cmd = exp_fit_command;

namespace {

class Owner : public platform::Window {};

// Series 0: entries 0..2 (one exponential of 30 samples, amplitudes 3000,
// 2000, 1000), series 1: entry 3 alone; 300 samples each. The green
// cursors at samples 10 and 280, the blue one at 0.
class ExpFitCommandsTest : public ::testing::Test {
 protected:
  static constexpr int kPoints = 300;

  ExpFitCommandsTest() {
    platform::CurrentProfile().FromText("");
    platform::StopFlag() = 0;
    mainFrame = std::make_unique<CMainFrame>();
    doc.recording = MakeRecording({{Exponentials(100, {{3000, 30}}), Exponentials(100, {{2000, 30}}),
                                    Exponentials(100, {{1000, 30}})},
                                   {Exponentials(-20, {{-500, 60}})}},
                                  kPoints);
    frame = platform::Current().Windows().CreateMdiFrame(owner);
    splitt = std::make_unique<Splitt>(doc, *mainFrame);
    frame->CreateChild(*splitt, "Vud1");
    tree = splitt->GetTreeView();
    platform::RecordingCanvas canvas;
    tree->OnPaint(canvas);
    control = ui.Screen().Find<platform::ScriptedTree>(*tree, tree_command::kTreeControl);
    live().AllowKeyboardInput = 0;
    SetCursors(live(), kPoints, 10, 280, 0);
    ui.ClearRecords();
  }
  ~ExpFitCommandsTest() override { platform::StopFlag() = 0; }

  VudSettings& live() { return mainFrame->live; }
  TreeItem Item(int code) const { return Find(control->GetRootItem(), code); }
  TreeItem Find(TreeItem item, int code) const {
    for (; item != 0; item = control->GetNextSiblingItem(item)) {
      if (control->GetItemData(item) == code) return item;
      if (TreeItem found = Find(control->GetChildItem(item), code)) return found;
    }
    return 0;
  }
  // Selects a tree item by its code (series i: -i, entry k: k + 1) as the
  // user does, so that the document takes it too.
  void Select(int code) {
    control->SelectItem(Item(code));
    tree->OnSelectionChanged(false, true);
    ui.ClearRecords();
  }
  void SelectNothing() {
    control->SelectItem(0);
    doc.entrySelected = doc.seriesSelected = 0;
  }
  bool Run(int id) { return splitt->OnCommand(id); }
  bool Fitted(int e) { return doc.recording.GetFitCurve(e).present != 0; }
  EntryResults& Slots(int e) { return doc.recording.GetResults(e); }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  std::unique_ptr<CMainFrame> mainFrame;
  CVudDoc doc;
  Owner owner;
  std::unique_ptr<platform::MdiFrame> frame;
  std::unique_ptr<Splitt> splitt;
  Tree* tree = nullptr;
  platform::ScriptedTree* control = nullptr;
};

}  // namespace

TEST_F(ExpFitCommandsTest, EveryCommandIsListedAndEnabled) {
  for (int id : {cmd::kFitExponential, cmd::kFitCommonExps, cmd::kClearFit, cmd::kFitExpsFixOne,
                 cmd::kFitCommonExpsZeroSlope, cmd::kCommonExpsOneFixed, cmd::kFitExpsZeroSlope,
                 cmd::kFitProductTwoExps, cmd::kProductTwoExpsFixOne, cmd::kFitEnvelope, cmd::kFitEnvelopeFreeTaus,
                 cmd::kEnvelopeZeroSlope, cmd::kFitTwoCloseExps, cmd::kCloseExpsEnvelopeFixed,
                 cmd::kCloseExpsEnvelopeFree, cmd::kFitTwoCommonCloseExps, cmd::kConvertProductParams,
                 cmd::kSpecialProductTwoExp}) {
    EXPECT_NE(FindFrameCommand(id), nullptr) << id;
    EXPECT_TRUE(splitt->HandlesCommand(id)) << id;
  }
}

// Nothing selected, or No to the question: nothing changes.
TEST_F(ExpFitCommandsTest, NoSelectionOrNoChangesNothing) {
  SelectNothing();
  const int perEntry[] = {cmd::kFitExponential, cmd::kFitExpsFixOne, cmd::kFitExpsZeroSlope,
                          cmd::kFitTwoCloseExps, cmd::kFitProductTwoExps, cmd::kProductTwoExpsFixOne,
                          cmd::kConvertProductParams};
  for (int id : perEntry) {
    ui.ClearRecords();
    EXPECT_TRUE(Run(id));
    ASSERT_EQ(ui.Messages().size(), 1u) << id;
    EXPECT_EQ(ui.Messages()[0].text, "No entry or series selected");
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_TRUE(ui.Messages()[0].owned);
  }
  Select(0);
  const int questions[] = {cmd::kFitExponential, cmd::kFitExpsFixOne, cmd::kFitExpsZeroSlope,
                           cmd::kFitTwoCloseExps, cmd::kFitProductTwoExps, cmd::kProductTwoExpsFixOne};
  for (int id : questions) {
    ui.ClearRecords();
    ui.AnswerMessage(platform::IDNO);
    EXPECT_TRUE(Run(id));
    ASSERT_EQ(ui.Messages().size(), 1u) << id;
    const std::string expected = id == cmd::kFitTwoCloseExps
                                     ? "Fit all entries of the series with two close exponentials?"
                                     : "Fit all entries of the series with exponentials?";
    EXPECT_EQ(ui.Messages()[0].text, expected);
    EXPECT_EQ(ui.Messages()[0].caption, "Please confirm");
    EXPECT_EQ(ui.Messages()[0].buttons, platform::Buttons::YesNo);
    EXPECT_EQ(ui.Messages()[0].icon, platform::Icon::Question);
    EXPECT_TRUE(ui.Dialogs().empty()) << "no time constant asked before the answer";
  }
  for (int e = 0; e < 4; ++e) EXPECT_FALSE(Fitted(e));
  EXPECT_FALSE(doc.IsModified());
}

TEST_F(ExpFitCommandsTest, FitExponentialOnASeries) {
  Select(0);
  ui.AnswerMessage(platform::IDYES);
  EXPECT_TRUE(Run(cmd::kFitExponential));
  const double amplitudes[] = {3000, 2000, 1000};
  for (int e = 0; e < 3; ++e) {
    EXPECT_TRUE(Fitted(e)) << e;
    EXPECT_NEAR(Slots(e)[14], 30 * kInterval, 0.01 * 30 * kInterval) << e;
    EXPECT_NEAR(Slots(e)[45], amplitudes[e] * kScale, 0.01 * amplitudes[e] * kScale) << e;
  }
  EXPECT_FALSE(Fitted(3));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(splitt->GetChildWindow()->ActivePane(), tree);

  // A series of one entry is fitted without the question.
  Select(-1);
  EXPECT_TRUE(Run(cmd::kFitExponential));
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_TRUE(Fitted(3));
  EXPECT_NEAR(Slots(3)[14], 60 * kInterval, 0.01 * 60 * kInterval);
}

// Clear fit on a series removes the curves of its entries and keeps their slots.
TEST_F(ExpFitCommandsTest, ClearFitKeepsTheSlots) {
  Select(0);
  ui.AnswerMessage(platform::IDYES);
  Run(cmd::kFitExponential);
  Select(4);  // entry 3
  Run(cmd::kFitExponential);
  const double tau = Slots(1)[14];
  doc.SetModifiedFlag(false);
  Select(0);
  EXPECT_TRUE(Run(cmd::kClearFit));
  for (int e = 0; e < 3; ++e) EXPECT_FALSE(Fitted(e)) << e;
  EXPECT_TRUE(Fitted(3));
  EXPECT_EQ(Slots(1)[14], tau);
  EXPECT_TRUE(doc.IsModified());
}

// Fix one asks for the time constant; it lands in slot 14 unchanged. A
// time constant of 0 is refused before anything changes.
TEST_F(ExpFitCommandsTest, FixOneAsksForTheTimeConstant) {
  live().NumberOfComponents = 2;
  Select(1);  // entry 0
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "20")});
  EXPECT_TRUE(Run(cmd::kFitExpsFixOne));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(IODiag::kPromptId).text, "Time constant to fix in milliseconds");
  EXPECT_EQ(mainFrame->scaleHundred, 20.0);
  EXPECT_DOUBLE_EQ(Slots(0)[14], 0.02);
  EXPECT_TRUE(Fitted(0));

  doc.recording.FreeFitCurve(0);
  ui.ClearRecords();
  ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "0")});
  EXPECT_TRUE(Run(cmd::kFitExpsFixOne));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_FALSE(Fitted(0));
  EXPECT_DOUBLE_EQ(Slots(0)[14], 0.02);
}

// The range commands ask for the record range under their caption.
TEST_F(ExpFitCommandsTest, RangeCommandsAskForTheRange) {
  struct Case {
    int id;
    const char* caption;
  };
  const Case cases[] = {
      {cmd::kFitCommonExps, "Fit exponentials with common tau(s)"},
      {cmd::kFitCommonExpsZeroSlope, "Fit exponentials with common tau(s) and initial derivative = 0"},
      {cmd::kFitEnvelope, "Fit Envelope"},
      {cmd::kFitEnvelopeFreeTaus, "Fit envelope (free taus)"},
      {cmd::kEnvelopeZeroSlope, "Envelope with di00"},
      {cmd::kCloseExpsEnvelopeFixed, "Fit 2 close exps (envelope) with fixed tau"},
      {cmd::kCloseExpsEnvelopeFree, "Fit 2 close exps (envelope); free tau"},
      {cmd::kFitTwoCommonCloseExps, "Fit 2 common close exps"},
      {cmd::kCommonExpsOneFixed, "Fit common exps with one tau fixed"},
  };
  live().NumberOfComponents = 2;
  Select(0);
  for (const Case& c : cases) {
    ui.ClearRecords();
    ui.AnswerDialogCancel();
    EXPECT_TRUE(Run(c.id));
    ASSERT_EQ(ui.Dialogs().size(), 1u) << c.caption;
    EXPECT_EQ(ui.Dialogs()[0].resourceId, DiagCCC::kResourceId);
    EXPECT_EQ(ui.Dialogs()[0].caption, c.caption);
    for (int e = 0; e < 4; ++e) EXPECT_FALSE(Fitted(e)) << c.caption;

    ui.ClearRecords();
    ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "2"), DialogAction::Text(DiagCCC::kLastId, "3")});
    if (c.id == cmd::kCommonExpsOneFixed) ui.AnswerDialogOk({DialogAction::Text(IODiag::kValueId, "3")});
    EXPECT_TRUE(Run(c.id));
    EXPECT_FALSE(Fitted(0)) << c.caption;
    EXPECT_TRUE(Fitted(1)) << c.caption;
    EXPECT_TRUE(Fitted(2)) << c.caption;
    if (c.id != cmd::kFitEnvelopeFreeTaus && c.id != cmd::kCloseExpsEnvelopeFree)
      EXPECT_EQ(Slots(1)[14], Slots(2)[14]) << c.caption;
    doc.recording.FreeFitCurve(1);
    doc.recording.FreeFitCurve(2);
  }
  EXPECT_DOUBLE_EQ(Slots(1)[14], 0.003);  // the last one held 3 ms
}

// Two close exponentials ignore the number of components.
TEST_F(ExpFitCommandsTest, CloseExponentialsIgnoreTheComponents) {
  live().NumberOfComponents = 5;
  for (int i = 14; i < 74; ++i) Slots(3)[i] = 1.0;
  Select(4);
  EXPECT_TRUE(Run(cmd::kFitTwoCloseExps));
  EXPECT_NE(Slots(3)[14], 0.0);
  EXPECT_NE(Slots(3)[15], 0.0);
  for (int i = 16; i < 44; ++i) EXPECT_EQ(Slots(3)[i], 0.0) << i;
}

TEST_F(ExpFitCommandsTest, ConvertProductParams) {
  // amp, d, e, tauA, tauB: |d| = |e| keeps tauB and e.
  EntryResults& r = Slots(3);
  r[44] = 2.0;
  r[45] = -0.5;
  r[46] = 0.5;
  r[14] = 0.01;
  r[15] = 0.04;
  r[3] = 7.0;
  Select(4);
  EXPECT_TRUE(Run(cmd::kConvertProductParams));
  EXPECT_EQ(r[14], 0.04);
  EXPECT_DOUBLE_EQ(r[15], 1.0 / (1.0 / 0.01 + 1.0 / 0.04));
  EXPECT_EQ(r[44], 0.0);
  EXPECT_EQ(r[45], 1.0);
  EXPECT_EQ(r[46], -0.5);
  EXPECT_EQ(r[3], 7.0);
  EXPECT_TRUE(doc.IsModified());

  // A series asks for the range.
  Select(0);
  ui.AnswerDialogCancel();
  Slots(0)[44] = 3.0;
  EXPECT_TRUE(Run(cmd::kConvertProductParams));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Convert product params");
  EXPECT_EQ(Slots(0)[44], 3.0);
}

// The product fit of a series leaves the last entry's parameters in the
// array (Edit Params shows them) as one settings undo step, whose slot
// before holds the array as it was. Converting an entry's product makes it
// a sum of exponentials to the pane.
TEST_F(ExpFitCommandsTest, ProductFitsLeaveTheirParametersInTheArray) {
  live().A.fill(7.0);
  const int before = mainFrame->PushSettingsUndo();
  Select(0);
  ui.AnswerMessage(platform::IDYES);
  EXPECT_TRUE(Run(cmd::kFitProductTwoExps));
  EXPECT_EQ(mainFrame->history.UndoIndex(), before + 1) << ui.MessageLog();
  const int order[] = {14, 15, 44, 45, 46};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(live().A[static_cast<std::size_t>(i)], Slots(2)[order[i]]) << i;
  EXPECT_EQ(live().A[5], 7.0);
  EXPECT_EQ(mainFrame->history.UndoSlot(before).A[0], 7.0);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(doc.recording.GetFitCurve(e).present, kFitCurveProduct) << e;

  Select(3);
  EXPECT_TRUE(Run(cmd::kConvertProductParams));
  EXPECT_EQ(doc.recording.GetFitCurve(2).present, kFitCurveFitted);
  EXPECT_EQ(doc.recording.GetFitCurve(1).present, kFitCurveProduct);
}

// STOP during a fit: the best point so far is stored like a finished fit.
// It is pressed at the first poll, before the fit could end on its own.
TEST_F(ExpFitCommandsTest, StopStoresTheBestPointSoFar) {
  live().ShowStopButton = 1;
  Select(4);
  const int polls = ui.Polls();
  ui.PressStopAtPoll(1);
  EXPECT_TRUE(Run(cmd::kFitExponential));
  EXPECT_EQ(ui.StopWindowShows(), 1);
  EXPECT_FALSE(ui.StopWindowVisible());
  EXPECT_EQ(ui.Polls() - polls, 1);
  EXPECT_TRUE(Fitted(3));
  EXPECT_GT(Slots(3)[14], 0.0);
  EXPECT_TRUE(std::isfinite(doc.lastFitError));
  // The progress was drawn, saying how to stop the fit.
  ASSERT_FALSE(ui.MainWindowTexts().empty());
  EXPECT_TRUE(ui.MainWindowTexts()[0].text.ends_with("(STOP ends the fit)")) << ui.MainWindowTexts()[0].text;
  EXPECT_EQ(doc.recording.GetFitCurve(3).warning.rfind("Not converged: stopped by the user", 0), 0u)
      << doc.recording.GetFitCurve(3).warning;
}

// Fits with more coefficients than samples between the green cursors: no
// trial can be evaluated (13 for twelve components on five samples, four
// for two close exponentials on three, two for a product on one). Each
// says why and stores nothing: the entry keeps its earlier fit, and the
// document is not modified. (They used to store a result without a word.)
TEST_F(ExpFitCommandsTest, FitWithoutAResultSaysWhyAndKeepsTheEarlierFit) {
  struct Case {
    const char* name;
    int command;
    int components;
    int lastGreen;
  };
  const Case cases[] = {
      {"exponentials", cmd::kFitExponential, 12, 14},
      {"close exponentials", cmd::kFitTwoCloseExps, 1, 12},
      {"product", cmd::kFitProductTwoExps, 1, 10},
  };
  for (const Case& c : cases) {
    live().NumberOfComponents = 1;
    SetCursors(live(), kPoints, 10, 280, 0);
    Select(4);  // entry 3
    ASSERT_TRUE(Run(cmd::kFitExponential));
    ASSERT_TRUE(Fitted(3));
    const EntryResults before = Slots(3);
    const FitCurve curve = doc.recording.GetFitCurve(3);
    const double lastFitError = doc.lastFitError;
    doc.SetModifiedFlag(false);
    ui.ClearRecords();

    live().NumberOfComponents = c.components;
    SetCursors(live(), kPoints, 10, c.lastGreen, 10);
    EXPECT_TRUE(Run(c.command)) << c.name;
    ASSERT_EQ(ui.Messages().size(), 1u) << c.name << ui.MessageLog();
    EXPECT_EQ(ui.Messages()[0].text, "Not converged: no trial point could be evaluated. Nothing was fitted.") << c.name;
    EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
    EXPECT_EQ(Slots(3), before) << c.name;
    EXPECT_TRUE(Fitted(3));
    EXPECT_EQ(doc.recording.GetFitCurve(3).start, curve.start) << c.name;
    EXPECT_EQ(doc.recording.GetFitCurve(3).values, curve.values) << c.name;
    EXPECT_EQ(doc.recording.GetFitCurve(3).warning, curve.warning) << c.name;
    EXPECT_EQ(doc.lastFitError, lastFitError) << c.name;
    EXPECT_FALSE(doc.IsModified()) << c.name;
  }
}

// A later entry too short for the first entry's span is left alone.
TEST_F(ExpFitCommandsTest, ShortEntryOfASeriesIsSkipped) {
  std::vector<std::int32_t> shorter(200, 5);
  doc.recording.GetEntry(2).SetChannelData(0, shorter);
  Select(0);
  ui.AnswerMessage(platform::IDYES);
  EXPECT_TRUE(Run(cmd::kFitExponential));
  EXPECT_TRUE(Fitted(0));
  EXPECT_TRUE(Fitted(1));
  EXPECT_FALSE(Fitted(2));
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[1].text, "1 entry was too short for the fit span of the first entry and not fitted.");
}

TEST_F(ExpFitCommandsTest, SpecialProductAsksForTheRange) {
  Select(0);
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1"), DialogAction::Text(DiagCCC::kLastId, "1")});
  live().A[0] = 1.0;
  live().A[1] = 0.0;
  live().A[2] = 0.001;
  live().A[3] = 20.0;
  live().A[4] = 0.002;
  live().AFit = {};
  live().AFit[3] = live().AFit[4] = 1;
  live().MaxIter = 400;
  EXPECT_TRUE(Run(cmd::kSpecialProductTwoExp));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Special product of two exps");
  EXPECT_TRUE(Fitted(0));
  EXPECT_FALSE(Fitted(1));
  EXPECT_EQ(Slots(0).parameterCount, 5);
  // 100 (1 + 30 exp(-t / 3 ms)) with the rise switched off (A1 = 0).
  EXPECT_NEAR(live().A[4], 0.003, 0.0001);
  EXPECT_NEAR(live().A[3], 30.0, 1.0);
  EXPECT_NEAR(live().A[0], 100 * kScale, 2 * kScale);
}
