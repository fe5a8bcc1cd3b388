// The recording window on the Qt window system, offscreen, as a user meets
// it: the title however the recording was opened, the keypad and A keys as
// key events, a dialog taller than the screen, and the model window beside
// the main window.
#include "shell/document/DiagPgf.h"
#include "shell/view/VudView.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QMainWindow>
#include <QWindow>
#include <functional>
#include <map>

#include "AppQtFixture.h"
#include "platform/qt/DialogHost.h"
#include "resources/CommandTable.h"
#include "support/TempDir.h"

namespace {

using vudtest::FindAction;
using vudtest::kSample;
using vudtest::SampleQtTest;
using vudtest::Settle;

class ShellQtTest : public SampleQtTest {
 protected:
  QString Title() { return Frame().MainWidget()->windowTitle(); }
  platform::QtMdiChild& Child() { return dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild()); }
  // A key press sent to a widget, as the keyboard delivers it.
  void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, key < 0x7f ? QString(QChar(key)) : QString());
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &release);
    Settle();
  }
  // Runs `look` on the next modal dialog once it shows, then cancels it.
  void WhenDialogShows(std::function<void(QDialog&)> look) {
    auto* poll = new QTimer(&vudtest::TestCallbacks());
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, look] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      look(*dialog);
      dialog->reject();
    });
    poll->start();
  }
};

TEST_F(ShellQtTest, TheTitleNamesTheDocumentHoweverItWasOpened) {
  EXPECT_EQ(Title(), QStringLiteral("vud - [sample.dat]")) << "from the command line";

  // File Open goes through the same call.
  TempDir temp;
  const std::string other = temp.File("other.dat");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(kSample), QString::fromStdString(other)));
  ASSERT_NE(app->OpenDocumentFile(other), nullptr);
  Settle();
  EXPECT_EQ(Title(), QStringLiteral("vud - [other.dat]"));

  QAction* fileNew = FindAction(Frame().MainWidget()->menuBar()->actions(), app_command::kFileNew);
  ASSERT_NE(fileNew, nullptr);
  fileNew->trigger();
  Settle();
  const QString untitled = QString::fromStdString(Frame().ActiveChild()->Title());
  EXPECT_TRUE(untitled.startsWith(QStringLiteral("Vud"))) << untitled.toStdString();
  EXPECT_EQ(Title(), QStringLiteral("vud - [%1]").arg(untitled));

  // Windows that do not fill the frame show their names after a dash.
  Frame().ActiveChild()->Restore();
  Settle();
  EXPECT_EQ(Title(), QStringLiteral("vud - %1").arg(untitled));
  ASSERT_TRUE(Frame().ActiveChild()->Close());
  Settle();
  ASSERT_NE(Frame().ActiveChild(), nullptr);
  ASSERT_FALSE(Frame().ActiveChild()->IsMaximized());
  EXPECT_EQ(Title(), QStringLiteral("vud - other.dat"));
  Frame().ActiveChild()->Maximize();
  Settle();
  EXPECT_EQ(Title(), QStringLiteral("vud - [other.dat]"));
  while (Frame().ActiveChild()) ASSERT_TRUE(Frame().ActiveChild()->Close());
  Settle();
  EXPECT_EQ(Title(), QStringLiteral("vud"));
}

TEST_F(ShellQtTest, KeypadPlusAndMinusChangeTheGainWhereverTheFocusIs) {
  VudSettings& live = app->GetMainFrame()->live;
  auto* tree = Child().PaneWidget(*splitt->GetTreeView())->findChild<QTreeWidget*>();
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->topLevelItem(0), nullptr);
  tree->setCurrentItem(tree->topLevelItem(0));
  tree->expandAll();
  const struct {
    const char* name;
    QWidget* target;
  } targets[] = {
      {"the tree", tree},
      {"the analysis pane", Child().PaneWidget(*splitt->GetMainView())},
      {"the trace pane", Child().PaneWidget(*splitt->GetLowerView())},
  };
  for (const auto& t : targets) {
    SCOPED_TRACE(t.name);
    t.target->setFocus(Qt::OtherFocusReason);
    const double gain = live.DisplayGain;
    Press(t.target, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(live.DisplayGain, 2 * gain) << "Num + is command 32796";
    Press(t.target, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(live.DisplayGain, gain) << "Num - is command 32797";
  }
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded()) << "the tree did not take the keys as its own";
  // Qt's shortcuts miss keypad keys on X11 (an offscreen test cannot show
  // it), so none may be what carries them.
  for (QShortcut* shortcut : Frame().Shortcuts())
    EXPECT_FALSE(shortcut->key()[0].keyboardModifiers().testFlag(Qt::KeypadModifier)) << shortcut->key().toString().toStdString();

  // The keys of the main keyboard are not the keypad's.
  const double gain = live.DisplayGain;
  Press(tree, Qt::Key_Plus, Qt::NoModifier);
  EXPECT_EQ(live.DisplayGain, gain);
}

