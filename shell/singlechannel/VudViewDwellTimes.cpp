// Page 7 and the commands of the dwell times: the distributions of a series'
// dwell times, their maximum-likelihood fit and the two text exports.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/util/NumberText.h"
#include "fitting/PoorMinimum.h"
#include "platform/Clipboard.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/UiHelpers.h"
#include "platform/WaitCursor.h"
#include "shell/singlechannel/DiagDwellTimes.h"
#include "shell/formats/ExportSupport.h"
#include "shell/document/FileNames.h"
#include "shell/fitting/PlatformFitLoopIo.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "singlechannel/DwellTimes.h"

using platform::Canvas;
using platform::Point;

namespace {

constexpr int kMarkerHalfSize = 3;

// The document's path with `marker` before the extension of its file name.
std::string MarkedExportName(const std::string& path, const std::string& marker) {
  const std::size_t dot = ExtensionDot(path);
  if (dot == std::string::npos) return path + marker;
  return path.substr(0, dot) + marker + path.substr(dot);
}


// Writes the text that `make` gives to the file the user chooses, proposed
// as the document's name with `marker`.
void ExportText(CMainFrame& mainFrame, const std::string& documentPath, const std::string& marker,
                const std::function<std::string()>& make) {
  const std::optional<std::string> path = AskExportFileName(MarkedExportName(documentPath, marker));
  if (!path) return;
  StopButtonGuard guard(&mainFrame);
  platform::WaitCursor wait;
  ReportExport(WriteExportFile(*path, [&](ExportFile& file) {
    file.WriteText(make());
    return ExportEnd::Complete;
  }));
}

// The page's line on the dwells a fit left out: those longer than the
// shortest entry of the range, the longest dwell the likelihood is
// normalised for.
std::string DwellsLeftOutNote(int leftOut, int count, int maxDwell, double sampleInterval) {
  if (leftOut <= 0) return {};
  return std::to_string(leftOut) + " of " + std::to_string(count) + " dwells longer than " + std::to_string(maxDwell) +
         " samples (" + SignificantText(maxDwell * sampleInterval * 1000.0, 5) + " ms, the shortest entry) left out";
}

// The page's line on the dwells cut by the ends of the range, which the
// fit leaves out.
std::string DwellsCutNote(int cut) {
  if (cut <= 0) return {};
  return cut == 1 ? "1 dwell cut by an end of the range not fitted"
                  : std::to_string(cut) + " dwells cut by the ends of the range not fitted";
}

// Writes `text` from (x, y) down, in lines no wider than `width` broken at
// blanks (a word wider than that stands alone); returns the lines used.
int TextInColumn(Canvas& dc, int x, int y, int width, const std::string& text) {
  const int lineHeight = dc.GetTextHeight();
  const std::vector<std::string> lines = WrappedLines(dc, text, width);
  for (std::size_t i = 0; i < lines.size(); ++i) dc.TextOut(x, y + static_cast<int>(i) * lineHeight, lines[i]);
  return static_cast<int>(lines.size());
}

// The pieces of a polyline that lie between the rows `top` and `bottom`
// (top above bottom), each cut where the line crosses those rows.
std::vector<std::vector<Point>> PiecesWithinRows(const std::vector<Point>& line, int top, int bottom) {
  std::vector<std::vector<Point>> pieces;
  std::vector<Point> piece;
  const auto finish = [&] {
    if (piece.size() >= 2) pieces.push_back(piece);
    piece.clear();
  };
  const auto along = [&](Point p, Point q, double t) {
    if (t <= 0.0) return p;
    if (t >= 1.0) return q;
    return Point{static_cast<int>(std::lround(p.x + t * (q.x - p.x))),
                 std::clamp(static_cast<int>(std::lround(p.y + t * (q.y - p.y))), top, bottom)};
  };
  for (std::size_t k = 1; k < line.size(); ++k) {
    const Point p = line[k - 1], q = line[k];
    double enter = 0.0, leave = 1.0;
    if (p.y == q.y) {
      if (p.y < top || p.y > bottom) {
        finish();
        continue;
      }
    } else {
      double a = static_cast<double>(top - p.y) / (q.y - p.y);
      double b = static_cast<double>(bottom - p.y) / (q.y - p.y);
      if (a > b) std::swap(a, b);
      enter = std::max(a, 0.0);
      leave = std::min(b, 1.0);
      if (enter > leave) {
        finish();
        continue;
      }
    }
    if (enter > 0.0) finish();
    if (piece.empty()) piece.push_back(along(p, q, enter));
    piece.push_back(along(p, q, leave));
    if (leave < 1.0) finish();
  }
  finish();
  return pieces;
}

}  // namespace

