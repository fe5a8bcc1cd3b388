// The text pages of the analysis pane: the general page (file, series and
// entry overviews), raw sample values around the green cursors, the memory
// blocks, the analysis results table and the traces as numbers.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/MemMan.h"
#include "core/recording/ShownUnit.h"
#include "core/util/NumberText.h"
#include "editing/CapacitanceAnalysis.h"
#include "formats/exports/ResultTables.h"
#include "shell/frame/MainFrame.h"
#include "core/settings/VudSettings.h"
#include "shell/view/VudView.h"

using platform::Brush;
using platform::Canvas;
using platform::Rect;
using platform::RGB;

namespace {

int Draw(Canvas& dc, int x, int y, const std::string& text) {
  dc.TextOut(x, y, text);
  return static_cast<int>(text.size());
}

std::string Sig(double value, int digits) { return SignificantText(value, digits); }

std::string Int(long long value) { return std::to_string(value); }

// The levels of an idealised trace, smallest first; more than this many
// end the list with "...".
constexpr std::size_t kShownLevels = 8;

std::string IdealisedTraceLine(const FitCurve& curve, double scale, const std::string& unit) {
  std::vector<std::int32_t> levels = curve.values;
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  std::string line = "idealised trace: " + Int(curve.Count()) + " points from sample " + Int(curve.start) +
                     "; levels (" + unit + ")";
  for (std::size_t i = 0; i < levels.size() && i < kShownLevels; ++i) line += " " + Sig(levels[i] * scale, 5);
  if (levels.size() > kShownLevels) line += " ...";
  return line;
}

// "name0 v0  name1 v1 ..." for the stored parameters (slots 44..), four to
// a line.
std::vector<std::string> ParameterLines(const EntryResults& r, const std::string& name) {
  constexpr int kPerLine = 4;
  std::vector<std::string> lines;
  const int count = StoredParameterCount(r);
  for (int i = 0; i < count; ++i) {
    if (i % kPerLine == 0) lines.emplace_back();
    std::string& line = lines.back();
    line += (line.empty() ? "" : "  ") + name + "[" + Int(i) + "] " + Sig(r[44 + i], 8);
  }
  return lines;
}

// The lines of a fit's parameters between the IMax and the initial-value
// lines. The products have a fixed number of parameters and are shown
// whole; a sum of exponentials shows as many as the components box says;
// a fit of the parameter array or a polynomial as many as it stored.
std::vector<std::string> FitResultLines(const FitCurve& curve, const EntryResults& r, int components) {
  if (curve.present == kFitCurveParameters) return ParameterLines(r, "A");
  if (curve.present == kFitCurvePolynomial) {
    std::vector<std::string> lines{"c[k] t^k summed, t in s from the middle of the curve"};
    for (std::string& line : ParameterLines(r, "c")) lines.push_back(std::move(line));
    return lines;
  }
  if (curve.present == kFitCurveProduct)
    return {"amp (1 + d exp(-t/tauA)) (1 + e exp(-t/tauB))", "tauA " + Sig(r[14], 8) + "  d " + Sig(r[45], 8),
            "tauB " + Sig(r[15], 8) + "  e " + Sig(r[46], 8), "amp " + Sig(r[44], 8)};
  if (curve.present == kFitCurveSpecialProduct)
    return {"A0 (1 - A1 exp(-t/A2))^2 (1 + A3 exp(-t/A4))", "A2 " + Sig(r[46], 8) + "  A1 " + Sig(r[45], 8),
            "A4 " + Sig(r[48], 8) + "  A3 " + Sig(r[47], 8), "A0 " + Sig(r[44], 8)};
  std::vector<std::string> lines;
  // What the fit computed: an exponential fit leaves the slots of the
  // components it did not have at 0, so the lines follow the fit that made
  // the curve, not the components box as it is set now. Results without a
  // time constant (kept from elsewhere) show as many as the box says.
  int computed = 0;
  while (computed < CVudView::kMaxShownComponents && r[14 + computed] != 0.0) ++computed;
  // The step response is fitted with one exponential whatever the box says.
  const int n = curve.present == kFitCurveStepResponse ? 1
                : computed > 0                          ? computed
                                                        : std::clamp(components, 0, CVudView::kMaxShownComponents);
  for (int j = 1; j <= n; ++j) {
    std::string line = "tau " + Sig(r[13 + j], 8) + " coeff " + Sig(r[44 + j], 8);
    if (j == 2) line += "    c2/c1 " + Sig(r[46] / r[45], 8);
    lines.push_back(std::move(line));
  }
  lines.push_back("steady state " + Sig(r[44], 8));
  if (curve.present == kFitCurveStepResponse)
    lines.push_back(StepCircuitText(r[kSeriesResistanceSlot], r[kCapacitanceSlot], r[kMembraneResistanceSlot]));
  return lines;
}

// For a figure read off a fit curve at value `index` outside the fitted
// points: that the model gives it, extrapolated beyond the data it fitted.
std::string BeyondFittedNote(const FitCurve& curve, int index) {
  const int beyond = curve.BeyondFitted(index);
  if (beyond == 0) return {};
  const int far = std::abs(beyond);
  return "  (the model extrapolated " + Int(far) + (far == 1 ? " sample " : " samples ") +
         (beyond < 0 ? "before" : "after") + " the fitted range)";
}

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's algorithm).
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

// --- calendar text ---

void TimeStampText(double seconds, std::string& text) {
  text.clear();
  // Beyond this the integral part no longer fits 64 bits.
  if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18) return;
  const auto t = static_cast<std::int64_t>(seconds);  // the integral part
  std::int64_t days = t / 86400;
  std::int64_t rest = t % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  std::int64_t year = 0;
  int month = 1;
  int day = 1;
  CivilFromDays(days, year, month, day);
  // Stored times count from 1990, the calendar from 1970.
  year += 20;
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " %s %02d %02d:%02d:%02d %lld", kMonths[static_cast<std::size_t>(month - 1)],
                day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                static_cast<long long>(year));
  text = buffer;
}

