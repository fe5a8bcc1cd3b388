// Notes that say how a fit or an analysis ended stay in view in the
// analysis pane: drawn after the page (nothing drawn later covers them), on
// the pane's background, inside the pane, and clear of each other.
#include "shell/view/EndNotes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "shell/VudViewFixture.h"

namespace {

using platform::CanvasOp;
using platform::Rect;
using platform::RecordingCanvas;
using viewtest::ViewTest;

constexpr int kLine = 14;  // line height of the pane's text font on the recording canvas
constexpr int kChar = 7;   // its character width

bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Where a text op stands: its position and its extent in the recording metrics.
Rect TextRect(const CanvasOp& op) {
  const int x = op.points[0].x, y = op.points[0].y;
  return {x, y, x + static_cast<int>(op.text.size()) * kChar, y + kLine};
}

// Index of the first op that draws `text`, or -1.
int IndexOf(const RecordingCanvas& canvas, const std::string& text) {
  const auto& ops = canvas.Ops();
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (ops[i].kind == CanvasOp::Kind::Text && ops[i].text == text) return static_cast<int>(i);
  return -1;
}

// A white fill drawn right before the op covers its whole text.
bool OnBackground(const RecordingCanvas& canvas, int index) {
  const auto& ops = canvas.Ops();
  for (int i = index - 1; i >= 0; --i) {
    const CanvasOp& op = ops[static_cast<std::size_t>(i)];
    if (op.kind == CanvasOp::Kind::Text) continue;
    const Rect t = TextRect(ops[static_cast<std::size_t>(index)]);
    return op.kind == CanvasOp::Kind::FillRect && op.color == platform::RGB(255, 255, 255) &&
           op.rect.left <= t.left && op.rect.top <= t.top && op.rect.right >= t.right && op.rect.bottom >= t.bottom;
  }
  return false;
}

TEST(EndNotes, NotesAreMovedIntoThePaneAndOffEachOther) {
  const Rect pane{0, 0, 400, 100};
  struct Case {
    const char* what;
    std::vector<std::pair<platform::Point, std::string>> placed;
    std::vector<platform::Point> drawn;  // where each note's first line lands
  } cases[] = {
      {"inside stays", {{{100, 19}, "Not converged"}}, {{100, 19}}},
      {"below the pane", {{{5, 300}, "Not converged"}}, {{5, 100 - kLine}}},
      {"two lines below", {{{5, 95}, "first\nsecond"}}, {{5, 100 - 2 * kLine}}},
      {"past the right edge", {{{390, 10}, "abcdef"}}, {{400 - 2 - 6 * kChar, 10}}},
      {"above the top", {{{5, -40}, "x"}}, {{5, 0}}},
      {"on top of another", {{{5, 10}, "one"}, {{5, 12}, "two"}}, {{5, 10}, {5, 10 + kLine}}},
      {"beside another", {{{5, 10}, "one"}, {{200, 10}, "two"}}, {{5, 10}, {200, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingCanvas canvas(400, 100);
    EndNotes notes;
    for (const auto& [at, text] : c.placed) notes.Place(canvas, at.x, at.y, text);
    canvas.Clear();
    notes.Draw(canvas, pane);
    const auto texts = canvas.OpsOf(CanvasOp::Kind::Text);
    std::vector<platform::Point> firstLines;
    for (std::size_t i = 0; i < c.placed.size(); ++i) {
      const std::string first = c.placed[i].second.substr(0, c.placed[i].second.find('\n'));
      const int at = IndexOf(canvas, first);
      ASSERT_GE(at, 0) << first;
      firstLines.push_back(canvas.Ops()[static_cast<std::size_t>(at)].points[0]);
      EXPECT_TRUE(OnBackground(canvas, at)) << first;
    }
    EXPECT_EQ(firstLines, c.drawn);
    for (const CanvasOp* t : texts) {
      const Rect r = TextRect(*t);
      EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 400 && r.bottom <= 100) << t->text;
    }
  }
}

TEST(EndNotes, LinesBreakAtBlanksWithinTheWidth) {
  RecordingCanvas canvas;
  canvas.SelectFont(platform::Font{});
  // 7 pixels a character: 10 characters fit 70 pixels.
  EXPECT_EQ(WrappedLines(canvas, "aaaa bbbb cccc", 70), (std::vector<std::string>{"aaaa bbbb", "cccc"}));
  EXPECT_EQ(WrappedLines(canvas, "aaaaaaaaaaaaaa bb", 70), (std::vector<std::string>{"aaaaaaaaaaaaaa", "bb"}))
      << "a word wider than the column stands alone";
  EXPECT_EQ(WrappedLines(canvas, "one\r\ntwo\n"), (std::vector<std::string>{"one", "two"}));
  EndNotes notes;
  EXPECT_EQ(notes.Place(canvas, 0, 0, ""), 0) << "an empty text is no note";
  EXPECT_TRUE(notes.Empty());
  EXPECT_EQ(notes.Place(canvas, 0, 20, "aaaa bbbb cccc", 70), 2 * kLine);
  EXPECT_EQ(notes.Below(20), 20 + 2 * kLine + 2);
  EXPECT_EQ(notes.Below(100), 100);
}

// A fit of many components on a pane of a few lines: how it ended stands
// above its numbers, on the pane, after everything else the page drew.
TEST_F(ViewTest, FitNoteOfTheEntryOverviewIsInViewAboveItsNumbers) {
  MakeSeries(2);
  doc.recording.AllocFitCurve(1, 10);
  doc.recording.GetFitCurve(1).warning = "Not converged: no further descent";
  mainFrame.live.NumberOfComponents = 10;
  SelectEntry(1);
  Place(800, 120);  // room for 8 lines
  const RecordingCanvas canvas = Paint();
  const int note = IndexOf(canvas, "Not converged: no further descent");
  ASSERT_GE(note, 0);
  const CanvasOp& op = canvas.Ops()[static_cast<std::size_t>(note)];
  EXPECT_EQ(op.points[0], (platform::Point{5, 2 * kLine + 2})) << "under the mean line";
  EXPECT_LE(TextRect(op).bottom, 120);
  EXPECT_TRUE(OnBackground(canvas, note));
  const int imax = IndexOf(canvas, "IMax 0.    TMax 0.");
  ASSERT_GE(imax, 0);
  EXPECT_EQ(canvas.Ops()[static_cast<std::size_t>(imax)].points[0].y, 3 * kLine + 2) << "the numbers follow it";
  EXPECT_EQ(note, static_cast<int>(canvas.Ops().size()) - 1) << "drawn last";
}

// Twelve Gaussians on the amplitude histogram: the page's note lies above
// the plot, and neither a handle nor a mean line reaches into it.
TEST_F(ViewTest, GaussianHandlesLeaveTheFitNoteAlone) {
  MakeSeries(2);
  SelectSeries(0);
  Place(800, 300);
  View().OnViewAmplitudeHistogram();
  AmpHistoRecord& r = doc.recording.GetSeries(0).ampHisto;
  r.binCount = 120;
  r.AllocBins();
  for (int b = 0; b < 120; ++b) {
    r.binValues[static_cast<std::size_t>(b)] = -0.005 + 0.01 * b;
    r.binCounts[static_cast<std::size_t>(b)] = 100;
  }
  r.value1 = -0.005;
  r.value2 = 1.195;
  r.value3 = r.componentCount = 12;
  r.fitFlag1 = 1;
  // Twelve components at the top of the plot, across the pane; the widths
  // put handles under every part of the note.
  for (int c = 0; c < 12; ++c) {
    r.fitParameters[3 * static_cast<std::size_t>(c)] = 0.05 + 0.1 * c;
    r.fitParameters[3 * static_cast<std::size_t>(c) + 1] = 0.03;
    r.fitParameters[3 * static_cast<std::size_t>(c) + 2] = 100;
  }
  for (int k = 0; k < 36; ++k) mainFrame.live.SeriesFitValues[static_cast<std::size_t>(k)] = r.fitParameters[k];
  mainFrame.live.ShowCursors = 1;
  View().gaussFitEnd = {0, "Not converged: no further descent"};
  const RecordingCanvas canvas = Paint();
  const int note = IndexOf(canvas, "Not converged: no further descent");
  ASSERT_GE(note, 0);
  const Rect noteRect = TextRect(canvas.Ops()[static_cast<std::size_t>(note)]);
  EXPECT_TRUE(OnBackground(canvas, note));
  EXPECT_LE(noteRect.bottom, 300);
  int handles = 0;
  for (std::size_t i = 0; i < canvas.Ops().size(); ++i) {
    const CanvasOp& op = canvas.Ops()[i];
    const bool stroke = op.kind == CanvasOp::Kind::MoveTo || op.kind == CanvasOp::Kind::LineTo ||
                        op.kind == CanvasOp::Kind::Polyline || op.kind == CanvasOp::Kind::Ellipse;
    if (op.pen.color != platform::RGB(0, 255, 0) || !stroke) continue;
    ++handles;
    EXPECT_LT(static_cast<int>(i), note) << "the note is drawn after the handles";
    Rect extent = op.rect;
    if (op.kind != CanvasOp::Kind::Ellipse) {
      const auto [lo, hi] = std::minmax_element(op.points.begin(), op.points.end(),
                                                [](auto a, auto b) { return a.y < b.y; });
      extent = {op.points[0].x, lo->y, op.points[0].x + 1, hi->y + 1};
    }
    EXPECT_FALSE(Overlap(extent, noteRect)) << "op " << i << " at y " << extent.top;
  }
  EXPECT_GE(handles, 12 * 2) << "every component's handles were drawn";
}

}  // namespace
