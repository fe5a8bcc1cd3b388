/*
 * Exercises the main frame without a real user interface: file name proposals, the open dialog's
 * filters, polyline drawing, the user function history, the x table, the work arrays, the stop
 * window, settings undo and filtering. The fixture tests run with a scripted backend installed,
 * queue the answers a dialog will need, call the frame, and then read what the backend or a
 * recording canvas noted. The profile is shared by the whole process, so the fixture empties it
 * before and after its tests. Within one test it lives on, and a second frame can read back what
 * the first one stored.
 */
#include "shell/frame/MainFrame.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <stdexcept>

#include "core/numerics/FilterDispatch.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"
#include "platform/System.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/StopButtonGuard.h"
#include "support/FilterMatch.h"

namespace {

using platform::CanvasOp;
using platform::Point;

// Frames are locals of the test bodies, so they are gone before TearDown empties the profile, and
// whatever a frame stores on its way out cannot reach the next test.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::CurrentProfile().FromText(""); }
  void TearDown() override { platform::CurrentProfile().FromText(""); }
  platform::ScriptedBackend ui;
  // Must stay declared after ui: members are destroyed in reverse order, so the guard ends while
  // the backend it refers to still exists.
  platform::ScopedBackend guard{ui};
};

TEST(NeighbourFileName, NumbersKeepTheirWidthAndDotsInFoldersStay) {
  struct Case {
    const char* path;
    bool up;
    const char* expected;
  };
  // The number at the end of the name is stepped and keeps its leading zeros, so c009 goes up to
  // c010 and c010 down to c009. A name without a number gets -1 in both directions. Digits and
  // dots in the folder don't count: /data/run.2/c.dat becomes /data/run.2/c-1.dat, with run.2
  // untouched. Going down from c0 gives c-1, the same name that c.dat leads to.
  const std::vector<Case> cases = {
      {"a9.dat", true, "a10.dat"},          {"a.dat", true, "a-1.dat"},
      {"a.dat", false, "a-1.dat"},          {"/x/d.x/f12", true, "/x/d.x/f13"},
      {"c007.dat", true, "c008.dat"},       {"c007.dat", false, "c006.dat"},
      {"c009.dat", true, "c010.dat"},       {"c010.dat", false, "c009.dat"},
      {"c0.dat", true, "c1.dat"},           {"c0.dat", false, "c-1.dat"},
      {"/data/run.2/c.dat", true, "/data/run.2/c-1.dat"},
      {"/data/run.2/7", true, "/data/run.2/8"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMainFrame::NeighbourFileName(c.path, c.up), c.expected) << c.path << (c.up ? " next" : " previous");
}

TEST_F(MainFrameTest, OpenNextProposesTheNeighbourInTheHomeFolderAndResetsTheMode) {
  std::vector<int> modesSeen;
  CMainFrame frame;
  // Notes the mode at the moment of the call, because the frame has set it back to normal by the
  // time the command returns.
  frame.hooks.openDocumentFile = [&](const std::string&) {
    modesSeen.push_back(frame.openMode);
    return true;
  };
  frame.currentPath = "/tmp/a9.dat";
  // An empty answer is a cancelled dialog; the request is still recorded, so the proposed name and
  // folder can be read from it.
  ui.AnswerFile(std::nullopt);
  EXPECT_TRUE(frame.OnCommand(main_frame_command::kOpenNext));
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_EQ(ui.FileRequests()[0].fileName, "/tmp/a10.dat");
  // The proposed name carries the folder of the current file, /tmp, while the dialog's own folder
  // is the home folder.
  EXPECT_EQ(ui.FileRequests()[0].folder, platform::HomeFolder());
  EXPECT_TRUE(modesSeen.empty()) << "a cancelled dialog opens nothing";

  ui.AnswerFile(std::string("/"));  // any existing path
  EXPECT_TRUE(frame.OnOpenClampex55());
  // One element only: the cancelled dialog never reached the hook, and the answered one reached it
  // with the Clampex mode still set.
  EXPECT_EQ(modesSeen, std::vector<int>{CMainFrame::kOpenClampex55Mode});
  EXPECT_EQ(frame.openMode, CMainFrame::kOpenNormal);
}

// The open dialog offers every family of readable files with its
// extensions and all files; the family of the file opened last, and of the
// file the dialog proposes, comes first.
// All recordings and the analysis files include the names Save and Save As
// give (cell.abf -> cell.DBF and cell.FBF, cell.dat -> cell.EAT) in both cases.
TEST_F(MainFrameTest, OpenDialogListsEveryReadableType) {
  const std::string saved =
      "*.EAT;*.eat;*.DBF;*.dbf;*.FBF;*.fbf;*.DGX;*.dgx;*.FGX;*.fgx;*.DGD;*.dgd;*.FGD;*.fgd;*.ETR;*.etr";
  // The analysis patterns are a subset of these, which is why a saved file that is also a
  // recording can be served by either family and the order has to be decided by the cases below.
  const std::string all = "*.dat;*.abf;*.axgx;*.axgd;*.dtr;" + saved;
  const std::string analysis = "*.dat;" + saved;
  const std::vector<std::pair<std::string, std::string>> families = {
      {"Recordings (" + all + ")", all},
      {"Vud analysis, HEKA Pulse and PatchMaster, pCLAMP 5.5, KoPulse and Atari files (" + analysis + ")", analysis},
      {"Axon ABF files (*.abf)", "*.abf"},
      {"AxoGraph X files (*.axgx;*.axgd)", "*.axgx;*.axgd"},
      {"DTR files (*.dtr)", "*.dtr"},
      {"All files (*.*)", "*.*"},
  };
  // A family that lists both the last filter and the proposed file wins the first place: *.DBF
  // with cell.abf puts all recordings first. If only the last filter counts, as with cell, which
  // has no extension, its own family leads. A pattern no family knows becomes an extra, seventh
  // entry in front, joined with the proposed file's pattern where there is one: *.txt;*.abf.
  const struct {
    const char* last;  // the filter the file opened last left
    std::vector<std::string> order;  // of the entries' patterns
    const char* proposed = "";  // the file the dialog starts on
  } cases[] = {
      {"*.*", {all, analysis, "*.abf", "*.axgx;*.axgd", "*.dtr", "*.*"}},
      {"*.abf", {"*.abf", all, analysis, "*.axgx;*.axgd", "*.dtr", "*.*"}},
      {"*.AXGD", {"*.axgx;*.axgd", all, analysis, "*.abf", "*.dtr", "*.*"}},
      // A saved recording opened last: the analysis files come first.
      {"*.DBF", {analysis, all, "*.abf", "*.axgx;*.axgd", "*.dtr", "*.*"}},
      {"*.txt", {"*.txt", all, analysis, "*.abf", "*.axgx;*.axgd", "*.dtr", "*.*"}},
      // Saved as cell.DBF, proposing cell.abf: the first filter lists both.
      {"*.DBF", {all, analysis, "*.abf", "*.axgx;*.axgd", "*.dtr", "*.*"}, "/data/cell.abf"},
      {"*.dat", {all, analysis, "*.abf", "*.axgx;*.axgd", "*.dtr", "*.*"}, "/data/x.axgx"},
      {"*.*", {"*.abf", all, analysis, "*.axgx;*.axgd", "*.dtr", "*.*"}, "/data/cell.abf"},
      {"*.DBF", {analysis, all, "*.abf", "*.axgx;*.axgd", "*.dtr", "*.*"}, "/data/cell.DBF"},
      {"*.txt", {"*.txt;*.abf", all, analysis, "*.abf", "*.axgx;*.axgd", "*.dtr", "*.*"}, "/data/cell.abf"},
      {"*.abf", {"*.abf", all, analysis, "*.axgx;*.axgd", "*.dtr", "*.*"}, "/data/cell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last + std::string(" ") + c.proposed);
    // The backend lives through all rounds, so without this the count of file requests below would
    // grow with each case.
    ui.ClearRecords();
    CMainFrame frame;
    frame.fileFilter = c.last;
    frame.lastFilePath = c.proposed;
    ui.AnswerFile(std::nullopt);
    frame.OnFileOpen();
    ASSERT_EQ(ui.FileRequests().size(), 1u);
    const auto entries = platform::ParseFilter(ui.FileRequests()[0].filter);
    // Has to be an ASSERT: the loop indexes c.order with the position in entries, so unequal sizes
    // would read past its end.
    ASSERT_EQ(entries.size(), c.order.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].second, c.order[i]);
      // The label is looked up by pattern, not by position, since the order differs from case to
      // case. The extra entries for *.txt belong to no family, so the search ends at end() and
      // their label is not compared.
      const auto family = std::find_if(families.begin(), families.end(),
                                       [&](const auto& f) { return f.second == entries[i].second; });
      if (family != families.end()) EXPECT_EQ(entries[i].first, family->first);
    }
  }
}

