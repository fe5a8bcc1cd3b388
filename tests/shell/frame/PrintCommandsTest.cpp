// File Print, the direct print, Print Preview and Print Setup on the sample
// recording, through the application's router and the scripted printer;
// and the A key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Printer.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/App.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "support/TempDir.h"

namespace {

using platform::CanvasOp;
using platform::PrintMode;
using platform::PrintResult;

// The macro has to be a string literal, since it is joined with the next one at compile time. The
// file is a product of the build, hence the tests skip where it does not exist.
const std::string kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";

// The scripted printer, which also notes the trace pane's printing flag
// while the pages are drawn.
class Printer : public platform::ScriptedBackend {
 public:
  // Hands the base class a copy of the job whose drawPage first notes the flag and then calls the
  // caller's own drawPage. The lambda holds job by reference, so it may be used only while this
  // call runs.
  PrintResult Print(const platform::PrintJob& job, PrintMode mode) override {
    platform::PrintJob watched = job;
    watched.drawPage = [this, &job](platform::Canvas& page, int index) {
      // The pane is optional: the test that prints on start never sets it, and flagWhileDrawing
      // then stays empty. An empty value therefore means that no page was drawn with a pane known.
      if (traces) flagWhileDrawing = traces->printing;
      job.drawPage(page, index);
    };
    return ScriptedBackend::Print(watched, mode);
  }
  Traces* traces = nullptr;
  std::optional<int> flagWhileDrawing;
};

// HOME for one test, so that the PDF of a printer-less direct print lands
// in a temporary folder.
class ScopedHome {
 public:
  explicit ScopedHome(const std::string& folder) {
    // Copied into a string before setenv, because changing the variable can invalidate the pointer
    // getenv returned.
    if (const char* home = std::getenv("HOME")) old_ = home;
    setenv("HOME", folder.c_str(), 1);
  }
  ~ScopedHome() {
    // An unset HOME is not the same as an empty one, so it is removed again instead of being set
    // to an empty text.
    if (old_) setenv("HOME", old_->c_str(), 1);
    else unsetenv("HOME");
  }

 private:
  std::optional<std::string> old_;
};

class PrintCommandsTest : public ::testing::Test {
 protected:
  // The profile is emptied before InitInstance so that no earlier test's settings are picked up.
  // The pane pointer can be handed to the printer only afterwards, as the child frame exists once
  // the recording is open. A skip or a failed ASSERT here keeps the test body from running on
  // missing windows.
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "the sample recording was not built: " << kSample;
    ASSERT_TRUE(app.InitInstance({kSample}));
    ui.traces = Child().GetLowerView();
    Doc().seriesSelected = 1;
    Doc().selectedIndex = 0;
  }

  platform::MdiFrame& Frame() { return *app.GetMainWnd(); }
  Splitt& Child() { return *app.GetActiveChildFrame(); }
  CVudDoc& Doc() { return *Child().GetDoc(); }
  Traces& TracePane() { return *Child().GetLowerView(); }
  void Activate(platform::Window& pane) { Frame().ActiveChild()->SetActivePane(pane); }

  // The order of these three matters: app is destroyed first, while the backend is still
  // installed, then the guard, then the backend itself.
  Printer ui;
  platform::ScopedBackend guard{ui};
  CVudApp app;
};

