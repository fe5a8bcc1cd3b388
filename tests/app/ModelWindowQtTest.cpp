// The model window on the Qt window system, offscreen: a drawn model, its
// voltage view and its text window, and the pH-gradient dialog and page 13
// over the sample recording. Screenshots are kept with the others.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QWindow>
#include <memory>

#include "AppQtFixture.h"
#include "shell/models/ModelFrame.h"
#include "models/ph/PhGradients.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "support/IdlePaints.h"

namespace {

using vudtest::Settle;


ModelState State(const std::string& label, const std::string& current, double x, double y) {
  ModelState s;
  s.label = label;
  s.current.SetTextUnparsed(current);
  s.x = x;
  s.y = y;
  return s;
}

// Closed, open and inactivated states in a triangle, a fast flicker state
// beside the open one, a variable, a function and a gating-current function.
void BuildModel(Model& m) {
  m.AddState(State("C", "0", 0.2, 0.3));
  m.AddState(State("O", "-2", 0.55, 0.3));
  m.AddState(State("I", "0", 0.4, 0.7));
  m.AddState(State("F", "0", 0.85, 0.3));
  m.A[1] = 200.0;
  m.A[2] = 0.025;
  m.AddVariable("A[1]*exp(x/A[2]/1000)");
  m.AddFunction("exp(-x/40)");
  m.SetRate(0, 1, "w[0]", 0, 1);
  m.SetRate(1, 0, "50*FUNC[0](x)", 0, 1);
  m.SetRate(1, 2, "20", 0, 1);
  m.SetRate(2, 1, "2", 0, 0);
  m.SetRate(2, 0, "5", 0, 1);
  m.SetRate(0, 2, "1", 0, 1);
  m.SetRate(1, 3, "5000", 1, 1);
  m.SetRate(3, 1, "2000", 1, 1);
}

class ModelWindowQtTest : public vudtest::AppQtTest {
 protected:
  platform::QtSdiFrame& Window() { return dynamic_cast<platform::QtSdiFrame&>(*app->GetModelWindow()); }
};

TEST_F(ModelWindowQtTest, ADrawnModelItsVoltageViewAndItsText) {
  ASSERT_TRUE(app->InitInstance({}));
  BuildModel(app->model);
  ASSERT_TRUE(app->model.IsReady());
  app->OnShowHideModelWindow();
  QMainWindow* window = Window().MainWidget();
  window->resize(900, 650);
  Settle();
  ASSERT_TRUE(window->isVisible());
  QWidget* view = window->centralWidget();
  ASSERT_NE(view, nullptr);
  EXPECT_GT(view->width(), 800);
  const QImage shot = window->grab().toImage();
  ASSERT_TRUE(shot.save(vudtest::ScreenshotFolder() + QStringLiteral("/model-window.png"), "PNG"));
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "the model window at rest: " << who;
  // The ready indicator is green; a state box has a black outline.
  const QImage drawn = view->grab().toImage();
  EXPECT_EQ(drawn.pixelColor(5, 5), QColor(0, 255, 0));
  EditStates& editor = app->GetModelFrame()->GetView();
  ModelState closed;
  app->model.GetState(0, closed);
  const platform::Point c = editor.ToPixel(closed.x, closed.y);
  EXPECT_EQ(drawn.pixelColor(c.x - 25, c.y), QColor(0, 0, 0));
  EXPECT_EQ(drawn.pixelColor(c.x, c.y + 10), QColor(255, 255, 255)) << "inside the box";

  // The slider at its right end: -100 mV, widths by rate.
  auto* slider = view->findChild<QSlider*>();
  ASSERT_NE(slider, nullptr);
  slider->triggerAction(QAbstractSlider::SliderToMaximum);
  Settle();
  EXPECT_DOUBLE_EQ(editor.voltage, -100.0);
  ASSERT_TRUE(window->grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/model-window-voltage.png"), "PNG"));

  // The model as text over the whole editor.
  editor.ShowTextWindow();
  Settle();
  auto* text = view->findChild<QTextEdit*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(text->geometry(), view->rect());
  EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("FROM 1 TO 3 (FAST EQUILIBRIUM)")));
  ASSERT_TRUE(window->grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/model-text-window.png"), "PNG"));
  editor.CloseTextWindow();
  EXPECT_TRUE(messages.empty());

  // The close box hides the window and leaves the main window shown.
  window->close();
  Settle();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(app->modelWindowShown, 0);
  EXPECT_TRUE(dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd()).MainWidget()->isVisible());
}