// A recording saved by the program is listed by the dialog's first filter
// (and by the analysis files), whatever the case of its name; a file of
// another kind is not.
TEST_F(MainFrameTest, SavedRecordingsAreListedByTheFirstFilter) {
  // A new frame on an empty profile has no last file, so all recordings is entry 0 and the
  // analysis files are entry 1.
  CMainFrame frame;
  ui.AnswerFile(std::nullopt);
  frame.OnFileOpen();
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  const auto entries = platform::ParseFilter(ui.FileRequests()[0].filter);
  ASSERT_GE(entries.size(), 2u);
  const struct {
    const char* name;
    bool listed;
  } names[] = {
      {"cell.DBF", true},  {"cell.dbf", true},  {"cell.FBF", true},  {"cell.fbf", true}, {"cell.EAT", true},
      {"cell.eat", true},  {"cell.DGX", true},  {"cell.FGD", true},  {"cell.ETR", true}, {"cell.etr", true},
      {"cell.dat", true},  {"cell.abf", true},  {"notes.txt", false}, {"cell.DBF.bak", false},
  };
  for (const auto& n : names) {
    EXPECT_EQ(PatternsList(entries[0].second, n.name), n.listed) << n.name;
    // The analysis files: everything the program saves, and the .dat files.
    const std::string name = n.name;
    // The two filters differ, among these names, only in cell.abf: it is a recording, but not one
    // of the analysis patterns. For notes.txt both must say no.
    const bool analysis = n.listed && name != "cell.abf";
    EXPECT_EQ(PatternsList(entries[1].second, n.name), analysis) << n.name;
  }
}