// A key bound to two actions does nothing in Qt ("Ambiguous shortcut
// overload"): the table binds each key once, and so does the window with a
// recording open, whose sub-window brings Qt's own keys.
TEST_F(ShellQtTest, EveryKeyIsBoundToOneActionAndCtrlWWritesTheResults) {
  std::map<std::pair<int, int>, int> table;
  for (const platform::Accelerator& a : resources::AcceleratorRows()) {
    const auto [at, fresh] = table.emplace(std::pair{a.key, a.modifiers}, a.commandId);
    EXPECT_TRUE(fresh) << "key " << a.key << " modifiers " << a.modifiers << " issues " << at->second << " and "
                       << a.commandId;
  }

  QWidget* main = Frame().MainWidget();
  std::map<QString, QStringList> bound;  // key -> who binds it
  for (QShortcut* shortcut : main->findChildren<QShortcut*>())
    if (shortcut->isEnabled())
      for (const QKeySequence& keys : shortcut->keys()) bound[keys.toString()] << QStringLiteral("accelerator");
  for (QAction* action : main->findChildren<QAction*>())
    if (action->isEnabled())
      for (const QKeySequence& keys : action->shortcuts()) bound[keys.toString()] << action->text();
  EXPECT_GT(bound.size(), table.size() / 2) << "the accelerators were found";
  for (const auto& [keys, owners] : bound)
    EXPECT_EQ(owners.size(), 1) << keys.toStdString() << ": " << owners.join(QStringLiteral(", ")).toStdString();

  // Ctrl+W asks the range of "Write Analysis Results" for the first entry.
  QString caption;
  WhenDialogShows([&](QDialog& dialog) { caption = dialog.windowTitle(); });
  QWidget* traces = Child().PaneWidget(*app->GetActiveChildFrame()->GetLowerView());
  traces->setFocus(Qt::OtherFocusReason);
  Press(traces, Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(caption, QStringLiteral("Write analysis results"));
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(ShellQtTest, TheAKeyRunsAutoScale) {
  CVudDoc& doc = *splitt->GetDoc();
  doc.seriesSelected = 1;
  doc.entrySelected = 0;
  doc.selectedIndex = 0;
  VudSettings& live = app->GetMainFrame()->live;
  live.DisplayGain = 1.0;
  live.OffsetY = 0.0;
  QWidget* traces = Child().PaneWidget(*splitt->GetLowerView());
  traces->setFocus(Qt::OtherFocusReason);
  Press(traces, Qt::Key_A, Qt::NoModifier);
  EXPECT_NE(live.DisplayGain, 1.0) << "gain fitted to the series";
  const double gain = live.DisplayGain;
  const double offset = live.OffsetY;
  live.DisplayGain = 1.0;
  live.OffsetY = 0.0;
  ASSERT_TRUE(Frame().TriggerCommand(33235));  // "Auro scale" of the Settings menu
  EXPECT_EQ(live.DisplayGain, gain);
  EXPECT_EQ(live.OffsetY, offset);
}

TEST_F(ShellQtTest, ADialogTallerThanTheScreenScrollsWithOkAndCancelInSight) {
  CVudDoc& doc = Doc();
  doc.seriesSelected = 1;
  doc.selectedIndex = 0;
  QRect available;
  QRect dialogRect;
  QRect okRect;
  QRect cancelRect;
  bool scrolls = false;
  QSize content;
  WhenDialogShows([&](QDialog& dialog) {
    available = dialog.screen()->availableGeometry();
    dialogRect = dialog.frameGeometry();
    for (auto [id, rect] : {std::pair{platform::IDOK, &okRect}, std::pair{platform::IDCANCEL, &cancelRect}})
      if (auto* button = dialog.findChild<QPushButton*>(platform::ControlObjectName(id)); button && button->isVisible())
        *rect = QRect(button->mapTo(&dialog, QPoint(0, 0)), button->size());
    if (auto* scroll = dialog.findChild<QScrollArea*>(QStringLiteral("dialogScroll"))) {
      scrolls = scroll->verticalScrollBar()->maximum() > 0;
      content = scroll->widget()->sizeHint();
    }
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    dialog.grab().save(folder + QStringLiteral("/stim-wave-dialog.png"), "PNG");
  });
  ASSERT_TRUE(Frame().TriggerCommand(33001));  // "&Edit/Stim Wave"
  ASSERT_FALSE(dialogRect.isEmpty()) << "the dialog showed";
  EXPECT_GT(content.height(), available.height()) << "its rows need more than the screen";
  EXPECT_LE(dialogRect.height(), available.height());
  EXPECT_LE(dialogRect.width(), available.width());
  EXPECT_TRUE(available.contains(dialogRect)) << "on the screen";
  EXPECT_TRUE(scrolls);
  const QRect inside(QPoint(0, 0), dialogRect.size());
  EXPECT_TRUE(!okRect.isEmpty() && inside.contains(okRect)) << "OK in sight";
  EXPECT_TRUE(!cancelRect.isEmpty() && inside.contains(cancelRect)) << "Cancel in sight";
}

TEST_F(ShellQtTest, TheModelWindowOpensBesideTheMainWindow) {
  QWidget* main = Frame().MainWidget();
  ASSERT_TRUE(main->isVisible());
  for (int shown : {1, 0, 1}) {
    ASSERT_TRUE(Frame().TriggerCommand(app_command::kShowHideModelWindow));
    Settle();
    EXPECT_EQ(app->modelWindowShown, shown);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->isMinimized());
    EXPECT_EQ(app->GetModelWindow()->GetShowState() != platform::ShowState::Hidden, shown == 1);
  }
  // Closing the model window by its close box hides it; the main window stays.
  EXPECT_FALSE(app->GetModelWindow()->Close());
  Settle();
  EXPECT_EQ(app->modelWindowShown, 0);
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(main->isMinimized());
}

}  // namespace