// A model typed into the text window and applied through the window's own
// right-click menu, as a user does it.
TEST_F(ModelWindowQtTest, ATypedModelIsParsedFromTheRightClickMenu) {
  ASSERT_TRUE(app->InitInstance({}));
  app->OnShowHideModelWindow();
  QMainWindow* window = Window().MainWidget();
  window->resize(900, 650);
  Settle();
  EXPECT_FALSE(app->model.IsReady());
  app->GetModelFrame()->GetView().ShowTextWindow();
  Settle();
  auto* text = window->centralWidget()->findChild<QTextEdit*>();
  ASSERT_NE(text, nullptr);
  text->selectAll();
  const QString typed = QStringLiteral(
      "STATES:\n#0;closed; i=0; sigma =0; initprob =1; x = 0.2; y = 0.5\n"
      "#1;open; i=-1; sigma =0; initprob =0; x = 0.8; y = 0.5\n"
      "RATES:\nFROM 0 TO 1:10\nFROM 1 TO 0:20\n");
  for (const QChar c : typed) {
    const int key = c == QLatin1Char('\n') ? int(Qt::Key_Return) : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, key ? QString() : QString(c));
    QCoreApplication::sendEvent(text, &press);
  }
  ASSERT_TRUE(text->toPlainText().startsWith(QStringLiteral("STATES:\n#0;closed")));

  QStringList offered;
  auto* poll = new QTimer(&vudtest::TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, &offered] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    poll->stop();
    poll->deleteLater();
    for (QAction* action : menu->actions()) {
      offered << action->text();
      if (action->data().toInt() == 32892) menu->setActiveAction(action);  // "Parse"
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &enter);
  });
  poll->start();
  const QPoint at(200, 100);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, text->viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(text->viewport(), &click);
  Settle();
  EXPECT_TRUE(offered.contains(QStringLiteral("Parse"))) << offered.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(messages, std::vector<std::string>{"Successfully parsed and copied into model"});
  EXPECT_EQ(app->model.NStates(), 2);
  EXPECT_TRUE(app->model.IsReady());
}

// Chooses the command `id` in the next popup menu that offers it, noting
// what that menu offered; a menu without it is closed and its texts go to
// `others` (id 0 closes the next menu). The poll ends with `owner`.
void ChooseInNextPopup(QObject& owner, int id, QStringList& offered, QStringList& others) {
  auto* poll = new QTimer(&owner);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, id, &offered, &others] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    QStringList texts;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      texts << action->text();
      if (id != 0 && action->data().toInt() == id) chosen = action;
    }
    if (id != 0 && !chosen) {
      others << texts;
      menu->close();
      return;
    }
    poll->stop();
    poll->deleteLater();
    offered = texts;
    if (chosen) menu->setActiveAction(chosen);
    QKeyEvent key(QEvent::KeyPress, chosen ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &key);
  });
  poll->start();
}

