// "Params Array" on the Qt window system, offscreen: key E in the tree pane
// opens it over the sample recording; typing a value, ticking its box and
// OK change the live settings. A screenshot is kept with the others.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "AppQtFixture.h"
#include "shell/fitting/ParamsDiag.h"
#include "platform/Profile.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"
#include "shell/frame/App.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"

namespace {

using vudtest::Settle;

class FitDialogsQt : public vudtest::SampleQtTest {};

using vudtest::ControlName;

TEST_F(FitDialogsQt, KeyEOpensParamsArray) {
  VudSettings& live = app->GetMainFrame()->live;
  // Both start values differ from what the dialog is given below (2.5 and ticked), so the checks
  // at the end can only pass if OK wrote them back.
  live.A[5] = 1.0;
  live.AFit[5] = 0;

  QSize size;
  QString shownA5;
  // Polls every 5 ms from before the key is sent, so that it can answer the dialog from inside the
  // dialog's own event loop. The callback holds references to this test's locals.
  auto* poll = new QTimer(&vudtest::TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    // Stopped first so that no later tick answers again, and freed with deleteLater because its
    // own timeout is still being handled.
    poll->stop();
    poll->deleteLater();
    size = dialog->size();
    auto* edit = dialog->findChild<QLineEdit*>(ControlName(ParamsDiag::kValueIds[5]));
    auto* fit = dialog->findChild<QCheckBox*>(ControlName(ParamsDiag::FitId(5)));
    auto* ok = dialog->findChild<QPushButton*>(ControlName(1));
    // A missing control closes the dialog instead of leaving it open; shownA5 then stays empty and
    // the comparison with "1" fails.
    if (!edit || !fit || !ok) {
      dialog->reject();
      return;
    }
    // Read before the new text goes in, so it holds what the dialog made of the live 1.0.
    shownA5 = edit->text();
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    dialog->grab().save(folder + QStringLiteral("/params-array.png"), "PNG");
    edit->setText(QStringLiteral("2.5"));
    fit->setChecked(true);
    ok->click();
  });
  poll->start();

  auto& child = dynamic_cast<platform::QtMdiChild&>(*dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd()).ActiveChild());
  QKeyEvent event(QEvent::KeyPress, Qt::Key_E, Qt::NoModifier);
  QCoreApplication::sendEvent(child.PaneWidget(*child.ActivePane()), &event);
  Settle();

  EXPECT_EQ(shownA5, QStringLiteral("1"));
  EXPECT_EQ(live.A[5], 2.5);
  EXPECT_EQ(live.AFit[5], 1);
  EXPECT_LT(size.height(), 1000) << "fits on a screen";
  EXPECT_TRUE(messages.empty());
  // Comes after the checks because live refers into the main frame reached through app.
  app.reset();
  Settle();
}

}  // namespace
