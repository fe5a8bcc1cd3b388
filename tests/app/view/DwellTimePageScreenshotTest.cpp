// Pages 7 (dwell-time distributions with their fits) and 11 (binomial fit)
// on the Qt backend, offscreen, on generated data, saved as pictures and
// checked for boxes, markers, curves and texts.
#include <gtest/gtest.h>

#include <random>

// The program's headers before Qt's: Qt's "slots" keyword would clash with
// the results block's member of that name.
#include "shell/view/VudView.h"
#include "singlechannel/BinomialFit.h"
#include "singlechannel/DwellTimeFit.h"
#include "singlechannel/DwellTimes.h"

#include "PaneScreenshot.h"

namespace {

constexpr int kEntries = 4, kPoints = 20000;

using namespace screenshot;

// Dark, but not red or blue: black lines and texts.
bool Black(QRgb p) { return qGray(p) < 100 && qRed(p) < 100 && qBlue(p) < 100; }

// Idealised traces switching between 0 and -4 pA with exponential dwells
// (closed 40, open 8 samples), their dwell times, distributions and fits.
Recording MakeRecording() {
  Recording r;
  r.AllocTables(kEntries, 1);
  Series& s = r.GetSeries(0);
  s.entryCount = kEntries;
  s.SampleTime = 1e-4;
  s.Gain = 1e-12;
  std::mt19937 rng(3);
  std::exponential_distribution<double> closed(1.0 / 40), open(1.0 / 8);
  bool isOpen = false;
  int left = 1;
  for (int e = 0; e < kEntries; ++e) {
    r.GetEntry(e).SetChannelData(0, std::vector<std::int32_t>(kPoints, 0));
    r.GetEntry(e).SetChannelScale(0, 1e-12);
    FitCurve& c = r.GetFitCurve(e);
    c.present = 1;
    c.values.resize(kPoints);
    for (auto& v : c.values) {
      if (--left <= 0) {
        isOpen = !isOpen;
        left = 1 + static_cast<int>(isOpen ? open(rng) : closed(rng));
      }
      v = isOpen ? -4 : 0;
    }
  }
  std::string message;
  EXPECT_TRUE(ConstructDwellTimes(r, 0, kEntries - 1, 1, 0.1, 0, message)) << message;
  DwellTimeRecord& d = s.dwellTimes;
  EXPECT_TRUE(BuildDwellTimeHistograms(d, 0.2, 0.001).built);
  for (int level = 0; level < 2; ++level) {
    DwellTimeFitParams p;
    p.taus[0] = 1.0;
    p.fitTau[0] = 1;
    const auto l = static_cast<std::size_t>(level);
    EXPECT_EQ(DwellTimeFit(p, 1e-4, d.dwellCount[l], d.dwells[l].data(), 1, kPoints, 300, 0.2).refusal, "");
    d.fitted[l] = 1;
    d.expCount[l] = 1;
    d.taus[l][0] = p.taus[0] / 1000 / 1e-4;
    d.amplitudes[l][0] = 1.0;
  }
  BinomialRecord& b = s.binomialFit;
  EXPECT_EQ(ReadBinomialData("0 49 0\r\n1 42 0\r\n2 9 0\r\n", b), "");
  b.nChannels = 2;
  FitBinomial(b, 300, 0.2);
  return r;
}

class DwellTimePageScreenshotTest : public PaneScreenshotTest {
 protected:
  void SetUp() override {
    Open(MakeRecording(), "channels.dat");
    TallAnalysisPane();
    SelectSeries(0);
  }
};

TEST_F(DwellTimePageScreenshotTest, PageSevenShowsBothLevelsWithTheirFits) {
  CVudView& view = *splitt_->GetMainView();
  view.OnViewDwellTimeHistos();
  const QImage image = Shoot(view, "page7-dwelltimes.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  ASSERT_GT(image.width(), 400);
  const int half = image.width() / 2;
  for (int level = 0; level < 2; ++level) {
    SCOPED_TRACE(level);
    const QRect column(level * half, 0, half, image.height());
    EXPECT_GT(Count(image, QRect(level * half, 0, half, 25), Black), 50) << "the level's heading";
    // The box's right side (its left side lies under the fitted curve's start).
    const int right = static_cast<int>(level * image.width() / 2.0 + 20 + image.width() / 2.0 / 1.2);
    EXPECT_GT(Count(image, QRect(right - 2, 30, 5, image.height() - 60), Black), image.height() / 3)
        << "the box's right side";
    EXPECT_GT(Count(image, column, Blue), 100) << "the distribution's markers";
    EXPECT_GT(Count(image, column, Red), 100) << "the fitted exponential";
    EXPECT_GT(Count(image, QRect(level * half, 25, half / 2, 40), Black), 20) << "tau and a of the fit";
  }
}

TEST_F(DwellTimePageScreenshotTest, PageElevenShowsBarsAndFit) {
  CVudView& view = *splitt_->GetMainView();
  view.OnViewBinomialPeakFit();
  const QImage image = Shoot(view, "page11-binomial.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  const QRect all(0, 0, image.width(), image.height());
  EXPECT_GT(Count(image, all, Red), 200) << "the bars";
  EXPECT_GT(Count(image, all, Green), 20) << "the fit's triangles";
  EXPECT_GT(Count(image, QRect(90, 0, 200, 25), Black), 20) << "the series heading";
}

}  // namespace