// n points `pixels` apart.
std::vector<Point> Trace(int n, int pixels = 2) {
  std::vector<Point> p(static_cast<std::size_t>(n));
  // The heights jump about between 0 and 100, and the x values depend on the spacing alone: with
  // pixels at 0 all points share one column. Point 1 is {2, 37} at the default spacing, a value
  // the dots test relies on.
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = {i * pixels, (i * 37) % 101};
  return p;
}

TEST_F(MainFrameTest, PolylinesComeInPiecesOf16000PointsOrAsColumns) {
  struct Case {
    int n;
    int pixels;  // between neighbouring points
    int polylines;
  };
  const std::vector<Case> cases = {
      {16000, 2, 1}, {16001, 2, 2}, {40000, 2, 3},
      {10, 0, 0},  // more points than columns: spans per column
  };
  CMainFrame frame;
  for (const Case& c : cases) {
    platform::RecordingCanvas canvas;
    const std::vector<Point> points = Trace(c.n, c.pixels);
    frame.DrawPolyline(points.data(), c.n, canvas);
    const auto lines = canvas.OpsOf(CanvasOp::Kind::Polyline);
    ASSERT_EQ(static_cast<int>(lines.size()), c.polylines) << c.n;
    std::size_t drawn = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_LE(lines[k]->points.size(), 16000u);
      drawn += lines[k]->points.size();
      if (k > 0) {
        EXPECT_EQ(lines[k]->points.front(), lines[k - 1]->points.back()) << "pieces join";
      }
    }
    if (c.polylines > 0) {
      // Neighbouring pieces share their joining point, so it is counted twice, once per joint.
      // 16001 points give pieces of 16000 and 2, together 16002 = 16001 + 2 - 1; 40000 points in
      // three pieces give 40002.
      EXPECT_EQ(drawn, static_cast<std::size_t>(c.n) + lines.size() - 1);
    }
  }
}