void CVudView::BuildDwellTimeHistograms(int series) {
  Recording& rec = GetDocument().recording;
  if (series < 0 || series >= rec.GetSeriesCount()) return;
  DwellTimeRecord& record = rec.GetSeries(series).dwellTimes;
  VudSettings& live = Live();
  const DwellHistogramOutcome outcome = ::BuildDwellTimeHistograms(record, live.DwellHistoBinWidth, live.MinLogValue);
  if (!outcome.note.empty()) {
    MessageBoxText(outcome.note, "Sorry");
    live.DwellHistoBinWidth = outcome.binWidthMs;
  }
  if (!outcome.error.empty()) {
    MessageBoxText(outcome.error, "Sorry");
    return;
  }
  const std::string lines = LevelProbabilityLines(record);
  MessageBoxText("Probabilities: (are also copied into clipboard)\r\n" + lines, "Probabilities");
  CopyTextToClipboard(lines);
  SetPage(kDwellTimeHistos);
}

void CVudView::DrawDwellTimePage(Canvas& dc) {
  const CVudDoc& doc = GetDocument();
  const DwellTimeRecord& r = *dwellTimes;
  const int n = r.Levels();
  if (!(doc.seriesSelected || doc.entrySelected) || n < 1) return;
  const platform::Rect c = ClientArea(dc);
  const double cw = static_cast<double>(c.right) / n;
  const double bw = cw / 1.2;
  const double ys = (c.top - c.bottom) / 1.3;
  const int yb = c.bottom - 20;
  const int yt = static_cast<int>(std::trunc(yb + ys));
  dc.SelectFont(platform::Font{});
  const int th = dc.GetTextHeight();
  const bool logScale = Live().DwellLogScale != 0;
  const double logFactor = r.minLogValue > 0 && r.minLogValue != 1 ? -1.0 / std::log10(r.minLogValue) : 0.0;
  auto row = [&](double v) {
    double mapped = logScale ? std::log10(v) * logFactor + 1.0 : v;
    // A value of 0 or below has no place on the log scale: it goes to the base line.
    if (!std::isfinite(mapped)) mapped = 0.0;
    return static_cast<int>(std::trunc(std::clamp(mapped, -100.0, 100.0) * ys)) + yb;
  };
  std::array<double, DwellTimeRecord::kMaxLevels> shares{};
  r.GetLevelProbabilities(shares);
  for (int i = 0; i < n; ++i) {
    const auto level = static_cast<std::size_t>(i);
    const int x0 = static_cast<int>(std::trunc(i * cw)) + 20;
    const int x1 = static_cast<int>(std::trunc(x0 + bw));
    dc.SelectPen(platform::Pen{});
    const platform::Point box[] = {{x0, yb}, {x0, yt}, {x1, yt}, {x1, yb}, {x0, yb}};
    dc.Polyline(box, 5);
    // The level's texts keep to its column: on paper the columns are narrower.
    const int textWidth = std::min(static_cast<int>(std::trunc((i + 1) * cw)) + 20, c.right) - x0 - th / 2;
    int line = TextInColumn(dc, x0, 5, textWidth,
                            "level " + std::to_string(i) + ": " + SignificantText(r.levels[level] * r.scale * 1e12, 5) +
                                " pA" + "; " + std::to_string(r.CompleteDwellCount(i)) + " entries, " + "prob = " +
                                SignificantText(shares[level], 6));
    const int K = std::min<int>(r.binCount[level], static_cast<int>(r.survivor[level].size()));
    const std::string axisEnd = SignificantText(K * r.binWidthMs + r.minDwell * r.sampleInterval * 1000.0, 5) + " ms";
    dc.TextOut(std::min(static_cast<int>(std::trunc(x0 + bw - 10)), c.right - dc.GetTextExtent(axisEnd).cx),
               std::min(th + yb - 5, c.bottom - th), axisEnd);
    if (K <= 0) continue;
    auto column = [&](int j) { return static_cast<int>(std::trunc(j * bw / K + x0)); };
    dc.SelectPen(colourPens[3]);
    // Values below the smallest the scale shows lie outside the box: not drawn.
    for (int j = 0; j < K; ++j) {
      const int y = row(r.survivor[level][static_cast<std::size_t>(j)]);
      if (y >= yt && y <= yb) DrawMarker(0, column(j), y, kMarkerHalfSize, dc);
    }
    if (!r.fitted[level]) continue;
    const int exps = std::clamp<int>(r.expCount[level], 0, DwellTimeRecord::kMaxComponents);
    dc.SelectPen(platform::Pen{});
    for (int k = 0; k < exps; ++k) {
      const auto e = static_cast<std::size_t>(k);
      // A component that is no result of its own says why instead of its value.
      const std::string note = DwellComponentNote(k, r.taus[level].data(), r.amplitudes[level].data());
      const std::string tau = note.empty() ? "tau[" + std::to_string(k) + "]=" +
                                                 SignificantText(r.taus[level][e] * r.sampleInterval * 1000.0, 4) + " ms"
                                           : note;
      line += TextInColumn(dc, x0, 5 + line * th, textWidth,
                           tau + "; a[" + std::to_string(k) + "]=" + SignificantText(r.amplitudes[level][e], 5));
    }
    for (const FitEndNote* note : {&dwellFitLeftOut[level], &dwellFitEnds[level]})
      if (note->series == SelectedSeries()) line += PlaceEndNote(dc, x0, 5 + line * th, note->text, textWidth) / th;
    dc.SelectPen(colourPens[1]);
    std::vector<platform::Point> curve;
    curve.push_back({x0, yb});
    for (int j = 0; j < K; ++j) {
      const double v = SumOfExponentials(j * r.binWidth + r.minDwell, exps, r.taus[level].data(),
                                         r.amplitudes[level].data());
      curve.push_back({column(j), row(v)});
    }
    for (const std::vector<Point>& piece : PiecesWithinRows(curve, yt, yb))
      dc.Polyline(piece.data(), static_cast<int>(piece.size()));
  }
  dc.SelectPen(platform::Pen{});
}

