// The noise analysis in the trace pane: the command, the record selection
// with the pane as its console, and the noise plot of the pane's noise mode.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/recording/ListFileName.h"
#include "shell/noise/NoiseDialogs.h"
#include "noise/NoiseTraces.h"
#include "noise/RecordSelection.h"
#include "noise/SelectionFile.h"
#include "platform/Backend.h"
#include "platform/WaitCursor.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"
#include "shell/traces/Traces.h"

namespace {

using platform::Canvas;
using platform::Point;

constexpr int kConsoleX = 5;
constexpr int kFlushPolls = 1000;

using platform::WaitCursor;

std::array<int, 5> CursorIndexes(CVudDoc& doc, const VudSettings& live, int entry, int s) {
  std::array<int, 5> c{};
  for (int i = 0; i < 5; ++i) c[static_cast<std::size_t>(i)] = doc.PositionToIndex(entry, s, live.Cursor[static_cast<std::size_t>(i)]);
  return c;
}

bool YesNo(const std::string& text) { return AskYesNo(text, "Please confirm") == platform::IDYES; }

}  // namespace

bool Traces::CheckEqualLengths(int first, int last) {
  if (EqualLengths(GetDocument().recording, Live().GetChannel(), first, last)) return true;
  MessageBoxText("Not all traces have the same number of data points", "Sorry");
  return false;
}

bool Traces::TakeEqualLengthRange(int& first, int& last, int& series) {
  const Recording& rec = GetDocument().recording;
  const VudSettings& live = Live();
  first = live.FirstRecord;
  last = live.LastRecord;
  series = live.SeriesOfRange;
  if (last - first + 1 < 2) {
    MessageBoxText("Less than 2 traces", "Sorry");
    return false;
  }
  if (series < 0 || series >= rec.GetSeriesCount() || first < 0 || last >= rec.GetEntryCount()) return false;
  return CheckEqualLengths(first, last);
}