TEST_F(PrintCommandsTest, TheActivePanePrintsItsPage) {
  struct Case {
    const char* name;
    platform::Window* active;
    bool traces;
  };
  const Case cases[] = {
      {"tree pane", Child().GetTreeView(), false},
      {"analysis pane", Child().GetMainView(), false},
      {"trace pane", Child().GetLowerView(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Activate(*c.active);
    // Both the records and the noted flag are reset, or the trace pane's round could pass on what
    // an earlier round left.
    ui.ClearRecords();
    ui.flagWhileDrawing.reset();
    ui.AnswerPrintDialog(true);
    ASSERT_TRUE(Frame().TriggerCommand(view_command::kFilePrint));
    ASSERT_EQ(ui.PrintJobs().size(), 1u);
    const platform::PrintedJob& job = ui.PrintJobs()[0];
    EXPECT_EQ(job.mode, PrintMode::Dialog);
    EXPECT_EQ(job.title, "sample.dat");
    EXPECT_EQ(job.result, PrintResult::Printed);
    ASSERT_EQ(job.pages.size(), 1u);
    const platform::RecordingCanvas& page = job.pages[0];
    const platform::Size paper = platform::ScriptedBackend::kPageSize;
    if (c.traces) {
      EXPECT_GT(page.Count(CanvasOp::Kind::Polyline) + page.Count(CanvasOp::Kind::LineTo), 10) << "the traces";
      // The heading is the sign of the general page, so its absence shows that the trace pane
      // printed its own page.
      EXPECT_FALSE(page.HasText("Series 1;"));
      EXPECT_EQ(ui.flagWhileDrawing, 1) << "the printing flag is set while the page is drawn";
      // Laid out on the paper, whatever the pane's size on the screen: the
      // traces span the page's width, within the framed area at its top.
      const platform::Size area = TracePane().PrintedArea(paper);
      EXPECT_EQ(area.cx, paper.cx);
      // Takes the rightmost point of the black lines only, so the traces are measured and not
      // lines in other colours. More than nine tenths of the paper's width shows that they were
      // scaled to the page, and not copied at the size of the pane.
      int right = 0;
      for (const CanvasOp& op : page.Ops())
        if ((op.kind == CanvasOp::Kind::Polyline || op.kind == CanvasOp::Kind::LineTo) &&
            op.pen.color == platform::RGB(0, 0, 0))
          for (const platform::Point& p : op.points) right = std::max(right, p.x);
      EXPECT_GT(right, paper.cx * 9 / 10);
      EXPECT_LE(right, paper.cx);
      const auto frames = page.OpsOf(CanvasOp::Kind::Rectangle);
      ASSERT_FALSE(frames.empty());
      // The last rectangle drawn is the frame, and it must enclose exactly the area PrintedArea
      // reports.
      EXPECT_EQ(frames.back()->rect, (platform::Rect{0, 0, area.cx, area.cy}));
      EXPECT_NE(TracePane().GetClientRect().Width(), paper.cx) << "the pane on the screen keeps its size";
    } else {
      EXPECT_TRUE(page.HasText("Series 1;")) << "the general page";
      EXPECT_EQ(page.Count(CanvasOp::Kind::Polyline), 0);
      int lowest = 0;
      for (const CanvasOp* op : page.OpsOf(CanvasOp::Kind::Text)) lowest = std::max(lowest, op->points[0].y);
      EXPECT_GT(lowest, 10 * 14) << "a line for each of the series' 10 entries";
      EXPECT_LT(lowest, paper.cy);
    }
    // Checked for all three panes: a flag that outlived the job would make the pane go on drawing
    // as if for paper.
    EXPECT_EQ(TracePane().printing, 0);
    EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
    EXPECT_EQ(ui.UnscriptedCount(), 0);
  }
}

TEST_F(PrintCommandsTest, ACancelledDialogPrintsNothingAndEndsTheJob) {
  Activate(TracePane());
  ui.AnswerPrintDialog(false);
  ASSERT_TRUE(Frame().TriggerCommand(view_command::kFilePrint));
  ASSERT_EQ(ui.PrintJobs().size(), 1u);
  // A cancelled job is still recorded, but with no pages, so the count of jobs alone does not tell
  // whether something was printed.
  EXPECT_EQ(ui.PrintJobs()[0].result, PrintResult::Cancelled);
  EXPECT_TRUE(ui.PrintJobs()[0].pages.empty());
  EXPECT_EQ(TracePane().printing, 0) << "a cancelled job leaves no printing flag behind";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(PrintCommandsTest, PreviewAndDirectPrintNeedNoDialog) {
  Activate(TracePane());
  // No answer for a print dialog is queued, so a dialog opened by either command would show up in
  // UnscriptedCount below.
  for (int id : {view_command::kFilePrintPreview, view_command::kFilePrintDirect})
    ASSERT_TRUE(Child().OnCommand(id)) << id;
  ASSERT_EQ(ui.PrintJobs().size(), 2u);
  EXPECT_EQ(ui.PrintJobs()[0].mode, PrintMode::Preview);
  EXPECT_EQ(ui.PrintJobs()[1].mode, PrintMode::Direct);
  for (const platform::PrintedJob& job : ui.PrintJobs()) {
    EXPECT_EQ(job.result, PrintResult::Printed);
    EXPECT_EQ(job.pages.size(), 1u);
    EXPECT_TRUE(job.pdfFile.empty()) << "a printer is installed";
  }
  EXPECT_EQ(ui.UnscriptedCount(), 0) << "no dialog was asked";
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  EXPECT_EQ(TracePane().printing, 0);
}

TEST_F(PrintCommandsTest, WithoutAPrinterTheDirectPrintWritesAPdfAndSaysWhere) {
  TempDir home;
  // Declared after home, so HOME is restored before the temporary folder goes away.
  const ScopedHome scoped(home.Path());
  ui.SetPrinterInstalled(false);
  // The plain name is taken on purpose: the PDF must then go to "sample.dat (2).pdf", and the last
  // check reads this file to see that its content is unchanged.
  home.Write("sample.dat.pdf", "kept");  // never overwritten
  ASSERT_TRUE(Child().OnCommand(view_command::kFilePrintDirect));
  ASSERT_EQ(ui.PrintJobs().size(), 1u);
  const platform::PrintedJob& job = ui.PrintJobs()[0];
  EXPECT_EQ(job.pdfFile, home.File("sample.dat (2).pdf"));
  EXPECT_EQ(job.result, PrintResult::Printed);
  EXPECT_EQ(job.pages.size(), 1u);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].caption, "Print");
  EXPECT_EQ(ui.Messages()[0].text,
            "No printer is installed. The page was saved as the PDF file \"" + job.pdfFile + "\".");
  EXPECT_EQ(TempDir::Read(home.File("sample.dat.pdf")), "kept");
}

TEST_F(PrintCommandsTest, PrintSetupWorksWithoutARecording) {
  ASSERT_TRUE(Frame().ActiveChild()->Close());
  // Lets the application finish with the closed recording first, so that the command is tested
  // with no document left.
  app.OnIdle();
  EXPECT_TRUE(Frame().IsCommandEnabled(app_command::kPrintSetup));
  ui.AnswerPrintDialog(true);
  ASSERT_TRUE(Frame().TriggerCommand(app_command::kPrintSetup));
  EXPECT_EQ(ui.PrintSetups(), 1);
  EXPECT_EQ(ui.UnscriptedCount(), 0);
}

TEST_F(PrintCommandsTest, TheAKeyAutoScalesWhileTheLineFrequencyModeIsOff) {
  VudSettings& live = app.GetMainFrame()->live;
  live.DisplayGain = 1.0;
  live.OffsetY = 0.0;
  // The menu command supplies the values the key must reproduce. The check that the gain is not
  // 1.0 gives the comparison its meaning: otherwise a key that did nothing would pass too.
  ASSERT_TRUE(Frame().TriggerCommand(33235));  // Auto scale from the menu
  const double gain = live.DisplayGain;
  const double offset = live.OffsetY;
  ASSERT_NE(gain, 1.0);

  live.DisplayGain = 1.0;
  live.OffsetY = 0.0;
  ASSERT_FALSE(TracePane().LineFrequencyModeOn());
  ASSERT_TRUE(Frame().IsCommandEnabled(child_command::kKeyA));
  ASSERT_TRUE(Frame().TriggerCommand(child_command::kKeyA));
  EXPECT_EQ(live.DisplayGain, gain);
  EXPECT_EQ(live.OffsetY, offset);

  // While the mode is on, the key makes its sine smaller instead.
  TracePane().sineMode = 1;
  TracePane().sineAmplitude = 110.0;
  live.DisplayGain = 1.0;
  ASSERT_TRUE(Frame().TriggerCommand(child_command::kKeyA));
  EXPECT_DOUBLE_EQ(TracePane().sineAmplitude, 100.0);
  EXPECT_EQ(live.DisplayGain, 1.0);
  TracePane().sineMode = 0;
}

}  // namespace