bool CVudView::DwellTimeSettings() {
  SetSeriesRecordPointers();
  const DwellTimeRecord& r = *dwellTimes;
  const int n = r.Levels();
  int index = dwellLevelIndex >= 0 && dwellLevelIndex < n ? dwellLevelIndex : 0;
  InputQuery query;
  if (query.AskInt(index, "edit for which histogram") != platform::IDOK) return false;
  dwellLevelIndex = index;
  if (index >= 0 && index < n && r.fitted[static_cast<std::size_t>(index)]) {
    const auto level = static_cast<std::size_t>(index);
    const int exps = std::clamp<int>(r.expCount[level], 0, DwellTimeRecord::kMaxComponents);
    for (int i = 0; i < exps; ++i)
      dwellFitParams.taus[static_cast<std::size_t>(i)] = r.taus[level][static_cast<std::size_t>(i)] * r.sampleInterval * 1000.0;
  }
  DiagDwellTimes dialog;
  dialog.params = dwellFitParams;
  dialog.settings = Live();
  if (dialog.DoModal() != platform::IDOK) return false;
  dwellFitParams = dialog.params;
  Live() = dialog.settings;
  Invalidate(true);
  return true;
}

// The fit and the exports need dwell times: without them they say so
// rather than leave the user wondering whether anything ran.
bool CVudView::HasDwellTimesOrSays() {
  SetSeriesRecordPointers();
  if (dwellTimes->Levels() >= 1) return true;
  MessageBoxText("Please construct first 'dwell-time histogram'", "Sorry");
  return false;
}

