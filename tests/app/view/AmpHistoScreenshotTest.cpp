// The amplitude-histogram page on the Qt backend, offscreen: a two-level
// trace, its histogram and a fit of two Gaussians drawn with the sum curve
// and the green handles, saved as a picture with the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

// The program's headers before Qt's: Qt's "slots" keyword would clash with
// the results block's member of that name.
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QWidget>

#include "platform/Frames.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "platform/qt/QtTestApp.h"
#include "platform/qt/QtWindowHost.h"
#include "support/IdlePaints.h"

namespace {

const char* const kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";

class Owner : public platform::Window {};

// Counts pixels close to pure green or pure red: the main channel above 200 and both others below
// 80. Blended edges may thus count or not: (230, 60, 60) is red, (230, 120, 120) is not.
int PixelsIn(const QImage& image, bool green) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c(image.pixel(x, y));
      if (green ? (c.green() > 200 && c.red() < 80 && c.blue() < 80) : (c.red() > 200 && c.green() < 80 && c.blue() < 80))
        ++n;
    }
  return n;
}

TEST(AmpHistoScreenshot, FitShowsHistogramSumAndHandles) {
  if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "the sample recording was not built: " << kSample;
  QApplication& app = vudtest::TestApp();
  (void)app;
  platform::QtBackend backend;
  platform::ScopedBackend guard{backend};
  platform::CurrentProfile().FromText("");
  Owner owner;
  CMainFrame mainFrame;
  CVudDoc doc;
  auto frame = platform::Current().Windows().CreateMdiFrame(owner);
  auto* qt = dynamic_cast<platform::QtMdiFrame*>(frame.get());
  qt->MainWidget()->resize(1200, 800);
  frame->Show(platform::ShowState::Normal);
  ASSERT_TRUE(doc.OnOpenDocument(kSample));
  // Declared after the document and the main frame it is built on, so it is destroyed before them.
  auto splitt = std::make_unique<Splitt>(doc, mainFrame);
  platform::MdiChild& child = frame->CreateChild(*splitt, "sample.dat");
  platform::Splitter* right = child.GetSplitter()->GetNested(0, 1);
  right->SetRowInfo(0, 500, 10);
  right->RecalcLayout();
  doc.seriesSelected = 0;
  doc.entrySelected = 1;
  doc.selectedIndex = 0;

  // Closed at 0 pA and open at -2 pA with 0.25 pA of noise.
  Recording& rec = doc.recording;
  // One count is 0.01 pA at this scale, so the -200 below means -2 pA and the deviation of 25
  // counts means 0.25 pA.
  rec.SetSeriesScale(rec.FindSeriesOfEntry(0), 1e-14, mainFrame.live.GetChannel());
  // The fixed seed repeats the same noise from run to run, which the narrow limits on the fit rely
  // on.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 25.0);
  std::vector<std::int32_t> samples(20000);
  // The level changes in blocks of 400 samples, and the middle one of three is open: 0 to 399
  // closed, 400 to 799 open, 800 to 1199 closed. Of the 50 blocks 17 are open, so the two peaks
  // differ in height.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int32_t>(((i / 400) % 3 == 1 ? -200.0 : 0.0) + noise(rng));
  rec.GetEntry(0).SetChannelData(mainFrame.live.GetChannel(), samples);
  mainFrame.live.AmpHistoBinWidth = 0.05;
  mainFrame.live.NumberOfComponents = 2;

  CVudView& view = *splitt->GetMainView();
  ASSERT_TRUE(view.ConstructAmpHisto(false, 0));
  ASSERT_TRUE(view.RunAmpHistoAnalysis(false, 0, false, true, false, false));
  // The same fit a second time; it must succeed again, and the checks below see the outcome of
  // this run.
  ASSERT_TRUE(view.RunAmpHistoAnalysis(false, 0, false, true, false, false));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  QWidget* pane = platform::WidgetOf(view);
  // update() only schedules a paint; the event loop has to run for it to be delivered.
  pane->update();
  QCoreApplication::processEvents();
  const QImage image = pane->grab().toImage();
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/view-amplitude-histogram.png", "PNG"));
  std::string who;
  // Counted after the picture is taken: a page that kept asking for its own repaint would show up
  // here.
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;

  EXPECT_GT(PixelsIn(image, false), 300) << "the sum curve";
  EXPECT_GT(PixelsIn(image, true), 300) << "the handles";
  const AmpHistoRecord& r = rec.GetSeries(rec.FindSeriesOfEntry(0)).ampHisto;
  // Places 0 and 3 hold the means of the two Gaussians, the open level first. The tolerance of
  // 0.05 pA is a fifth of the noise.
  EXPECT_NEAR(r.fitParameters[0], -2.0, 0.05);
  EXPECT_NEAR(r.fitParameters[3], 0.0, 0.05);
  ASSERT_NE(view.FitText(), nullptr);
  EXPECT_TRUE(view.FitText()->IsVisible());
  doc.SetModifiedFlag(false);  // no question at the close
  // Closes the windows while the splitter and the document they show still exist.
  for (platform::MdiChild* c : frame->Children()) c->Close();
}

}  // namespace