bool Traces::SelectRecords(int s, int first, int last, std::vector<std::int32_t>& flags, bool showMean,
                           std::vector<double>& sum, const std::vector<double>& referenceVariance) {
  // Draws straight into the picture the pane shows, line by line, as a
  // terminal would.
  class PaneConsole : public SelectionConsole {
   public:
    PaneConsole(Traces& pane, int s, int first, bool showMean) : pane_(pane), s_(s), showMean_(showMean) {
      CVudDoc& doc = pane.GetDocument();
      const VudSettings& live = pane.Live();
      w0_ = doc.PositionToIndex(first, s, live.Cursor[0]);
      w1_ = doc.PositionToIndex(first, s, live.Cursor[1]);
      if (w1_ < w0_) std::swap(w0_, w1_);
    }
    void ShowRecord(int h, int taken, const std::vector<double>& sum, bool addLeak, bool baselineMode) override {
      Canvas* dc = Picture();
      y_ = kConsoleX;
      if (!dc) return;
      const Recording& rec = pane_.GetDocument().recording;
      const int channel = pane_.Live().GetChannel();
      dc->FillRect({0, 0, pane_.Width(), pane_.Height()}, platform::RGB(255, 255, 255));
      pane_.SetTraceMapping(s_);
      const int n = static_cast<int>(sum.size());
      const int lo = std::clamp(pane_.GetDocument().firstVisibleSample, 0, n);
      const int hi = std::clamp(pane_.GetDocument().lastVisibleSample + 1, lo, n);
      const Entry& entry = rec.GetEntry(h);
      const bool leak = addLeak && entry.HasLeak(channel);
      auto value = [&](int j) {
        return static_cast<double>(entry.GetData(channel)[j]) + (leak ? entry.GetLeak(channel)[j] : 0);
      };
      auto mean = [&](auto f, int from, int to) {
        double total = 0;
        for (int j = from; j <= to && j < n; ++j) total += f(j);
        return to >= from ? total / (to - from + 1) : 0.0;
      };
      std::vector<Point> points;
      if (taken > 0 && showMean_) {
        const double B = baselineMode ? mean([&](int j) { return sum[static_cast<std::size_t>(j)]; }, w0_, w1_) : 0.0;
        for (int j = lo; j < hi; ++j)
          points.push_back(Map(j - lo, std::trunc((sum[static_cast<std::size_t>(j)] - B) / taken)));
        dc->SelectPen(pane_.bluePen);
        pane_.GetMainFrame().DrawPolyline(points.data(), static_cast<int>(points.size()), *dc);
      }
      const double b = baselineMode ? std::trunc(mean(value, w0_, w1_)) : 0.0;
      points.clear();
      for (int j = lo; j < hi && j < entry.GetNumPoints(channel); ++j) points.push_back(Map(j - lo, value(j) - b));
      dc->SelectPen(platform::Pen{});
      pane_.GetMainFrame().DrawPolyline(points.data(), static_cast<int>(points.size()), *dc);
      pane_.ShowRubberBand();
    }
    void ReportBad() override { Line("was discovered bad"); }
    void Prompt(int h) override {
      Line("Q=quit selection, S=Stop selection, B=back.  Record " + std::to_string(h + 1) + "  Take it? ");
    }
    void Echo(int key) override {
      if (Canvas* dc = Picture()) dc->TextOut(10, y_, std::string(1, static_cast<char>(key)));
      pane_.ShowRubberBand();
    }
    int WaitKey() override { return WaitForKey(); }
    int PollKey() override {
      platform::Current().ProcessEvents();
      return ::PollKey();
    }

   private:
    Canvas* Picture() { return pane_.ScreenCanvas(); }
    Point Map(int g, double v) const {
      return {PanePixel(g * pane_.ax) + pane_.bx, PanePixel(std::trunc(v) * pane_.ay) + pane_.by};
    }
    void Line(const std::string& text) {
      Canvas* dc = Picture();
      if (!dc) return;
      dc->TextOut(kConsoleX, y_, text);
      y_ += dc->GetTextHeight();
    }

    Traces& pane_;
    int s_;
    bool showMean_;
    int w0_ = 0;
    int w1_ = 0;
    int y_ = kConsoleX;
  };

  const VudSettings& live = Live();
  SelectionOptions options;
  options.channel = live.GetChannel();
  options.showLeakSubtracted = live.NoiseShowLeakSubtracted != 0;
  options.subtractBaseline = live.NoiseSubtractBaseline != 0;
  options.noiseMargin = live.NoiseMargin;
  FlushKeys(kFlushPolls);
  PaneConsole console(*this, s, first, showMean);
  const bool chosen =
      ::SelectRecords(GetDocument().recording, first, last, flags, sum, referenceVariance, options, console);
  Refresh();
  return chosen;
}

Traces::RecordChoice Traces::ChooseRecords(int s, int first, int last, const std::string& listPath,
                                          const std::function<bool()>& useOld, bool showMean,
                                          std::vector<std::int32_t>& flags) {
  const Recording& rec = GetDocument().recording;
  RecordChoice choice;
  std::vector<std::int32_t> old;
  const ListFileRead read = ReadListFile(listPath, rec.GetEntryCount(), old);
  choice.listExisted = read != ListFileRead::Missing;
  if (choice.listExisted && useOld()) {
    if (read == ListFileRead::Read) {
      flags = old;
      choice.oldSelection = true;
      return choice;
    }
    MessageBoxText("Error reading old selection file", "Will not take old selection");
  }
  std::vector<double> mean, variance;
  {
    WaitCursor wait;
    ReferenceStatistics(rec, Live().GetChannel(), first, last, rec.GetEntry(last).GetNumPoints(Live().GetChannel()),
                        mean, variance);
  }
  choice.quit = !SelectRecords(s, first, last, flags, showMean, mean, variance);
  return choice;
}