std::string TimeStampText(double seconds) {
  std::string text;
  TimeStampText(seconds, text);
  return text;
}

std::string StepCircuitText(double rs, double cm, double rm) {
  return "Rs = " + ShortNumberText(rs / 1e6, 6) + " MOhm; Cm = " + ShortNumberText(cm / 1e-12, 6) + " pF; Rm= " +
         ShortNumberText(rm / 1e6, 6) + " MOhm";
}

// --- number helpers ---

int CVudView::DrawInt(int value, int x, int y, Canvas& dc) { return Draw(dc, x, y, Int(value)); }

int CVudView::DrawNumber(float value, int x, int y, Canvas& dc) { return Draw(dc, x, y, Sig(value, 5)); }

int CVudView::DrawNumber10(double value, int x, int y, Canvas& dc) { return Draw(dc, x, y, Sig(value, 10)); }

// --- general page ---

void CVudView::DrawGeneralPage(Canvas& dc) {
  const CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const int index = doc.selectedIndex;
  if (doc.seriesSelected && index >= 0 && index < rec.GetSeriesCount()) {
    DrawSeriesOverview(index, dc);
  } else if (doc.entrySelected && index >= 0 && index < rec.GetEntryCount()) {
    DrawEntryOverview(index, dc);
  } else {
    DrawFileOverview(dc);
  }
}

void CVudView::DrawFileOverview(Canvas& dc) {
  const CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const int h = dc.GetTextHeight();
  const int w = dc.GetAverageCharWidth();
  const bool showTime = Live().ShowTime != 0;
  Draw(dc, 5, 5, doc.GetPathName() + "   VERSION : " + rec.header.GetVersionText());
  Draw(dc, 5, h + 5, rec.header.GetHeaderText());
  Draw(dc, 5, 2 * h + 5, "Entries: " + Int(rec.GetEntryCount()) + ".     Series: " + Int(rec.GetSeriesCount()));
  int y = 2 * h + 5;
  for (int i = 0; i < rec.GetSeriesCount(); ++i) {
    const Series& ser = rec.GetSeries(i);
    y += h;
    Draw(dc, 5, y, "s: ");
    const int x = 3 * w + 5;
    const int l1 = DrawInt(i + 1, x, y, dc);
    Draw(dc, x + l1 * w, y, " starts at #");
    const int x2 = x + l1 * w + 12 * w;
    const int l2 = DrawInt(ser.firstEntry, x2, y, dc);
    const int x3 = x2 + (l2 + 1) * w;
    Draw(dc, x3, y, " has recs: ");
    const int x4 = x3 + 14 * w;
    const int l3 = DrawInt(ser.entryCount, x4, y, dc);
    if (!showTime) continue;
    const int x5 = x4 + (l3 + 1) * w;
    Draw(dc, x5, y, " Time: ");
    const double time =
        ser.firstEntry >= 0 && ser.firstEntry < rec.GetEntryCount() ? rec.GetEntry(ser.firstEntry).time : 0.0;
    const int l4 = DrawNumber10(time, x5 + 8 * w, y, dc);
    Draw(dc, x5 + 8 * w + (l4 + 1) * w, y, TimeStampText(time));
  }
}

