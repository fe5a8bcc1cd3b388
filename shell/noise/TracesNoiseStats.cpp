// The noise-statistics fits of slices in the trace pane: the questions of
// the four commands, the pane as the fits' display, and the results file.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "noise/SliceFits.h"
#include "platform/Backend.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "shell/formats/ExportSupport.h"
#include "shell/frame/IndexDiag.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/traces/Traces.h"

namespace {

using platform::Canvas;

// The pane's picture as the fits' display, with the main frame's STOP
// button and keys.
class PaneNoiseStatsIo : public NoiseStatsIo {
 public:
  explicit PaneNoiseStatsIo(Traces& pane) : pane_(pane) {}

  void Text(int x, int y, const std::string& text) override { pane_.PaneText(x, y, text); }
  void ClearPane() override { pane_.ClearPane(); }
  void PlotHistogram(int kmin, int kmax, const int* counts, bool newScales, bool panePen) override {
    pane_.PlotHistogram(kmin, kmax, counts, newScales, panePen);
  }
  bool StopPressed() override { return pane_.GetMainFrame().StopPressed() != 0; }
  int PollKey() override {
    platform::Current().ProcessEvents();
    return ::PollKey();
  }
  int PollKeys() override {
    platform::Current().ProcessEvents();
    return pane_.GetMainFrame().PollKeys();
  }
  void ShowNumber(double value, const std::string& caption) override { MessageBoxDouble(value, caption); }
  void ShowWarning(const std::string& text, const std::string& caption) override { MessageBoxText(text, caption); }

 private:
  Traces& pane_;
};

struct Variant {
  NoiseStatsModel model;
  const char* iterationPrompt;
};

Variant VariantOf(NoiseStatsModel model) {
  switch (model) {
    case NoiseStatsModel::PfPs:
    case NoiseStatsModel::PfPsDiff: return {model, "no of iter pfps fit"};
    case NoiseStatsModel::PBinom:
    case NoiseStatsModel::BinomDifferences: return {model, "no of iter p fit"};
  }
  return {model, ""};
}

bool Ok(int answer) { return answer == platform::IDOK; }

// The questions after the index dialog; false on Cancel. The pane's values
// take every answer given.
bool AskFitQuestions(const Variant& variant, VudSettings& live, NoiseStatsParams& params, int& nSlices, int& i1,
                     int& i2) {
  InputQuery query;
  nSlices = live.NumberOfSegments;
  if (!Ok(query.AskInt(nSlices, "NSlices", 1))) return false;
  if (!Ok(query.AskInt(i1, "i1")) || !Ok(query.AskInt(i2, "i2"))) return false;
  if (!Ok(query.AskInt(params.channels, "Number of channels"))) return false;
  if (!Ok(query.AskDouble(params.current, "single channel current"))) return false;
  live.NumberOfSegments = nSlices;
  params.sameN = AskYesNo("Same number of channels for all slices?", "Please confirm") == platform::IDYES;
  if (!Ok(query.AskDouble(params.leak, "leak"))) return false;
  if (!Ok(query.AskInt(params.innerIterations, variant.iterationPrompt))) return false;
  if (variant.model == NoiseStatsModel::PfPsDiff && !params.sameN) return true;
  if (!Ok(query.AskInt(params.searchIterations, "no of iter for N fit"))) return false;
  return Ok(query.AskDouble(params.stepSize, "StepSize"));
}

}  // namespace

void Traces::FitPfPs() { RunNoiseStatisticsFit(NoiseStatsModel::PfPs); }
void Traces::FitPBinom() { RunNoiseStatisticsFit(NoiseStatsModel::PBinom); }
void Traces::FitBinomDifferences() { RunNoiseStatisticsFit(NoiseStatsModel::BinomDifferences); }
void Traces::FitPfPsDiff() { RunNoiseStatisticsFit(NoiseStatsModel::PfPsDiff); }