// The text window as a user meets it, with clicks and keys that come
// through the window system: opened from the diagram's menu, its own menu
// on the first right click, Parse, and typing that goes on in the text.
TEST_F(ModelWindowQtTest, TheTextWindowKeepsItsMenuAndItsKeysAfterParse) {
  ASSERT_TRUE(app->InitInstance({}));
  BuildModel(app->model);
  app->OnShowHideModelWindow();
  QMainWindow* window = Window().MainWidget();
  window->resize(900, 650);
  window->activateWindow();
  Settle();
  QWidget* view = window->centralWidget();
  QWindow* handle = window->windowHandle();
  ASSERT_NE(handle, nullptr);

  QObject polls;
  QStringList offered, others;
  ChooseInNextPopup(polls, 34213, offered, others);  // "Edit model in text window"
  QTest::mouseClick(handle, Qt::RightButton, {}, view->mapTo(window, QPoint(view->width() / 10, view->height() / 2)));
  Settle();
  EXPECT_TRUE(offered.contains(QStringLiteral("Edit model in text window"))) << offered.join(", ").toStdString();
  auto* text = view->findChild<QTextEdit*>();
  ASSERT_NE(text, nullptr);
  ASSERT_TRUE(text->isVisible());
  const QPoint inText = text->viewport()->mapTo(window, QPoint(200, 100));

  // The first right click in the text opens the text window's menu.
  ChooseInNextPopup(polls, 32892, offered, others);  // "Parse"
  QTest::mouseClick(handle, Qt::RightButton, {}, inText);
  Settle();
  EXPECT_TRUE(offered.contains(QStringLiteral("Parse"))) << offered.join(", ").toStdString();
  EXPECT_TRUE(others.isEmpty()) << "another menu came first: " << others.join(", ").toStdString();
  EXPECT_EQ(messages, std::vector<std::string>{"Successfully parsed and copied into model"});
  EXPECT_TRUE(app->model.IsReady());

  // Keys typed after Parse go into the text: the text keeps the focus of its window. The
  // offscreen platform's activation events race the menu's close, and on a loaded machine the
  // window can end up inactive, which a window manager would not leave it; activate it again
  // as the user's next click would.
  EXPECT_EQ(window->focusWidget(), text);
  if (!window->isActiveWindow()) window->activateWindow();
  QTest::qWaitFor([&] { return QApplication::focusWidget() == text; }, 2000);
  EXPECT_EQ(QApplication::focusWidget(), text);
  QTextCursor end = text->textCursor();
  end.movePosition(QTextCursor::End);
  text->setTextCursor(end);
  const QString before = text->toPlainText();
  for (const char c : {'x', 'y', 'z'}) QTest::keyClick(handle, c);
  Settle();
  EXPECT_EQ(text->toPlainText(), before + QStringLiteral("xyz"));

  // Nothing is lost by closing a parsed text; typing since makes it "Close AND DISCARD" again.
  ChooseInNextPopup(polls, 0, offered, others);
  QTest::mouseClick(handle, Qt::RightButton, {}, inText);
  Settle();
  EXPECT_TRUE(offered.contains(QStringLiteral("Close AND DISCARD"))) << offered.join(", ").toStdString();
  QTest::keyClick(handle, Qt::Key_Backspace);
  QTest::keyClick(handle, Qt::Key_Backspace);
  QTest::keyClick(handle, Qt::Key_Backspace);
  ChooseInNextPopup(polls, 32892, offered, others);
  QTest::mouseClick(handle, Qt::RightButton, {}, inText);
  Settle();
  ChooseInNextPopup(polls, 32893, offered, others);
  QTest::mouseClick(handle, Qt::RightButton, {}, inText);
  Settle();
  EXPECT_TRUE(offered.contains(QStringLiteral("Close"))) << offered.join(", ").toStdString();
  EXPECT_FALSE(offered.contains(QStringLiteral("Close AND DISCARD")));
  EXPECT_FALSE(text->isVisible());
}

class PhGradientsQtTest : public vudtest::SampleQtTest {};

TEST_F(PhGradientsQtTest, ThePhDialogFitsOnAScreenAndPage13Draws) {
  QSize size;
  vudtest::OnNextModalDialog([&](QDialog& dialog) {
    size = dialog.size();
    dialog.grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/ph-gradients-dialog.png"), "PNG");
    dialog.reject();
  });
  ASSERT_TRUE(app->GetMainWnd()->TriggerCommand(34117));
  Settle();
  EXPECT_GT(size.height(), 100);
  EXPECT_LT(size.height(), 1000) << "fits on a screen";

  // Page 13 with two simulated profiles.
  PhGradientModel& m = Doc().recording.header.phModel;
  m.present = 1;
  m.r0 = 2e-4;
  m.rmax = 6e-4;
  m.dr = 5e-6;
  m.dt = 0.002;
  m.current = 1e-7;
  m.pulseCount = 10;
  m.tailDuration = 3.0;
  m.pointsPerProfile = 50;
  m.profileCount = 2;
  m.profiles = {PhProfile{5.0, {}, {}}, PhProfile{40.0, {}, {}}};
  m.ResizeProfiles(50);
  SimulatePhGradients(m);
  for (PhProfile& p : m.profiles) {
    p.measured = p.simulated;
    for (std::size_t j = 0; j < p.measured.size(); j += 3) p.measured[j] += 0.002;
  }
  m.fitted = 1;
  splitt->GetMainView()->OnViewPhGradients();
  dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd()).MainWidget()->resize(1200, 900);
  // A taller analysis pane than the recording window gives it at first.
  platform::Splitter* inner = splitt->GetChildWindow()->GetSplitter()->GetNested(0, 1);
  ASSERT_NE(inner, nullptr);
  inner->SetRowInfo(0, 450, 10);
  inner->RecalcLayout();
  Settle();
  auto& child = dynamic_cast<platform::QtMdiChild&>(*dynamic_cast<platform::QtMdiFrame&>(*app->GetMainWnd()).ActiveChild());
  QWidget* pane = child.PaneWidget(*splitt->GetMainView());
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->grab().save(vudtest::ScreenshotFolder() + QStringLiteral("/ph-gradients-page.png"), "PNG"));
  std::string who;
  EXPECT_EQ(vudtest::IdlePaints(who), 0) << "page 13 at rest: " << who;
  EXPECT_TRUE(messages.empty());
}

}  // namespace
