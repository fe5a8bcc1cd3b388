// Trace filters on the Qt window system, offscreen: "Filter Bessel" over
// the sample's first series through the Qt form of its dialog (a screenshot
// is kept with the others), then "&Filter\tF12" chosen in the Edit menu.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "AppQtFixture.h"
#include "platform/Profile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "shell/frame/App.h"
#include "shell/editing/DiagBessel.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/editing/TransformCommands.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using vudtest::Settle;
using vudtest::FindAction;

// Adds nothing to the fixture: TEST_F takes the suite name from the class, so the subclass only
// gives these tests a name of their own.
class TransformsQt : public vudtest::SampleQtTest {};

using vudtest::ControlName;

TEST_F(TransformsQt, BesselDialogThenF12FilterTheSelectedSeries) {
  auto& mdi = dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd());
  ASSERT_TRUE(SelectSeries(0));
  CVudDoc& doc = Doc();
  // A full copy, not a reference: the commands below change doc.recording in place, and series
  // points into this copy so that its entry range stays that of the unfiltered state.
  const Recording before = doc.recording;
  const Series& series = before.GetSeries(0);

  QString caption;
  // Started before the command is triggered, because a modal dialog holds up the caller until it
  // closes; the timer then fires from the dialog's own event loop.
  auto* poll = new QTimer(&vudtest::TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // Stopped before the click on OK so that no later tick handles the dialog twice; deleteLater
    // because the timer is still inside its own timeout signal.
    poll->stop();
    poll->deleteLater();
    caption = dialog->windowTitle();
    auto* frequency = dialog->findChild<QLineEdit*>(ControlName(DiagBessel::kFrequencyId));
    auto* order = dialog->findChild<QLineEdit*>(ControlName(DiagBessel::kOrderId));
    auto* ok = dialog->findChild<QPushButton*>(ControlName(platform::IDOK));
    // Without its controls the dialog is cancelled, otherwise it would stay open and the test
    // would hang.
    if (!frequency || !order || !ok) {
      dialog->reject();
      return;
    }
    frequency->setText(QStringLiteral("500"));
    order->setText(QStringLiteral("4"));
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    dialog->grab().save(folder + QStringLiteral("/bessel-filter.png"), "PNG");
    ok->click();
  });
  poll->start();
  ASSERT_TRUE(mdi.TriggerCommand(transform_command::kFilterBessel));
  Settle();
  EXPECT_EQ(caption, QStringLiteral("Bessel filter"));
  VudSettings& live = app->GetMainFrame()->live;
  EXPECT_EQ(live.FilterCutoff, 500.0);
  EXPECT_EQ(live.FilterOrder, 4);
  const Recording& clip = app->GetMainFrame()->traceClipboard.recording;
  ASSERT_EQ(clip.GetEntryCount(), series.entryCount);
  // The clipboard holds the traces as they were before filtering, numbered from 0, so its entry 0
  // matches the series' firstEntry in the recording.
  EXPECT_TRUE(clip.GetEntry(0).ChannelSamples(0)[0] == before.GetEntry(series.firstEntry).ChannelSamples(0)[0]);
  EXPECT_FALSE(doc.recording.GetEntry(series.firstEntry) == before.GetEntry(series.firstEntry));
  EXPECT_TRUE(doc.IsModified());

  // Edit/Filter filters again, now with the settings' Gaussian.
  const Recording besselFiltered = doc.recording;
  QAction* filter = FindAction(mdi.MainWidget()->menuBar()->actions(), transform_command::kFilter);
  ASSERT_NE(filter, nullptr);
  EXPECT_TRUE(filter->isEnabled());
  filter->trigger();
  Settle();
  // Compared with the Bessel result, not with before: that entry already differs from before, so
  // the check would pass even if this command did nothing.
  EXPECT_FALSE(doc.recording.GetEntry(series.firstEntry) == besselFiltered.GetEntry(series.firstEntry));
  EXPECT_TRUE(messages.empty());
  // Clears the modified mark left by the filters before the application is torn down.
  doc.SetModifiedFlag(false);
  // mdi, doc, live and clip were all reached through app and must not be used from here on.
  app.reset();
  Settle();
}

}  // namespace
