// The application on the Qt window system, offscreen: the sample recording
// in one maximised child window with its three panes, a screenshot of it,
// File New from the menu and the toolbar, and Exit.
#include "platform/Profile.h"
#include "shell/frame/App.h"
#include "shell/formats/DiagExport.h"
#include "shell/frame/DiagSet.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>
#include <algorithm>
#include <memory>

#include "AppQtFixture.h"
#include "AppTestSupport.h"
#include "platform/qt/QtBackend.h"
#include "platform/qt/QtFrames.h"

namespace {

using vudtest::AppQtTest;
using vudtest::FindAction;
using vudtest::SampleQtTest;
using vudtest::Settle;

TEST_F(SampleQtTest, TheSampleOpensInOneMaximisedChildWithThreePanes) {
  ASSERT_EQ(SubWindows().size(), 1);
  QMdiSubWindow* sub = SubWindows().front();
  EXPECT_TRUE(sub->isMaximized());
  EXPECT_EQ(sub->windowTitle(), QStringLiteral("sample.dat"));
  EXPECT_TRUE(Frame().MainWidget()->isVisible());
  EXPECT_TRUE(messages.empty());

  // The recording window's menu bar.
  QStringList titles;
  for (QAction* action : Frame().MainWidget()->menuBar()->actions()) titles << action->text();
  ASSERT_GE(titles.size(), 10);
  EXPECT_EQ(titles.front(), QStringLiteral("&File"));
  EXPECT_TRUE(titles.contains(QStringLiteral("&View")));
  EXPECT_EQ(titles.back(), QStringLiteral("&Help"));

  // The three panes side by side: tree left, analysis top right, traces
  // below it.
  auto& child = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
  QWidget* tree = child.PaneWidget(*splitt->GetTreeView());
  QWidget* view = child.PaneWidget(*splitt->GetMainView());
  QWidget* traces = child.PaneWidget(*splitt->GetLowerView());
  ASSERT_TRUE(tree && view && traces);
  QWidget* main = Frame().MainWidget();
  const QRect treeRect(tree->mapTo(main, QPoint(0, 0)), tree->size());
  const QRect viewRect(view->mapTo(main, QPoint(0, 0)), view->size());
  const QRect tracesRect(traces->mapTo(main, QPoint(0, 0)), traces->size());
  for (const QRect& r : {treeRect, viewRect, tracesRect}) {
    EXPECT_GT(r.width(), 20);
    EXPECT_GT(r.height(), 20);
    EXPECT_TRUE(main->rect().contains(r));
    EXPECT_GE(r.top(), Frame().MainWidget()->menuBar()->geometry().bottom()) << "below the menu bar";
  }
  EXPECT_LE(treeRect.right(), viewRect.left());
  EXPECT_LE(viewRect.bottom(), tracesRect.top());
  EXPECT_EQ(viewRect.left(), tracesRect.left());

  const QPixmap shot = main->grab();
  ASSERT_FALSE(shot.isNull());
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + QStringLiteral("/vud-sample.png");
  ASSERT_TRUE(shot.save(path, "PNG"));
  const QImage image(path);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), main->size() * shot.devicePixelRatio());

  // Without a click: the first entry is selected and its trace drawn, and
  // the analysis pane has a third of the height for its page.
  CVudDoc& doc = *splitt->GetDoc();
  EXPECT_EQ(doc.entrySelected, 1);
  EXPECT_EQ(doc.selectedIndex, 0);
  EXPECT_NEAR(viewRect.height(), (viewRect.height() + tracesRect.height()) / 3.0, 12.0);
  const QImage drawn = traces->grab().toImage();
  drawn.save(folder + QStringLiteral("/vud-sample-traces.png"), "PNG");
  // Dark grey or black pixels away from the quick-slot buttons (top) and
  // the scale bars (left and bottom edge) belong to the trace; cursors and
  // the zero line are coloured or light grey.
  std::vector<bool> columns(static_cast<std::size_t>(drawn.width()), false);
  for (int y = 30; y < drawn.height() - 45; ++y)
    for (int x = 60; x < drawn.width(); ++x) {
      const QColor c = drawn.pixelColor(x, y);
      const int spread = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
      if (spread < 30 && c.lightness() < 100) columns[static_cast<std::size_t>(x)] = true;
    }
  // The sample's first entry is flat noise about zero, where the horizontal
  // cursors lie over it; it shows above and below them, from edge to edge.
  const auto first = std::find(columns.begin(), columns.end(), true) - columns.begin();
  const auto last = columns.rend() - std::find(columns.rbegin(), columns.rend(), true) - 1;
  EXPECT_GT(std::count(columns.begin(), columns.end(), true), drawn.width() / 10);
  EXPECT_LT(first, 70) << "the trace starts at the left edge";
  EXPECT_GT(last, drawn.width() - 10) << "and ends at the right edge";
}

TEST_F(AppQtTest, WithoutArgumentsNoChild) {
  ASSERT_TRUE(app->InitInstance({}));
  Settle();
  EXPECT_TRUE(SubWindows().isEmpty());
  EXPECT_TRUE(app->GetChildFrames().empty());
  EXPECT_EQ(Frame().MainWidget()->menuBar()->actions().size(), 2) << "File and Help";
}