void Traces::NoiseAnalysis() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  int first = 0, last = 0, s = 0;
  if (!TakeEqualLengthRange(first, last, s)) return;
  const int channel = live.GetChannel();
  const int n = rec.GetEntry(last).GetNumPoints(channel);
  PrepareNoiseArrays(rec, s, n, first, last);
  doc.SetModifiedFlag();

  if (live.LeakSubtract && rec.GetEntry(first).HasLeak(channel)) {
    DiagNoiseTraceSelection dialog;
    dialog.settings = live;
    if (dialog.DoModal() != platform::IDOK) return;
    live = dialog.settings;
  }

  std::vector<std::int32_t> flags(static_cast<std::size_t>(rec.GetEntryCount()), 0);
  const std::string listPath = SelectionFileName(doc.GetPathName());
  const bool takeAll = YesNo("Take all records?");
  bool oldSelection = false;
  bool listExisted = false;
  if (takeAll) {
    std::fill(flags.begin() + first, flags.begin() + last + 1, 1);
  } else {
    const RecordChoice choice =
        ChooseRecords(s, first, last, listPath, [] { return YesNo("Use old selection (lst-file)?"); }, true, flags);
    if (choice.quit) return;
    listExisted = choice.listExisted;
    oldSelection = choice.oldSelection;
  }

  {
    WaitCursor wait;
    if (CountTaken(flags, first, last) < 2) {
      MessageBoxText("less than 2 records", "Sorry");
      return;
    }
    const std::array<int, 5> c = CursorIndexes(doc, live, first, s);
    NoiseTraceOptions options;
    options.channel = channel;
    options.leakSubtract = live.LeakSubtract != 0;
    options.useLeakForVariance = live.NoiseUseLeak != 0;
    options.subtractBaseline = live.NoiseSubtractBaseline != 0;
    options.baselineFrom = c[0];
    options.baselineTo = c[1];
    ComputeNoiseTraces(rec, s, first, last, flags, options);
  }
  // The plot goes into the picture the pane shows, whatever its mode.
  if (Canvas* picture = ScreenCanvas()) {
    DrawNoisePlot(s, *picture);
    ShowRubberBand();
  }

  DiagNSegsNoise segments;
  segments.settings = live;
  if (segments.DoModal() != platform::IDOK) return;
  live = segments.settings;
  const int nseg = live.NumberOfSegments == 0 ? 1 : std::abs(live.NumberOfSegments);
  live.NumberOfSegments = nseg;
  ComputeVarianceMeanPoints(rec, s, CursorIndexes(doc, live, first, s), nseg, live.FlexibleSegments != 0);

  if (!takeAll && !oldSelection) {
    if (listExisted && !YesNo("Overwrite the old selection?")) return;
    if (const int error = WriteListFile(listPath, flags)) {
      YesNo("could not open file for writing list");
      YesNo(listPath + ": " + FileErrorText(error));
    }
  }
}

void Traces::DrawNoisePlot(int s, Canvas& dc) {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  if (s < 0 || s >= rec.GetSeriesCount()) return;
  const Series& series = rec.GetSeries(s);
  if (!series.noisePresent) return;
  using namespace noise_field;
  const auto& mean = series.noiseArrays[kMean];
  const auto& variance = series.noiseArrays[kVariance];
  const int H = Height();
  dc.FillRect({0, 0, Width(), H}, platform::RGB(255, 255, 255));
  SetTraceMapping(s);
  const int n = static_cast<int>(std::min(mean.size(), variance.size()));
  const int lo = std::clamp(doc.firstVisibleSample, 0, n);
  const int hi = std::clamp(doc.lastVisibleSample + 1, lo, n);

  std::vector<Point> points;
  for (int g = 0; g < hi - lo; ++g) {
    const double m = mean[static_cast<std::size_t>(lo + g)];
    points.push_back({PanePixel(g * ax) + bx, by - PanePixel(std::trunc(H / 5.0 - m / 2) * ay)});
  }
  dc.SelectPen(platform::Pen{});
  GetMainFrame().DrawPolyline(points.data(), static_cast<int>(points.size()), dc);

  const int first = series.firstEntry;
  const int length = first >= 0 && first < rec.GetEntryCount()
                         ? std::min(n, rec.GetEntry(first).GetNumPoints(Live().GetChannel()))
                         : n;
  const double vmax = length > 0 ? *std::max_element(variance.begin(), variance.begin() + length) : 0.0;
  if (vmax > 0) {
    const double a = -H / (2.5 * vmax) * Live().ScaleVarTrace;
    points.clear();
    for (int g = 0; g < hi - lo; ++g)
      points.push_back({PanePixel(g * ax) + bx, PanePixel(a * variance[static_cast<std::size_t>(lo + g)] + H / 1.2)});
    dc.SelectPen(bluePen);
    GetMainFrame().DrawPolyline(points.data(), static_cast<int>(points.size()), dc);
    dc.SelectPen(platform::Pen{});
  }
  DrawScalesAndCursors(first, s, false, dc);
}
