// The series-fit page on the Qt backend, offscreen: a Boltzmann fit of the
// sample recording's first series is drawn with its points, its curve and
// its parameters, and saved as a picture with the others.
#include <gtest/gtest.h>

#include <filesystem>

// The program's headers before Qt's: Qt's "slots" keyword would clash with
// the results block's member of that name.
#include "fitting/SeriesFitPoints.h"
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

// Pixels of the pen's red inside the rectangle.
int RedIn(const QImage& image, const QRect& area) {
  int red = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) {
      const QColor c(image.pixel(x, y));
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
    }
  return red;
}

TEST(SeriesFitScreenshot, BoltzmannFitShowsPointsCurveAndParameters) {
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
  auto splitt = std::make_unique<Splitt>(doc, mainFrame);
  platform::MdiChild& child = frame->CreateChild(*splitt, "sample.dat");
  platform::Splitter* right = child.GetSplitter()->GetNested(0, 1);
  right->SetRowInfo(0, 500, 10);
  right->RecalcLayout();
  doc.seriesSelected = 1;
  doc.selectedIndex = 0;

  // An activation curve of 13 points with a little scatter.
  std::vector<std::pair<double, double>> points;
  const double p[4] = {-1.2e-9, 0.05, -35.0, -7.0};
  for (int i = 0; i < 13; ++i) {
    const double x = -100.0 + 10.0 * i;
    points.emplace_back(x, BoltzmannFit::Value(x, p) * (1.0 + 0.03 * ((i * 7) % 5 - 2)));
  }
  SeriesFitRecord& fit = doc.recording.GetSeries(0).seriesFit;
  SetPastedPoints(fit, points);
  mainFrame.live.SeriesFitFunction = 1;
  mainFrame.live.MarkerSize = 4;
  mainFrame.live.MaxIter = 3000;
  CVudView& view = *splitt->GetMainView();
  view.SeriesFit(true);
  ASSERT_EQ(fit.fitType, SeriesFitRecord::kBoltzmannFit);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  QWidget* pane = platform::WidgetOf(view);
  pane->update();
  QCoreApplication::processEvents();
  const QImage image = pane->grab().toImage();
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/view-series-fit.png", "PNG"));
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;

  // The markers and the curve in the pen's red inside the plot.
  const QRect plot(20, 15, image.width() - 140, image.height() - 40);
  EXPECT_GT(RedIn(image, plot), 300);
  for (int i : {0, 6, 12}) {
    const QPoint at(view.XToPixel(fit.x[static_cast<std::size_t>(i)]), view.YToPixel(fit.y[static_cast<std::size_t>(i)]));
    EXPECT_GT(RedIn(image, QRect(at - QPoint(6, 6), QSize(13, 13))), 4) << "point " << i;
  }
  // The parameter values in the result field, the save button beside them.
  ASSERT_NE(view.FitText(), nullptr);
  EXPECT_TRUE(view.FitText()->IsVisible());
  const std::string values = view.FitText()->GetText();
  EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), 3) << values;
  EXPECT_TRUE(view.SaveButton()->IsVisible());
  // The fit marked the document modified; closing must not stop to ask.
  doc.SetModifiedFlag(false);
  for (platform::MdiChild* c : frame->Children()) c->Close();
}

}  // namespace
