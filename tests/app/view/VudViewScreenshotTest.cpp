// The analysis pane on the Qt backend, offscreen: the sample recording's
// general page and stimulus page are saved as pictures, and the texts are
// where the pages drew them, inside the pane.
#include <gtest/gtest.h>

#include <filesystem>

// The program's headers before Qt's: Qt's "slots" keyword would clash with
// the results block's member of that name.
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QDialog>
#include <QImage>
#include <QPrintPreviewWidget>
#include <QWidget>

#include "platform/Frames.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtFrames.h"
#include "platform/qt/QtTestApp.h"
#include "platform/qt/QtWindowHost.h"
#include "support/IdlePaints.h"

namespace {

const char* const kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";

QString ShotPath(const char* name) {
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  return folder + "/" + name;
}

// Pixels darker than the white background inside the rectangle.
int InkIn(const QImage& image, const QRect& area) {
  int ink = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++ink;
  return ink;
}

class Owner : public platform::Window {};

class ViewScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "the sample recording was not built: " << kSample;
    platform::CurrentProfile().FromText("");
    frame_ = platform::Current().Windows().CreateMdiFrame(owner_);
    qt_ = dynamic_cast<platform::QtMdiFrame*>(frame_.get());
    qt_->MainWidget()->resize(1200, 800);
    frame_->Show(platform::ShowState::Normal);
    ASSERT_TRUE(doc_.OnOpenDocument(kSample));
    splitt_ = std::make_unique<Splitt>(doc_, mainFrame_);
    platform::MdiChild& child = frame_->CreateChild(*splitt_, "sample.dat");
    // Give the analysis pane most of the height.
    platform::Splitter* right = child.GetSplitter()->GetNested(0, 1);
    right->SetRowInfo(0, 500, 10);
    right->RecalcLayout();
    doc_.seriesSelected = 1;
    doc_.selectedIndex = 0;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  void TearDown() override {
    if (frame_) {
      for (platform::MdiChild* child : frame_->Children()) child->Close();
    }
  }

  CVudView& View() { return *splitt_->GetMainView(); }
  QWidget* Pane() { return platform::WidgetOf(View()); }
  QImage Shoot(const char* name) {
    Pane()->update();
    QCoreApplication::processEvents();
    const QImage image = Pane()->grab().toImage();
    EXPECT_TRUE(image.save(ShotPath(name), "PNG"));
    EXPECT_TRUE(QFileInfo::exists(ShotPath(name)));
    return image;
  }

  QApplication& app_ = vudtest::TestApp();
  platform::QtBackend backend_;
  platform::ScopedBackend guard_{backend_};
  CMainFrame mainFrame_;
  CVudDoc doc_;
  Owner owner_;
  std::unique_ptr<platform::MdiFrame> frame_;
  platform::QtMdiFrame* qt_ = nullptr;
  std::unique_ptr<Splitt> splitt_;
};

TEST_F(ViewScreenshotTest, GeneralPageShowsTheSeriesTexts) {
  View().OnViewGeneral();
  const QImage image = Shoot("view-general.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  ASSERT_GT(image.width(), 400);
  ASSERT_GT(image.height(), 200);
  // The lines of the series overview start at x = 5, y = 2 and follow each
  // other one text height apart; the page's default font sets the height.
  const QFontMetrics metrics(platform::ToQFont(platform::Font{}), Pane());
  const int h = metrics.height();
  const QString head = QString::fromUtf8("Series 1; 10 entries; 1 channel; ");
  const QRect headLine(5, 2, metrics.horizontalAdvance(head), h);
  EXPECT_GT(InkIn(image, headLine), 50) << "the series line is drawn";
  for (int line = 2; line < 12; ++line)
    EXPECT_GT(InkIn(image, QRect(5, 2 + line * h, 6 * metrics.averageCharWidth(), h)), 10) << "entry line " << line;
  // Nothing is drawn below the entry lines, so the texts are the page's.
  EXPECT_EQ(InkIn(image, QRect(0, 2 + 13 * h, image.width(), image.height())), 0);
}

TEST_F(ViewScreenshotTest, StimulusPageShowsTheProtocol) {
  View().OnViewStimWave();
  const QImage image = Shoot("view-stimulus.png");
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the page at rest: " << who;
  const QFontMetrics metrics(platform::ToQFont(View().tableFont), Pane());
  const int h = metrics.height();
  const int w = metrics.averageCharWidth();
  // Three header lines, an empty line, then the table from line 4 on.
  for (int line : {0, 1, 2, 4, 5, 6, 7, 9, 10, 11, 13})
    EXPECT_GT(InkIn(image, QRect(5, 5 + line * h, 20 * w, h)), 10) << "line " << line;
  for (int line : {3, 8, 12}) EXPECT_EQ(InkIn(image, QRect(0, 5 + line * h, image.width(), h)), 0) << "line " << line;
  EXPECT_EQ(InkIn(image, QRect(0, 5 + 14 * h, image.width(), image.height())), 0);
}

TEST_F(ViewScreenshotTest, PrintedPageIsTheCurrentPage) {
  View().OnViewStimWave();
  const QImage screen = Shoot("view-stimulus-screen.png");
  // The preview of Print Preview shows the page the printer would get.
  int pages = 0;
  QImage preview;
  backend_.SetPrintDialogResponder([&](QDialog& dialog) {
    auto* widget = dialog.findChild<QPrintPreviewWidget*>();
    if (!widget) return;
    dialog.resize(700, 900);
    widget->updatePreview();
    widget->fitToWidth();
    pages = widget->pageCount();
    preview = widget->grab().toImage();
  });
  ASSERT_TRUE(splitt_->OnCommand(view_command::kFilePrintPreview));
  EXPECT_EQ(pages, 1);
  ASSERT_FALSE(preview.isNull());
  EXPECT_TRUE(preview.save(ShotPath("view-stimulus-preview.png"), "PNG"));
  EXPECT_GT(InkIn(screen, screen.rect()), 500) << "the stimulus table on the screen";
  EXPECT_GT(InkIn(preview, preview.rect()), 100) << "and on the previewed page";
}

}  // namespace