void CVudView::DrawSeriesOverview(int s, Canvas& dc) {
  const CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  if (s < 0 || s >= rec.GetSeriesCount()) return;
  const Series& ser = rec.GetSeries(s);
  const VudSettings& live = Live();
  const int h = dc.GetTextHeight();
  const int w = dc.GetAverageCharWidth();
  const int n = ser.entryCount;
  const bool firstExists = ser.firstEntry >= 0 && ser.firstEntry < rec.GetEntryCount();
  const int firstChannels = firstExists ? rec.GetEntry(ser.firstEntry).GetChannelCount() : 1;
  const double gain = firstExists ? rec.GetEntry(ser.firstEntry).GetScale(live.GetChannel()) : ser.Gain;

  Draw(dc, 5, 2,
       "Series " + Int(s + 1) + "; " + Int(n) + " entries; " + Int(ser.channelCount) + " channel" +
           (firstChannels > 1 ? "s" : "") + "; " + " sample-t: " + Sig(ser.SampleTime, 6) + "; " + " gain: " +
           Sig(gain, 10) + "; Cm: " + Sig(ser.GetMembraneCapacitance(), 10) + " F; " + ser.GetComment());

  // A series without segments has no voltage steps to tell.
  if (ser.GetSegmentCount() > 0) {
    const int k = std::min(std::max(live.RelevantSegment, 0), ser.GetSegmentCount() - 1);
    const StimSegment& seg = ser.segments[static_cast<std::size_t>(k)];
    const double v0 = 1000.0 * seg.V;
    const double step = 1000.0 * seg.DV;
    const double v1 = v0 + step * (n - 1);
    Draw(dc, 5, h + 2, "Volt. from " + Sig(v0, 4) + "  to  " + Sig(v1, 4) + " in steps of " + Sig(step, 4));
  }

  const int bottom = ClientArea(dc).bottom;
  const bool showTime = live.ShowTime != 0;
  int y = 2 * h + 2;
  for (int i = 0; i < n && y <= bottom; ++i, y += h) {
    const int e = ser.firstEntry + i;
    if (e < 0 || e >= rec.GetEntryCount()) break;
    const EntryResults& r = rec.GetResults(e);
    const int length =
        Draw(dc, 5, y,
             "entry: " + Int(e + 1) + ", x : " + Sig(r[0], 4) + ", mean : " + Sig(r[1], 5) + " " + rec.header.GetUnitText());
    if (!showTime) continue;
    const int x = (length + 1) * w + 5;
    Draw(dc, x, y, " Time: ");
    const double time = rec.GetEntry(e).time;
    const int l = DrawNumber10(time, x + 6 * w, y, dc);
    Draw(dc, x + 6 * w + (l + 1) * w, y, TimeStampText(time));
  }
}