namespace {

// Picks the action of the next popup menu for which `pick` is true, noting
// the menu's texts, and opens or triggers it with Return.
// The poll ends with `owner`.
void PickInNextPopup(QObject& owner, std::function<bool(QAction*)> pick, QStringList& offered) {
  auto* poll = new QTimer(&owner);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, pick, &offered] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    offered.clear();
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      offered << action->text();
      if (!chosen && pick(action)) chosen = action;
    }
    if (!chosen) {
      menu->close();
      return;
    }
    menu->setActiveAction(chosen);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &enter);
  });
  poll->start();
}

// Every menu can be reached: the window opens wide enough for its menu bar
// where the screen allows, and on a narrower window the "»" button at the
// end of the bar opens the menus that do not fit, with a click.
TEST_F(ShellQtTest, TheGatingCellMenuIsReachedByAClick) {
  QMainWindow* window = Frame().MainWidget();
  QMenuBar* bar = window->menuBar();
  const int available = window->screen()->availableGeometry().width();
  EXPECT_GE(window->frameGeometry().width(), std::min(bar->sizeHint().width(), available))
      << "the menu bar fits the window";

  window->showNormal();
  window->resize(640, 480);
  window->activateWindow();
  Settle();
  ASSERT_LT(bar->width(), bar->sizeHint().width()) << "the menus do not fit now";
  auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
  ASSERT_NE(more, nullptr);
  ASSERT_TRUE(more->isVisible());

  QObject polls;
  QStringList hidden, gating;
  std::vector<QString> captions;
  vudtest::AnswerDialogs({[](QDialog& dialog) { dialog.reject(); }}, captions);
  PickInNextPopup(
      polls,
      [&gating, &polls](QAction* action) {
        if (action->text().remove(QLatin1Char('&')) != QStringLiteral("Gating Cell")) return false;
        PickInNextPopup(polls, [](QAction* item) { return item->data().toInt() == 34187; }, gating);
        return true;
      },
      hidden);
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, more->mapTo(window, more->rect().center()));
  for (int i = 0; i < 300 && captions.empty(); ++i) QTest::qWait(10);
  EXPECT_TRUE(hidden.contains(QStringLiteral("&Gating Cell")) || hidden.contains(QStringLiteral("Gating Cell")))
      << hidden.join(QStringLiteral(", ")).toStdString();
  EXPECT_TRUE(gating.contains(QStringLiteral("Fit Gating Cell"))) << gating.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(captions, std::vector<QString>{QStringLiteral("Fit Gating Cell")}) << "the command ran";
  EXPECT_TRUE(messages.empty());
}

}  // namespace