TEST_F(AppQtTest, ARecordingThatCannotBeReadLeavesAnEmptyMainFrame) {
  ASSERT_TRUE(app->InitInstance({"/nonexistent/recording.dat"}));
  Settle();
  EXPECT_TRUE(SubWindows().isEmpty());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Could not open the file /nonexistent/recording.dat: No such file or directory.");
  EXPECT_TRUE(Frame().MainWidget()->isVisible());
}

TEST_F(AppQtTest, FileNewFromTheMenuAndTheToolbar) {
  ASSERT_TRUE(app->InitInstance({}));
  Settle();
  QAction* menuNew = FindAction(Frame().MainWidget()->menuBar()->actions(), app_command::kFileNew);
  ASSERT_NE(menuNew, nullptr);
  menuNew->trigger();
  Settle();
  ASSERT_EQ(SubWindows().size(), 1);
  EXPECT_TRUE(SubWindows().front()->isMaximized());
  EXPECT_EQ(SubWindows().front()->windowTitle(), QStringLiteral("Vud2"));

  // The toolbar follows: the display buttons work once a window is open.
  QAction* gainUp = FindAction(Frame().ToolBar()->actions(), 32796);
  ASSERT_NE(gainUp, nullptr);
  EXPECT_TRUE(gainUp->isEnabled());
  QAction* toolbarNew = FindAction(Frame().ToolBar()->actions(), app_command::kFileNew);
  ASSERT_NE(toolbarNew, nullptr);
  toolbarNew->trigger();
  Settle();
  ASSERT_EQ(SubWindows().size(), 2);
  ASSERT_NE(Frame().Area()->activeSubWindow(), nullptr);
  EXPECT_TRUE(Frame().Area()->activeSubWindow()->isMaximized());

  QAction* exit = FindAction(Frame().MainWidget()->menuBar()->actions(), app_command::kExit);
  ASSERT_NE(exit, nullptr);
  EXPECT_FALSE(quit);
  exit->trigger();
  Settle();
  EXPECT_TRUE(quit);
  EXPECT_TRUE(SubWindows().isEmpty());
}

TEST_F(SampleQtTest, KeysReachTheChildFrame) {
  auto& child = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
  ASSERT_EQ(child.ActivePane(), splitt->GetTreeView());
  // A key pressed in a pane goes to the accelerators first.
  auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = child.PaneWidget(*child.ActivePane());
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &event);
    Settle();
  };
  press(Qt::Key_Tab, Qt::NoModifier);
  EXPECT_EQ(child.ActivePane(), splitt->GetMainView());
  press(Qt::Key_Tab, Qt::NoModifier);
  EXPECT_EQ(child.ActivePane(), splitt->GetLowerView());
  press(Qt::Key_Tab, Qt::NoModifier);
  EXPECT_EQ(child.ActivePane(), splitt->GetTreeView());

  VudSettings& live = app->GetMainFrame()->live;
  const int shown = live.ShowCursors;
  press(Qt::Key_H, Qt::ControlModifier);
  EXPECT_NE(live.ShowCursors, shown);
  const double gain = live.DisplayGain;
  press(Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(live.DisplayGain, 2 * gain);
}

TEST_F(AppQtTest, GeneralSettingsFitOnAScreen) {
  ASSERT_TRUE(app->InitInstance({}));
  Settle();
  app->GetMainFrame()->live.FilterKind = 2;
  QSize size;
  QSize available;
  QSize controls;
  bool besselShown = false;
  auto* poll = new QTimer(&vudtest::TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    size = dialog->size();
    available = dialog->screen()->availableGeometry().size();
    if (auto* content = dialog->findChild<QWidget*>(QStringLiteral("dialogContent"))) controls = content->sizeHint();
    if (auto* bessel = dialog->findChild<QRadioButton*>(QStringLiteral("control_%1").arg(DiagSet::kBesselId)))
      besselShown = bessel->isChecked() && !bessel->isEnabled();
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    dialog->grab().save(folder + QStringLiteral("/general-settings.png"), "PNG");
    dialog->reject();
  });
  poll->start();
  ASSERT_TRUE(Frame().TriggerCommand(app_command::kGeneralSettings));
  EXPECT_TRUE(besselShown) << "FilterKind 2 shows the disabled Bessel button checked";
  EXPECT_GT(controls.width(), controls.height()) << "the groups stand side by side";
  EXPECT_LT(controls.height(), 1000);
  EXPECT_LE(size.width(), available.width()) << "a narrow screen scrolls them";
  EXPECT_LE(size.height(), available.height());
  EXPECT_EQ(app->GetMainFrame()->live.FilterKind, 2) << "cancelled";
}