TEST_F(MainFrameTest, SpanEqualToTheCountIsAPolylineOneLessAreColumns) {
  CMainFrame frame;
  // The last x is 9 * span / 9 = span, and the first is 0. With ten points, a span of 10 is just
  // wide enough for a polyline, while 9 is one short and is drawn as columns.
  for (int span : {9, 10}) {
    std::vector<Point> points(10);
    for (int i = 0; i < 10; ++i) points[static_cast<std::size_t>(i)] = {i * span / 9, i};
    platform::RecordingCanvas canvas;
    frame.DrawPolyline(points.data(), 10, canvas);
    EXPECT_EQ(canvas.Count(CanvasOp::Kind::Polyline), span == 10 ? 1 : 0) << span;
  }
}

TEST_F(MainFrameTest, MinMaxColumnsEndWithTheLastColumnsFullSpan) {
  CMainFrame frame;
  // Column 2 holds the heights 3, 9 and 6. Its span is 3 to 9 although the last point lies at 6,
  // so a drawing that ended at the last point, or forgot to flush the last column, would fail
  // here.
  const std::vector<Point> points = {{0, 5}, {1, 5}, {1, 8}, {2, 3}, {2, 9}, {2, 6}};
  platform::RecordingCanvas canvas;
  frame.DrawMinMaxColumns(points.data(), static_cast<int>(points.size()), canvas);
  const auto& ops = canvas.Ops();
  // Only the last two operations are compared, and both are reached by counting back from the end;
  // fewer than two would index out of range.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2].kind, CanvasOp::Kind::MoveTo);
  EXPECT_EQ(ops[ops.size() - 2].points[0], (Point{2, 3}));
  EXPECT_EQ(ops.back().kind, CanvasOp::Kind::LineTo);
  EXPECT_EQ(ops.back().points, (std::vector<Point>{{2, 3}, {2, 9}}));
}

TEST_F(MainFrameTest, DotsWhenDrawLinesIsOff) {
  CMainFrame frame;
  frame.live.DrawLines = 0;
  struct Case {
    int width, height, radius;
  };
  // The radius follows the client size and is still 1 in a small window. For 1200 by 800 it is 5,
  // so point 1 at {2, 37} must fill the rectangle from {-3, 32} to {7, 42}; parts left of the
  // window are not cut off.
  for (const Case& c : std::vector<Case>{{300, 400, 1}, {100, 100, 1}, {1200, 800, 5}}) {
    frame.SetClientSize(c.width, c.height);
    platform::RecordingCanvas canvas;
    const std::vector<Point> points = Trace(5);
    frame.DrawPolyline(points.data(), 5, canvas);
    const auto dots = canvas.OpsOf(CanvasOp::Kind::Ellipse);
    ASSERT_EQ(dots.size(), 5u);
    EXPECT_EQ(dots[1]->rect, (platform::Rect{2 - c.radius, 37 - c.radius, 2 + c.radius, 37 + c.radius}));
    EXPECT_EQ(dots[1]->brush.color, platform::RGB(0, 0, 0));
  }
}

TEST_F(MainFrameTest, UserFunctionHistoryKeepsTheNewestHundredOldestFirst) {
  {
    // This frame ends with its block, before the profile is read and before a second frame is
    // built from it.
    CMainFrame frame;
    // 101 different texts go in, numbered 0 to 100. The oldest, number 0, drops out, so index i
    // afterwards holds number i + 1: index 0 has 1, index 99 has 100, and index 50 of the reloaded
    // frame has 51.
    for (int i = 0; i < 101; ++i) {
      frame.live.UserFunction = "A[0]*X+" + std::to_string(i);
      frame.RememberUserFunction();
    }
    frame.live.UserFunction = "a[0]*x+100";  // held already, case aside
    frame.RememberUserFunction();
    EXPECT_EQ(frame.GetUserFunctionCount(), 100);
    EXPECT_EQ(frame.GetUserFunction(0), "A[0]*X+1");
    EXPECT_EQ(frame.GetUserFunction(99), "A[0]*X+100");
    // An index one past the newest gives an empty text and no error.
    EXPECT_EQ(frame.GetUserFunction(100), "");
  }
  const platform::Profile& profile = platform::CurrentProfile();
  EXPECT_EQ(profile.GetString("UserFuncSection", "UserFuncItem0"), "A[0]*X+1");
  EXPECT_EQ(profile.GetString("UserFuncSection", "UserFuncItem99"), "A[0]*X+100");
  CMainFrame reloaded;
  EXPECT_EQ(reloaded.GetUserFunctionCount(), 100);
  EXPECT_EQ(reloaded.GetUserFunction(50), "A[0]*X+51");
}