namespace {

TEST(PrintOnStartTest, PrintsTheRecordingDirectlyAndEnds) {
  platform::CurrentProfile().FromText("");
  if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "the sample recording was not built: " << kSample;
  Printer ui;
  platform::ScopedBackend guard{ui};
  bool quit = false;
  // The second hook replaces the end of the program by a flag, so the test can see the request to
  // quit and go on.
  CVudApp app{CVudApp::Hooks{{}, [&quit] { quit = true; }}};
  // Has to start before InitInstance, which does all the printing and writes its line during that
  // one call.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(app.InitInstance({"--print", kSample}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kSample + " was sent to the printer.\n");
  EXPECT_TRUE(quit);
  EXPECT_NE(app.GetMainWnd()->GetShowState(), platform::ShowState::Maximized) << "never shown";
  ASSERT_EQ(ui.PrintJobs().size(), 1u);
  const platform::PrintedJob& job = ui.PrintJobs()[0];
  EXPECT_EQ(job.mode, PrintMode::Direct);
  EXPECT_EQ(job.title, "sample.dat");
  // The file's overview, then the traces of each of its two series.
  ASSERT_EQ(job.pages.size(), 3u);
  EXPECT_TRUE(job.pages[0].HasText("sample.dat")) << "the file's overview";
  for (std::size_t s = 1; s <= 2; ++s) {
    const platform::RecordingCanvas& page = job.pages[s];
    EXPECT_GE(page.Count(CanvasOp::Kind::Polyline) + page.Count(CanvasOp::Kind::LineTo), 10) << "the series' entries";
    EXPECT_TRUE(page.HasText("sample.dat, series " + std::to_string(s))) << "the caption under the traces";
  }
  EXPECT_EQ(app.GetActiveChildFrame()->GetDoc()->seriesSelected, 0) << "the selection stays as it was";
  EXPECT_EQ(ui.UnscriptedCount(), 0);

  CVudApp again{CVudApp::Hooks{{}, [&quit] { quit = true; }}};
  // Cleared after the successful run, so the check below tells whether the second start asked to
  // quit. It does not: a failed start is reported by the return value false.
  quit = false;
  EXPECT_FALSE(again.InitInstance({"-p", "/nonexistent/recording.dat"}));
  EXPECT_FALSE(quit);
  // Still the one job of the first start, since both applications print through the same backend.
  EXPECT_EQ(ui.PrintJobs().size(), 1u);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Could not open the file /nonexistent/recording.dat: No such file or directory.");
}

}  // namespace
