// What the offscreen pictures of the panes share: a recording window of the
// Qt backend on a generated recording, the analysis pane made tall, a pane
// grabbed into a PNG file under the build folder, and pixel counts by colour.
// Include it after the program's headers (Qt's "slots" keyword would clash
// with the results block's member of that name).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QWidget>

#include "platform/Frames.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "platform/qt/QtTestApp.h"
#include "platform/qt/QtWindowHost.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "support/IdlePaints.h"

namespace screenshot {

inline QString ShotPath(const char* name) {
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  return folder + "/" + name;
}

// Pixels inside the rectangle that match.
inline int Count(const QImage& image, const QRect& area, bool (*match)(QRgb)) {
  int n = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) n += match(image.pixel(x, y));
  return n;
}
inline bool Dark(QRgb p) { return qGray(p) < 128; }
inline bool Blue(QRgb p) { return qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80; }
inline bool Red(QRgb p) { return qRed(p) > 200 && qBlue(p) < 80 && qGreen(p) < 80; }
inline bool Green(QRgb p) { return qGreen(p) > 200 && qBlue(p) < 80 && qRed(p) < 80; }

class Owner : public platform::Window {};

// A 1200 x 900 main window with one recording window.
class PaneScreenshotTest : public ::testing::Test {
 protected:
  void Open(Recording recording, const std::string& title) {
    platform::CurrentProfile().FromText("");
    frame_ = platform::Current().Windows().CreateMdiFrame(owner_);
    qt_ = dynamic_cast<platform::QtMdiFrame*>(frame_.get());
    qt_->MainWidget()->resize(1200, 900);
    frame_->Show(platform::ShowState::Normal);
    doc_.recording = std::move(recording);
    splitt_ = std::make_unique<Splitt>(doc_, mainFrame_);
    child_ = &frame_->CreateChild(*splitt_, title);
  }
  void TearDown() override {
    if (frame_)
      for (platform::MdiChild* child : frame_->Children()) child->Close();
  }
  // The analysis pane gets most of the height.
  void TallAnalysisPane() {
    platform::Splitter* right = child_->GetSplitter()->GetNested(0, 1);
    right->SetRowInfo(0, 600, 10);
    right->RecalcLayout();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  void SelectSeries(int s) {
    doc_.rootSelected = doc_.entrySelected = 0;
    doc_.seriesSelected = 1;
    doc_.selectedIndex = s;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QImage Shoot(platform::Window& pane, const char* name) {
    QWidget* widget = platform::WidgetOf(pane);
    widget->update();
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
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
  platform::MdiChild* child_ = nullptr;
};

}  // namespace screenshot