void Traces::RunNoiseStatisticsFit(NoiseStatsModel model) {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  VudSettings& live = Live();
  int first = 0, last = 0, s = 0;
  if (!TakeEqualLengthRange(first, last, s)) return;
  const int channel = live.GetChannel();
  const int points = rec.GetEntry(first).GetNumPoints(channel);
  if (points < 1) return;

  IndexDiag range;
  range.first = doc.PositionToIndex(first, s, live.Cursor[2]);
  range.last = doc.PositionToIndex(first, s, live.Cursor[3]);
  range.minimum = 0;
  range.maximum = points - 1;
  if (range.DoModal() != platform::IDOK) return;
  int i1 = std::min(range.first, range.last);
  int i2 = std::max(range.first, range.last);

  const Variant variant = VariantOf(model);
  NoiseStatsParams& params = noiseStats;
  int nSlices = 1;
  if (!AskFitQuestions(variant, live, params, nSlices, i1, i2)) return;
  if (i1 > i2) std::swap(i1, i2);
  if (i1 < 0 || i2 >= points) {
    MessageBoxText("i1 and i2 must lie within the traces (0 to " + std::to_string(points - 1) + ")", "Sorry");
    return;
  }
  if (!(params.current != 0.0) || !std::isfinite(params.current)) {
    MessageBoxText("The single channel current must not be 0", "Sorry");
    return;
  }
  // Every model divides the mean current among the channels.
  if (params.channels < 1) {
    MessageBoxText("The number of channels must be at least 1", "Sorry");
    return;
  }

  NoiseStatsRun run;
  run.model = model;
  run.rec = &rec;
  run.channel = channel;
  run.first = first;
  run.last = last;
  run.boundaries = FindSlices(rec, channel, nSlices, i1, i2, first, last);
  MessageBoxIntAsDouble(run.Slices(), "slices");
  if (const std::string refusal = CheckSlicesFit(run, params); !refusal.empty()) {
    MessageBoxText(refusal, "Sorry");
    return;
  }

  PaneNoiseStatsIo io(*this);
  StopButtonGuard stop(&GetMainFrame());
  SearchNumberOfChannels(run, params, io);
  resultsFile.clear();
  const bool exportResults = AskYesNo("Export results?", "Please confirm") == platform::IDYES;
  std::string text;
  const bool toFile = exportResults && OpenResultsFile(s);
  if (toFile) text = ResultsFileHead(model, params);
  const FinalPassResult result = RunFinalPass(run, params, io, toFile ? &text : nullptr);
  if (toFile) {
    text += ResultsFileTable(model, params.sameN, result.rows);
    ReportExport(WriteExportFile(resultsFile, [&](ExportFile& file) {
      file.WriteText(text);
      return ExportEnd::Complete;
    }));
    resultsFile.clear();
  }
  doc.lastFitError = result.sum;
}

bool Traces::OpenResultsFile(int series) {
  const Recording& rec = GetDocument().recording;
  if (series < 0 || series >= rec.GetSeriesCount()) return false;
  const auto path = AskExportFileName(GetDocument().MakeExportFileName(true, rec.GetSeries(series).firstEntry, "asc"));
  if (!path) return false;
  // The file is written when the final pass has ended; a folder that does
  // not take it is reported now, and the pass runs without it.
  ExportFile probe;
  if (!probe.Create(*path)) {
    MessageBoxText("Could not create the results file " + *path + ": " + probe.Error(), "Sorry");
    return false;
  }
  probe.Abandon();
  resultsFile = *path;
  return true;
}

void Traces::ClearPane() {
  if (Canvas* dc = ScreenCanvas()) dc->FillRect({0, 0, Width(), Height()}, platform::RGB(255, 255, 255));
  ShowRubberBand();
}

void Traces::PaneText(int x, int y, const std::string& text) {
  if (Canvas* dc = ScreenCanvas()) dc->TextOut(x, y, text);
  ShowRubberBand();
}

void Traces::PlotHistogram(int kmin, int kmax, const int* counts, bool newScales, bool panePen) {
  const std::vector<platform::Point> points =
      HistogramPoints(histogramMapping, Width(), Height(), kmin, kmax, counts, newScales);
  Canvas* dc = ScreenCanvas();
  if (!dc || points.empty()) return;
  dc->SelectPen(panePen ? redPen : platform::Pen{});
  dc->Polyline(points.data(), static_cast<int>(points.size()));
  dc->SelectPen(platform::Pen{});
  ShowRubberBand();
}