void CVudView::DrawEntryOverview(int e, Canvas& dc) {
  const CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  if (e < 0 || e >= rec.GetEntryCount()) return;
  const VudSettings& live = Live();
  const int s = rec.FindSeriesOfEntry(e);
  const double sampleTime = s < rec.GetSeriesCount() ? rec.GetSeries(s).SampleTime : 0.0;
  const EntryResults& r = rec.GetResults(e);
  const int h = dc.GetTextHeight();
  const int channels = rec.GetEntry(e).GetChannelCount();

  const double sinceStart = rec.GetEntry(e).time - rec.GetEntry(0).time;
  Draw(dc, 5, 2,
       "entry # " + Int(e + 1) + "; x= " + Sig(r[0], 8) + "; t= " + Sig(sinceStart, 8) + " s; " + Int(channels) +
           " channel" + (channels > 1 ? "s" : ""));

  const int active = std::clamp(live.ActiveCursor, 0, 4);
  const int ia = doc.PositionToIndex(e, s, live.Cursor[static_cast<std::size_t>(active)]);
  const int i2 = doc.PositionToIndex(e, s, live.Cursor[2]);
  const int i3 = doc.PositionToIndex(e, s, live.Cursor[3]);
  Draw(dc, 5, h + 2,
       "mean " + Sig(r[1], 8) + "  var " + Sig(r[2], 8) + "  cursor " + Sig(r[12], 8) + "  special " + Sig(r[10], 8) +
           "  integr. " + Sig(r[4], 8) + "  time (s) " + Sig(sampleTime * ia, 8) + "; time span (s) " +
           Sig(std::abs(i2 - i3) * sampleTime, 8));

  const FitCurve& curve = rec.GetFitCurve(e);
  if (!curve.present) return;
  // An idealised trace has no fit results: the slots still hold those of an
  // earlier fit, which would read as this curve's.
  if (curve.Idealised()) {
    const double scale = rec.GetSeriesScale(s, live.GetChannel());
    Draw(dc, 5, 2 * h + 2, IdealisedTraceLine(curve, scale, rec.header.GetUnitText()));
    return;
  }
  // Nor has a curve no fit of this entry made.
  if (curve.present == kFitCurveWithoutResults) {
    Draw(dc, 5, 2 * h + 2, "fit curve: " + Int(curve.Count()) + " points from sample " + Int(curve.start));
    return;
  }
  // How the fit ended heads its numbers, where a pane of a few lines shows it.
  // The notes wrap within the pane: the filtered fit's say where its start
  // was sought, the component notes how much worse fewer fit.
  const int noteWidth = std::max(ClientArea(dc).Width() - 10, 100);
  int y = 2 * h + 2 + PlaceEndNote(dc, 5, 2 * h + 2, curve.warning, noteWidth);
  Draw(dc, 5, y, "IMax " + Sig(r[5], 8) + "    TMax " + Sig(r[9], 8) + BeyondFittedNote(curve, curve.peakAt));
  for (const std::string& line : FitResultLines(curve, r, live.NumberOfComponents)) {
    y += h;
    Draw(dc, 5, y, line);
  }
  // A filtered fit has no initial value: its curve begins at the baseline.
  if (curve.present != kFitCurveFiltered) {
    y += h;
    Draw(dc, 5, y, "initial value " + Sig(r[3], 8) + BeyondFittedNote(curve, curve.initialAt));
  }
  // IMin and the final value go to the results table; where the model
  // gives them beyond the fitted points, the page says so.
  if (const std::string note = BeyondFittedNote(curve, curve.lowestAt); !note.empty()) {
    y += h;
    Draw(dc, 5, y, "IMin " + Sig(r[7], 8) + note);
  }
  if (const std::string note = BeyondFittedNote(curve, curve.Count() - 1); !note.empty()) {
    y += h;
    Draw(dc, 5, y, "final value " + Sig(r[108], 8) + note);
  }
}

// --- show some points ---

void CVudView::DrawShowSomePointsPage(Canvas& dc) {
  const CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const int index = doc.selectedIndex;
  int e = -1;
  if (doc.entrySelected && index >= 0 && index < rec.GetEntryCount()) e = index;
  else if (doc.seriesSelected && index >= 0 && index < rec.GetSeriesCount()) e = rec.GetSeries(index).firstEntry;
  if (e < 0 || e >= rec.GetEntryCount()) return;

  const VudSettings& live = Live();
  const int channel = live.GetChannel();
  const int s = rec.FindSeriesOfEntry(e);
  const Entry& entry = rec.GetEntry(e);
  const int points = entry.GetNumPoints(channel);
  const std::int32_t* samples = entry.GetData(channel);
  if (!samples || points <= 0) return;
  const double scale = rec.GetSeriesScale(s, channel);
  const int i2 = doc.PositionToIndex(e, s, live.Cursor[2]);
  const int i3 = doc.PositionToIndex(e, s, live.Cursor[3]);
  const int h = dc.GetTextHeight();
  const ShownUnit shown = ShownUnitOf(rec.UnitOfSeries(s));
  const double factor = shown.perUnit;
  const std::string unit = " " + shown.name;

  auto column = [&](int x, int centre, bool markCentre) {
    int y = 5;
    for (int j = std::max(centre - 8, 0); j <= std::min(centre + 8, points - 1); ++j, y += h) {
      std::string line = Int(j) + "   " + Sig(scale * samples[j] * factor, 8) + unit;
      if (markCentre && j == centre) line += "  <-------";
      Draw(dc, x, y, line);
    }
  };
  column(5, i2, false);
  column(200, i3, true);
}