TEST_F(MainFrameTest, XTable) {
  CMainFrame frame;
  // Text that is no number is stored as 0 and keeps its place, so the values after it would not
  // shift.
  frame.SetXTableFromStrings({"1", "2.5", "1e-5", "abc"});
  EXPECT_EQ(frame.xTable, (std::vector<double>{1, 2.5, 1e-5, 0}));
  EXPECT_EQ(frame.GetXTableValue(-1), 0.0);
  EXPECT_EQ(frame.GetXTableValue(4), 0.0);
  EXPECT_EQ(frame.GetXTableValue(1), 2.5);
  // Lines are joined with CR LF, without one at the end, and the exponent has three digits, as the
  // older Windows runtime wrote it. A plain C++ stream would print 1e-05.
  EXPECT_EQ(frame.XTableToText(), "1\r\n2.5\r\n1e-005\r\n0");
  // Empty input leaves the table as it is; it does not clear it, in either of the two setters.
  frame.SetXTableFromStrings({});
  frame.SetXTable({});
  EXPECT_EQ(frame.xTable.size(), 4u);
}

TEST_F(MainFrameTest, FailedWorkArrayGrowthKeepsTheOldArrays) {
  CMainFrame frame;
  EXPECT_EQ(frame.workSize, CMainFrame::kInitialWorkSize);
  EXPECT_TRUE(frame.EnsureWorkArrays(20000));
  // A smaller request succeeds without shrinking anything, so the size stays at 20000.
  EXPECT_TRUE(frame.EnsureWorkArrays(100));
  EXPECT_EQ(frame.workSize, 20000);
  // A marker in the last element: it must survive the failed growth, which shows that the old
  // arrays were neither replaced nor cleared.
  frame.FilteredTrace[19999] = 42;
  // The refusal must leave the recorded size and the lengths of the arrays in step with each
  // other, because drawing and filtering code can only rely on workSize if they agree.
  EXPECT_FALSE(frame.EnsureWorkArrays(400000000));
  EXPECT_EQ(frame.workSize, 20000);
  EXPECT_EQ(frame.WorkPoints.size(), 20000u);
  EXPECT_EQ(frame.DoubleFilteredTrace.size(), 20000u);
  EXPECT_EQ(frame.FilteredTrace[19999], 42);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "could not allocate points in Mainframe");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");

  // Grown arrays start at zero; nothing is carried over.
  EXPECT_TRUE(frame.EnsureWorkArrays(50000));
  EXPECT_EQ(frame.FilteredTrace.size(), 50000u);
  for (const auto* array : {&frame.FilteredTrace, &frame.LeakTrace})
    EXPECT_TRUE(std::all_of(array->begin(), array->end(), [](std::int32_t v) { return v == 0; }));
  for (const auto* array : {&frame.DoubleFilteredTrace, &frame.DoubleLeakTrace})
    EXPECT_TRUE(std::all_of(array->begin(), array->end(), [](double v) { return v == 0.0; }));
  EXPECT_TRUE(std::all_of(frame.WorkPoints.begin(), frame.WorkPoints.end(),
                          [](const platform::Point& p) { return p == platform::Point{}; }));
}