void CVudView::FitDwellTimeHisto() {
  if (!HasDwellTimesOrSays()) return;
  if (!DwellTimeSettings()) return;
  SetSeriesRecordPointers();
  DwellTimeRecord& r = *dwellTimes;
  const int n = r.Levels();
  if (n < 1) return;
  const int a = dwellLevelIndex >= 0 && dwellLevelIndex < n ? dwellLevelIndex : 0;
  const auto level = static_cast<std::size_t>(a);
  platform::WaitCursor wait;
  const VudSettings& live = Live();
  const double minDwellSamples = r.sampleInterval > 0 ? live.MinDwellTime / 1000.0 / r.sampleInterval : 0.0;
  const int minDwell = std::max(1, static_cast<int>(std::clamp(std::trunc(minDwellSamples), 0.0, 2e9)));
  const Recording& rec = GetDocument().recording;
  int maxDwell = 0;
  bool first = true;
  for (int e = std::max<int>(r.firstEntry, 0); e <= r.lastEntry && e < rec.GetEntryCount(); ++e) {
    const int points = rec.GetEntry(e).GetNumPoints(live.GetChannel());
    maxDwell = first ? points : std::min(maxDwell, points);
    first = false;
  }
  if (minDwell >= maxDwell) {
    MessageBoxText("MaxDwell<=MinDwell", "Sorry");
    return;
  }
  CMainFrame& mainFrame = GetMainFrame();
  FlushKeys(1000);
  // The dwells cut by the ends of the range have no known length: the fit
  // takes the others.
  const std::vector<std::int32_t> dwells = r.CompleteDwells(a);
  const int count = static_cast<int>(dwells.size());
  const int cut = static_cast<int>(r.dwells[level].size()) - count;
  DwellFitOutcome outcome;
  {
    // The window answers while the fit runs; STOP and s end it.
    StopButtonGuard stopButton(&mainFrame);
    const auto check = std::make_shared<FitStopCheck>(live);
    const FitLoopIo io = LiveFitLoopIo(Live(), check);
    outcome = DwellTimeFit(dwellFitParams, r.sampleInterval, count, dwells.empty() ? nullptr : dwells.data(), minDwell,
                           maxDwell, live.MaxIter, live.StepSize, [check] { return check->Stopped(); },
                           [&io](const std::string& iteration) { ShowFitProgress(io, "dwell-time fit: iteration " + iteration); });
  }
  // A refused fit found no parameters: the level keeps what it had, so that
  // neither the page nor the file shows the start values as a fit.
  if (!outcome.refusal.empty()) {
    AlertBox(outcome.refusal);
    return;
  }
  dwellFitEnds[level] = {SelectedSeries(), FitEndWarning(outcome.end, live.MaxIter)};
  dwellFitLeftOut[level] = {SelectedSeries(), JoinFitNotes(DwellsCutNote(cut), DwellsLeftOutNote(outcome.leftOut, count,
                                                                                                 maxDwell, r.sampleInterval))};
  r.fitted[level] = 1;
  r.expCount[level] = dwellFitParams.expCount;
  const int exps = std::clamp(dwellFitParams.expCount, 0, DwellTimeRecord::kMaxComponents);
  for (int i = 0; i < exps; ++i) {
    const auto k = static_cast<std::size_t>(i);
    r.taus[level][k] = dwellFitParams.taus[k] / 1000.0 / r.sampleInterval;
    r.amplitudes[level][k] = dwellFitParams.amplitudes[k];
  }
  GetDocument().SetModifiedFlag(true);
  Invalidate(true);
}

void CVudView::ExportDwellTimeHisto() {
  if (!HasDwellTimesOrSays()) return;
  ExportText(GetMainFrame(), GetDocument().GetPathName(), "-DWELL",
             [this] { return DwellHistogramText(*dwellTimes); });
}

void CVudView::ExportDwellTimeList() {
  if (!HasDwellTimesOrSays()) return;
  // The list is a text file: "cell.abf" proposes "cell-LIST.txt".
  const std::string path = GetDocument().GetPathName();
  ExportText(GetMainFrame(), path.substr(0, ExtensionDot(path)) + ".txt", "-LIST",
             [this] { return DwellListText(*dwellTimes); });
}