void CVudView::ShowSomePointsNow() {
  oneShotPage_ = kShowSomePoints;
  Invalidate(true);
}

void CVudView::ShowStimWaveNow() {
  oneShotPage_ = kStimWave;
  Invalidate(true);
}

// --- memory ---

void CVudView::DrawMemoryPage(Canvas& dc) {
  if (!memMan_ || memMan_->Count() == 0) return;
  const MemMan& m = *memMan_;
  const Rect client = ClientArea(dc);
  const unsigned blocks = m.Count();
  // Rows grow upwards from the bottom; the last block is the largest.
  const double pitch = static_cast<double>(client.top - client.bottom) / blocks;
  const int largest = m.BlockSize(blocks - 1);
  if (largest <= 0) return;
  const double scale = static_cast<double>(client.right - client.left) / largest;
  const Brush green{RGB(0, 255, 0)};
  const Brush red{RGB(255, 0, 0)};
  auto bar = [&](const Brush& brush, int x0, int x1, int y0, int y1) {
    dc.SelectBrush(brush);
    dc.Rectangle({x0, y0, x1, y1});
  };
  for (unsigned i = 0; i < blocks; ++i) {
    const int y0 = client.bottom + static_cast<int>(i * pitch);
    const int y1 = static_cast<int>(y0 + 0.9 * pitch);
    const int size = m.BlockSize(i);
    const int used = std::clamp(m.UsedCount(i), 0, m.ListCapacity(i));
    const int end = client.left + static_cast<int>(size * scale);
    if (used == 0) {
      bar(green, client.left, end, y0, y1);
      continue;
    }
    for (int k = 0; k < used; ++k) {
      const int start = client.left + static_cast<int>(m.Offset(i, k) * scale);
      const int stop = start + static_cast<int>(m.RecordedSize(i, k) * scale);
      bar(red, start, stop, y0, y1);
      const int next = k + 1 < used ? client.left + static_cast<int>(m.Offset(i, k + 1) * scale) : end;
      bar(green, stop, next, y0, y1);
    }
  }
  dc.SelectBrush(Brush{});
  DrawInt(static_cast<int>(blocks), 1, 1, dc);
}

// --- results table ---

void CVudView::ResultsTableLine(int e, std::string& text) {
  text = ResultsPageLine(GetDocument().recording, e, Live());
}

void CVudView::DrawResultsTablePage(Canvas&) {
  int root = 0, series = 0, entry = 0, index = 0;
  if (!GetTreeSelection(&root, &series, &entry, &index) || (!series && !entry)) return;
  const Recording& rec = GetDocument().recording;
  int first = 0;
  int last = -1;
  if (series) {
    if (index < 0 || index >= rec.GetSeriesCount()) return;
    const Series& ser = rec.GetSeries(index);
    first = std::max(ser.firstEntry, 0);
    last = std::min(ser.firstEntry + ser.entryCount - 1, rec.GetEntryCount() - 1);
  } else {
    if (index < 0 || index >= rec.GetEntryCount()) return;
    first = last = index;
  }
  std::string text;
  std::string line;
  for (int e = first; e <= last; ++e) {
    ResultsTableLine(e, line);
    text += line;
  }
  if (resultsEdit_ && resultsEdit_->GetText() != text) resultsEdit_->SetText(text);
}

// --- numbers ---

void CVudView::DrawNumbersPage(Canvas&) {
  if (numbersEdit_) numbersEdit_->Show(true);
  textBuffer.clear();
  int s = 0;
  int first = 0;
  int last = -1;
  if (!SelectedEntryRange(s, first, last)) {
    if (numbersEdit_) numbersEdit_->SetText(" No series or entry selected");
    return;
  }
  WriteTraceText(s, first, last);
  if (numbersEdit_ && numbersEdit_->GetText() != textBuffer) numbersEdit_->SetText(textBuffer);
}
