// Fit Filtered (User defined) on the Qt window system, offscreen: key I in
// the tree pane opens "Fit Filtered with user defined function" over an
// entry of the sample recording; the function is picked from the history in
// the combo box, OK fits it, and the entry gets its curve and parameters.
// A screenshot of the dialog is kept with the others.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>

#include "AppQtFixture.h"
#include "shell/fitting/DiagFitFiltered.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

using vudtest::SampleQtTest;

namespace {

using vudtest::ControlName;

}  // namespace

TEST_F(SampleQtTest, KeyIFitsTheFunctionPickedFromTheHistory) {
  CMainFrame& mainFrame = *app->GetMainFrame();
  VudSettings& live = mainFrame.live;
  const std::string picked = "A[0]+A[1]*EXP(-X/A[2])";
  live.UserFunction = picked;
  mainFrame.RememberUserFunction();
  live.UserFunction = "A[0]";
  mainFrame.RememberUserFunction();
  live.FilteredFitFunction = 0;
  live.FilteredFitFilterType = 0;
  live.RCFilterFrequency = 2000;
  live.FitTimeZero = 0;
  live.MaxIter = 100;
  live.A[0] = 1e-12;
  live.A[1] = 1e-10;
  live.A[2] = 1e-3;
  live.AFit.fill(0);
  live.AFit[0] = live.AFit[1] = live.AFit[2] = 1;
  live.Cursor = {0.05, 0.1, 0.2, 0.6, 0.2};

  CVudDoc& doc = Doc();
  ASSERT_TRUE(SelectEntry(8));

  QStringList listed;
  QString shown;
  vudtest::OnNextModalDialog([&](QDialog& dialog) {
    auto* combo = dialog.findChild<QComboBox*>(ControlName(DiagFitFiltered::kFunction));
    auto* ok = dialog.findChild<QPushButton*>(ControlName(platform::IDOK));
    if (!combo || !ok) {
      dialog.reject();
      return;
    }
    shown = combo->currentText();
    for (int i = 0; i < combo->count(); ++i) listed << combo->itemText(i);
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    dialog.grab().save(folder + QStringLiteral("/fit-filtered-user-defined.png"), "PNG");
    combo->setCurrentIndex(0);
    ok->click();
  });
  auto& child = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
  QKeyEvent event(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier);
  QCoreApplication::sendEvent(child.PaneWidget(*child.ActivePane()), &event);
  vudtest::Settle();

  EXPECT_EQ(shown, QStringLiteral("A[0]"));
  EXPECT_EQ(listed, (QStringList{QString::fromStdString(picked), QStringLiteral("A[0]")}));
  EXPECT_EQ(live.UserFunction, picked);
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(doc.recording.GetFitCurve(8).present, kFitCurveParameters);
  EXPECT_EQ(doc.recording.GetResults(8).parameterCount, 3);
  EXPECT_EQ(doc.recording.GetResults(8)[46], live.A[2]);
  EXPECT_TRUE(doc.IsModified());
}