TEST_F(MainFrameTest, StopWindowFollowsTheOutermostGuard) {
  CMainFrame frame;
  {
    // The setting is off in a fresh profile, so this guard shows no window.
    StopButtonGuard off;
    EXPECT_FALSE(ui.StopWindowVisible());
    EXPECT_EQ(frame.StopPressed(), 0);
  }
  frame.live.ShowStopButton = 1;
  {
    StopButtonGuard outer;
    EXPECT_TRUE(ui.StopWindowVisible());
    // Schedules the press for the next poll, which is the StopPressed call on the following line.
    ui.PressStopAtPoll(1);
    EXPECT_EQ(frame.StopPressed(), 1);
    {
      StopButtonGuard inner;  // clears the press, shows nothing new
      EXPECT_EQ(frame.StopPressed(), 0);
    }
    EXPECT_TRUE(ui.StopWindowVisible()) << "the inner guard's end keeps the window";
  }
  EXPECT_FALSE(ui.StopWindowVisible());
  // Counts the showings so far: the outer guard made one, the inner guard none. The check stands
  // before the try block, whose guard shows the window again.
  EXPECT_EQ(ui.StopWindowShows(), 1);

  // The guard must take the window down while the exception unwinds the stack; otherwise a failed
  // command would leave it standing.
  try {
    StopButtonGuard g;
    throw std::runtime_error("command failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(ui.StopWindowVisible());
  EXPECT_EQ(frame.StopPressed(), 0);
}

TEST_F(MainFrameTest, ProcessWidePointerAndFirstActivation) {
  EXPECT_EQ(TheMainFrame(), nullptr);
  {
    CMainFrame frame;
    EXPECT_EQ(TheMainFrame(), &frame);
    frame.OnActivate();
    ASSERT_EQ(frame.pulseProtocol.GetEntryCount(), 1);
    ASSERT_EQ(frame.pulseProtocol.GetSeriesCount(), 1);
    EXPECT_EQ(frame.pulseProtocol.GetEntry(0).GetChannelNumPoints(0), 1);
    EXPECT_EQ(frame.pulseProtocol.GetSeries(0).GetSegmentCount(), 0);
    // A marker: building the placeholder again would bring the count back to 0, so 3 proves that
    // the second activation left the protocol alone.
    frame.pulseProtocol.GetSeries(0).segments.resize(3);
    frame.OnActivate();  // later activations leave it
    EXPECT_EQ(frame.pulseProtocol.GetSeries(0).GetSegmentCount(), 3);
  }
  EXPECT_EQ(TheMainFrame(), nullptr);
}

TEST_F(MainFrameTest, SettingsUndoThroughTheFrame) {
  int redraws = 0;
  CMainFrame frame;
  frame.hooks.hasActiveChild = [] { return true; };
  frame.hooks.redrawActiveChild = [&] { ++redraws; };
  frame.live.DisplayGain = 4;
  // Pushed after the change, not before it: the step records the new gain of 4, and undo goes back
  // to the state that came before, with gain 1.
  frame.PushSettingsUndo();
  EXPECT_GT(redraws, 0);
  EXPECT_TRUE(frame.OnCommand(settings_command::kUndo));
  EXPECT_EQ(frame.live.DisplayGain, 1.0);
  EXPECT_TRUE(frame.OnCommand(settings_command::kRedo));
  EXPECT_EQ(frame.live.DisplayGain, 4.0);
  // An id that no handler takes must be reported as not handled, so that a caller can pass it on.
  EXPECT_FALSE(frame.OnCommand(12345));
}

}  // namespace

TEST_F(MainFrameTest, FilterFollowsTheLiveSettings) {
  CMainFrame frame;
  std::vector<std::int32_t> step(400, 0);
  for (std::size_t i = 200; i < step.size(); ++i) step[i] = 10000;
  // For each kind, the frame's method must give the same samples as the free function called with
  // the live kind, order and coefficient limit. The leading :: there selects the free function.
  for (int kind : {0, 1, 2}) {
    frame.live.FilterKind = kind;
    std::vector<std::int32_t> viaFrame(step.size()), direct(step.size());
    frame.FilterInts(0.05, step.data(), viaFrame.data(), static_cast<int>(step.size()));
    ::FilterInts(DigitalFilterSettings{kind, frame.live.FilterOrder, frame.live.MaxFilterCoefficients}, 0.05,
                 step.data(), direct.data(), static_cast<int>(step.size()));
    EXPECT_EQ(viaFrame, direct) << "kind " << kind;
    // The step sits at index 200, so samples 180 to 239 surround it. A value strictly between 0
    // and 10000 can come only from smoothing; this catches the case where both calls agree because
    // neither filters.
    EXPECT_TRUE(std::any_of(viaFrame.begin() + 180, viaFrame.begin() + 240,
                            [](std::int32_t v) { return v > 0 && v < 10000; }))
        << "kind " << kind << ": the step is smoothed";
  }
}