// File/Export on the Qt window system: the range dialog, the export dialog
// with "binary double in Amp" clicked, the file dialog; the file holds the
// doubles of the selected series.
TEST_F(SampleQtTest, ExportThroughTheQtDialogs) {
  platform::TreeControl* tree = splitt->GetTreeView()->GetTreeCtrl();
  ASSERT_NE(tree, nullptr);
  tree->SelectItem(tree->GetChildItem(tree->GetRootItem()));  // series 1
  Settle();
  const QString target = QDir::tempPath() + QStringLiteral("/vud-qt-export-%1.bin").arg(QCoreApplication::applicationPid());
  QFile::remove(target);
  QStringList seen;
  auto* poll = new QTimer(&vudtest::TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    if (seen.size() >= 3) return;
    seen << dialog->windowTitle();
    if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
      poll->stop();
      poll->deleteLater();
      files->selectFile(target);
      dialog->accept();  // QFileDialog::accept, through the public QDialog one
      return;
    }
    if (auto* binary = dialog->findChild<QRadioButton*>(QStringLiteral("control_%1").arg(DiagExport::kFormatIds[9]))) {
      binary->click();
      const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
      QDir().mkpath(folder);
      dialog->grab().save(folder + QStringLiteral("/export-dialog.png"), "PNG");
    }
    if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("control_%1").arg(platform::IDOK))) ok->click();
  });
  poll->start();
  ASSERT_TRUE(Frame().TriggerCommand(34005));
  Settle();
  ASSERT_EQ(seen.size(), 3) << seen.join(QStringLiteral(", ")).toStdString();
  EXPECT_EQ(seen[0], QStringLiteral("Export traces"));
  EXPECT_EQ(seen[1], QStringLiteral("Export Dialog"));
  EXPECT_EQ(app->GetMainFrame()->live.ExportType, 9);
  const Recording& r = splitt->GetDoc()->recording;
  const Series& series = r.GetSeries(0);
  qint64 values = 0;
  for (int e = series.firstEntry; e < series.firstEntry + series.entryCount; ++e) values += r.GetEntry(e).GetNumPoints(0);
  EXPECT_EQ(QFileInfo(target).size(), 8 * values);
  EXPECT_TRUE(messages.empty());
  QFile::remove(target);
}

}  // namespace

// "Export to clipboard" of the analysis pane on the Qt window system: the
// export dialog in its ASCII-only mode (the binary formats disabled),
// "ASCII in pA and ms" clicked; the clipboard then holds the columns of the
// selected series, the text the numbers page shows.
TEST_F(SampleQtTest, ClipboardExportThroughTheQtDialog) {
  Tree* treePane = splitt->GetTreeView();
  platform::TreeControl* tree = treePane->GetTreeCtrl();
  ASSERT_NE(tree, nullptr);
  tree->SelectItem(tree->GetChildItem(tree->GetRootItem()));  // series 1
  ASSERT_TRUE(treePane->OnSelectionChanged(false, true));
  Settle();
  bool binaryDisabled = false;
  bool shown = false;
  auto* poll = new QTimer(&vudtest::TestCallbacks());
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    shown = dialog->windowTitle() == QStringLiteral("Export Dialog");
    const auto radio = [dialog](int type) {
      return dialog->findChild<QRadioButton*>(QStringLiteral("control_%1").arg(DiagExport::kFormatIds[type]));
    };
    if (auto* binary = radio(8)) binaryDisabled = !binary->isEnabled();
    if (auto* pico = radio(5)) pico->click();
    if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("control_%1").arg(platform::IDOK))) ok->click();
  });
  poll->start();
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  ASSERT_TRUE(splitt->OnCommand(33073));
  Settle();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(binaryDisabled);
  EXPECT_EQ(app->GetMainFrame()->live.ExportType, 5);
  const std::string copied = QGuiApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied, splitt->GetMainView()->textBuffer);
  const Series& series = splitt->GetDoc()->recording.GetSeries(0);
  const std::string firstRow = copied.substr(0, copied.find("\r\n"));
  EXPECT_EQ(std::count(firstRow.begin(), firstRow.end(), '\t'), series.entryCount) << "time and one column per entry";
  EXPECT_TRUE(messages.empty());
}

// The tree pane's component box in the real window, typed a key at a time
// as a user types: a refused count leaves the one the typing began with,
// though the box took the digits on the way ("2" of "25") as they came.
TEST_F(SampleQtTest, TheComponentBoxKeepsItsCountWhenWhatIsTypedIsRefused) {
  VudSettings& live = app->GetMainFrame()->live;
  auto* box = Frame().MainWidget()->findChild<QLineEdit*>(QStringLiteral("control%1").arg(tree_command::kComponentField));
  ASSERT_NE(box, nullptr);
  for (const char* typed : {"25", "13", "7e1"}) {
    SCOPED_TRACE(typed);
    live.NumberOfComponents = 3;
    splitt->GetTreeView()->RefreshComponentControls();
    messages.clear();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QString::fromLatin1(typed));
    QTest::keyClick(box, Qt::Key_Return);
    Settle();
    EXPECT_EQ(live.NumberOfComponents, 3);
    EXPECT_EQ(box->text(), QStringLiteral("3"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Number of components: Please enter an integer", 0), 0u) << messages[0];
  }
  box->selectAll();
  QTest::keyClicks(box, QStringLiteral("12"));
  QTest::keyClick(box, Qt::Key_Return);
  Settle();
  EXPECT_EQ(live.NumberOfComponents, 12);
}
