// Page 11 and "Fit Binomial Distribution": the percentages of time with k
// open channels of the selected series against the binomial models.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util/NumberText.h"
#include "platform/MessageBoxes.h"
#include "platform/UiHelpers.h"
#include "platform/WaitCursor.h"
#include "shell/singlechannel/DiagBionomFit.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "singlechannel/BinomialFit.h"

using platform::Canvas;

namespace {

const platform::Pen kGreenPen{platform::RGB(0, 255, 0), 1};
constexpr const char* kHistogramNotFitted =
    "The amplitude histogram has not been fitted since it was built: the areas are those of the Gaussians it had "
    "before.";
constexpr const char* kRealN = "   (N is fitted as a real number: C(N, k) from the gamma function)";

// Each parameter travels with its fit flag. After the fit FitBinomialDistribution copies the four
// values back to the settings, but not the flags.
void TakeParameters(const VudSettings& s, BinomialRecord& r) {
  r.model = s.BinomialFitType;
  r.p = s.BinomP1;
  r.fitP = s.FitBinomP1;
  r.p2 = s.BinomP2;
  r.fitP2 = s.FitBinomP2;
  r.nChannels = s.BinomN;
  r.fitN = s.FitBinomN;
  r.nChannels2 = s.BinomNP2;
  r.fitN2 = s.FitBinomNP2;
}

std::string Five(double v) { return SignificantText(v, 5); }

}  // namespace

void CVudView::FitBinomialDistribution() {
  int root = 0, series = 0, entry = 0, index = 0;
  if (!GetTreeSelection(&root, &series, &entry, &index)) {
    MessageBoxText("nothing selected", "Sorry");
    return;
  }
  const int s = SelectedSeries();
  if (s < 0) {
    MessageBoxText("No entry and no series selected", "Sorry");
    return;
  }
  SetSeriesRecordPointers();
  Series& ser = GetDocument().recording.GetSeries(s);
  DiagBionomFit dialog(ser.ampHisto, ser.binomialFit);
  dialog.settings = Live();
  // An unfitted histogram is reported first; the closing text of the last Gaussian fit is used
  // only if that fit was made on this series.
  if (!ser.ampHisto.fitFlag1)
    dialog.histogramNote = kHistogramNotFitted;
  else if (gaussFitEnd.series == s && !gaussFitEnd.text.empty())
    dialog.histogramNote = "The Gaussian fit of the amplitude histogram: " + gaussFitEnd.text +
                           ". Its areas need not be the levels' shares.";
  // The dialog worked on a copy of the settings, so Cancel leaves the live ones unchanged.
  if (dialog.DoModal() != platform::IDOK) return;
  platform::WaitCursor wait;
  VudSettings& live = Live();
  live = dialog.settings;
  BinomialRecord& r = ser.binomialFit;
  TakeParameters(live, r);
  r.seriesIndex = s;
  GetDocument().SetModifiedFlag(true);
  // The chosen model and parameters are kept even when there are no data to fit.
  if (r.count <= 0) return;
  const BinomialFitOutcome outcome = FitBinomial(r, live.MaxIter, live.StepSize);
  // Stored with its series so that the page shows the text only there. A refusal takes the place
  // of the usual warning about how the fit ended.
  binomialFitEnd = {s, outcome.refusal.empty() ? FitEndWarning(outcome.end, live.MaxIter) : outcome.refusal};
  if (!outcome.refusal.empty()) MessageBoxText(outcome.refusal, "Sorry");
  // Puts the record's values back into the live settings, so the next dialog starts from them.
  // This and the change of page also happen after a refusal.
  live.BinomP1 = r.p;
  live.BinomP2 = r.p2;
  live.BinomN = r.nChannels;
  live.BinomNP2 = r.nChannels2;
  SetPage(kBinomialFit);
}

void CVudView::DrawBinomialFitPage(Canvas& dc) {
  const BinomialRecord& r = *binomial;
  // The three arrays are walked together, so the shortest one sets the limit.
  const std::size_t n = std::min(r.x.size(), std::min(r.data.size(), r.fit.size()));
  if (GetDocument().recording.GetEntryCount() == 0 || r.count <= 0 || n == 0) return;
  int m = 0;
  for (std::size_t i = 0; i < n; ++i) m = std::max(m, std::abs(r.x[i]));
  const platform::Rect c = ClientArea(dc);
  // The values' box keeps the right edge (FitTextRect).
  ax = (c.Width() - 210.0) / (m + 1);
  // Each k from 0 to m has a slot of width ax and is centred in it. A width of 710 with m = 4
  // gives ax = 100 and bx = 75, so the base line starts at pixel 25.
  bx = 25 + 0.5 * ax;
  // The axis is fixed at 0 to 100 percent, so that series can be compared. A height of 450 gives
  // -4 pixels per percent, with 100 on row 20 and 0 on row 420.
  ay = (50.0 - c.Height()) / 100.0;
  by = 20 - 100 * ay;
  dc.SelectFont(platform::Font{});
  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SetBkMode(platform::BackgroundMode::Transparent);
  dc.SelectPen(platform::Pen{});
  for (double level : {0.0, 100.0}) {
    dc.MoveTo(XToPixel(-0.5), YToPixel(level));
    dc.LineTo(XToPixel(m + 0.5), YToPixel(level));
  }
  dc.TextOut(XToPixel(-0.5), YToPixel(100), "100");
  for (int k = 0; k <= m; ++k) dc.TextOut(XToPixel(k), YToPixel(0) + 10, std::to_string(k));
  dc.SelectPen(colourPens[1]);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = r.x[i];
    // Three sides of a bar 0.4 slots wide; the base line closes it.
    const platform::Point bar[] = {{XToPixel(x - 0.2), YToPixel(0)},
                                   {XToPixel(x - 0.2), YToPixel(r.data[i])},
                                   {XToPixel(x + 0.2), YToPixel(r.data[i])},
                                   {XToPixel(x + 0.2), YToPixel(0)}};
    dc.Polyline(bar, 4);
  }
  dc.SelectPen(kGreenPen);
  // The model's percentages go on top of the measured bars at the same k.
  for (std::size_t i = 0; i < n; ++i) DrawMarker(2, XToPixel(r.x[i]), YToPixel(r.fit[i]), Live().MarkerSize, dc);
  dc.SelectPen(platform::Pen{});
  dc.TextOut(100, 5, "series " + std::to_string(r.seriesIndex + 1) + kRealN);
  if (binomialFitEnd.series == r.seriesIndex) PlaceEndNote(dc, 100, NoteLine(dc), binomialFitEnd.text);

  // Each value stands in the box beside its name, so that no name can
  // drift from its row.
  std::string box = r.model == 0 ? "Independent binomial\r\n" : (r.model == 1 ? "Two popen\r\n" : "Slow-fast gate\r\n");
  // The label of p follows the model; p2 is added for models 1 and 2, N2 for model 1 alone.
  box += "N = " + Five(r.nChannels) + "\r\n" + (r.model == 0 ? "p" : (r.model == 1 ? "p1" : "pf")) + " = " + Five(r.p) +
         "\r\n";
  if (r.model == 1 || r.model == 2) box += "p2 = " + Five(r.p2) + "\r\n";
  if (r.model == 1) box += "N2 = " + Five(r.nChannels2) + "\r\n";
  // A point that breaks a constraint has no sum of squares: the page says why.
  const std::string broken = BinomialConstraintBroken(r);
  box += "\r\n" + (broken.empty() ? "sum of squares\r\n" + Five(r.sumOfSquares) : broken);
  ShowFitText(box);
}
