// The Qt backend's services on real widgets, offscreen: message boxes, popup
// menus, file dialogs, key polling, the STOP window, wait cursor, timers and
// the clipboard.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "QtTestApp.h"
#include "platform/FileDialog.h"
#include "platform/Menu.h"
#include "platform/System.h"
#include "platform/qt/QtBackend.h"

using namespace platform;

namespace {

// Owns a real main window and a backend that knows it. Members are built in the order written, so
// the application exists before the first widget, and the backend is destroyed before the window
// it points to.
class QtBackendTest : public ::testing::Test {
 protected:
  QtBackendTest() { backend_.SetMainWindow(&mainWindow_); }
  QApplication& app_ = vudtest::TestApp();  // first: widgets need it
  QWidget mainWindow_;
  QtBackend backend_;
};

// Delivers a key event straight to the widget and returns when it has been handled. No window
// needs the keyboard focus, and no event loop has to run.
void SendKey(QWidget& target, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent event(type, key, modifiers);
  QCoreApplication::sendEvent(&target, &event);
}

}  // namespace

TEST_F(QtBackendTest, MessageBoxesShowTheirTextsAndReturnTheButtonPressed) {
  struct Case {
    Buttons buttons;
    bool owned;
    QMessageBox::StandardButtons shown;
    QMessageBox::StandardButton press;  // NoButton: the close box
    int expected;
  };
  // Closing the box without pressing a button must still give an answer that its buttons allow:
  // IDNO for YesNo and IDCANCEL for YesNoCancel.
  const std::vector<Case> cases = {
      {Buttons::OK, true, QMessageBox::Ok, QMessageBox::Ok, IDOK},
      {Buttons::OKCancel, false, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel, IDCANCEL},
      {Buttons::YesNo, true, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, IDNO},
      {Buttons::YesNo, true, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, IDNO},
      {Buttons::YesNoCancel, false, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes, IDYES},
      {Buttons::YesNoCancel, true, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::NoButton,
       IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.buttons) * 10 + static_cast<int>(c.owned));
    QString title, text;
    QMessageBox::StandardButtons shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The starting values differ from what some cases expect: an unowned box must overwrite this
    // with null, and the icon must change from NoIcon to Critical. An action that never ran would
    // thus be noticed.
    QWidget* owner = &mainWindow_;
    // The action is registered before the box is opened, because MessageBox blocks until it is
    // answered. It runs while the box is up, copies what the box shows, and then ends it. The
    // checks wait until the call has returned, when the box may be gone.
    vudtest::WhenModal([&](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      ASSERT_NE(box, nullptr);
      title = box->windowTitle();
      text = box->text();
      shown = box->standardButtons();
      icon = box->icon();
      owner = box->parentWidget();
      if (c.press == QMessageBox::NoButton) box->close();
      else box->button(c.press)->click();
    });
    const int answer = backend_.MessageBox("Fit <failed>\nTry again?", "Alert", c.buttons, Icon::Error, c.owned);
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(title, "Alert");
    EXPECT_EQ(text, "Fit <failed>\nTry again?");
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(owner, c.owned ? &mainWindow_ : nullptr);
  }
}

// The STOP window stays on top of every window. A box shown while it is up
// (a command's notice before its STOP window has gone) stays on top too:
// under it, the box would wait unseen and take the user's next click on the
// menu. Before, it was a plain window that the STOP window could hide.
TEST_F(QtBackendTest, ABoxShownWhileTheStopWindowIsUpStaysOnTopOfIt) {
  for (const bool stopUp : {true, false}) {
    SCOPED_TRACE(stopUp ? "STOP window up" : "no STOP window");
    if (stopUp) backend_.ShowStopWindow("Export traces");
    // Starts as the opposite of the expected value, so the test fails if the action never looks at
    // the box. The second pass, without a STOP window, shows that the flag is set only when
    // needed.
    bool onTop = !stopUp;
    vudtest::WhenModal([&](QWidget* window) {
      onTop = window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
      qobject_cast<QMessageBox*>(window)->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(backend_.MessageBox("\"a.abf\": The samples do not fit 16 bits", "Alert", Buttons::OK, Icon::None, false),
              IDOK);
    EXPECT_EQ(onTop, stopUp);
    backend_.HideStopWindow();
  }
}

TEST_F(QtBackendTest, PopupMenuShowsItsItemsAndReturnsTheChosenId) {
  // Makes one menu entry. An id of 0 is used for the entry that merely opens a submenu, since 0 is
  // also what the popup returns when nothing is chosen.
  auto item = [](int id, const char* text, bool enabled = true, bool checked = false) {
    MenuItem made;
    made.id = id;
    made.text = text;
    made.enabled = enabled;
    made.checked = checked;
    return made;
  };
  MenuItem more = item(0, "&More");
  more.submenu = {item(20, "&Deep")};
  Menu menu;
  menu.items = {item(10, "&Copy\tCtrl+C"), MenuItem::Separator(), item(11, "&Paste", false), item(12, "&Grid", true, true),
                more};

  QStringList texts;
  std::vector<bool> enabled, checked;
  std::vector<int> submenuIds;
  vudtest::WhenPopup([&](QWidget* window) {
    auto* popup = qobject_cast<QMenu*>(window);
    ASSERT_NE(popup, nullptr);
    QAction* grid = nullptr;
    for (QAction* action : popup->actions()) {
      texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
      enabled.push_back(action->isEnabled());
      checked.push_back(action->isChecked());
      // Follows the submenu through its action and collects the ids stored in the data of the
      // inner entries. It is read without being opened, so the choice made below stays in the
      // outer menu.
      if (QMenu* submenu = action->menu())
        for (QAction* inner : submenu->actions()) submenuIds.push_back(inner->data().toInt());
      if (action->data().toInt() == 12) grid = action;
    }
    ASSERT_NE(grid, nullptr);
    // Highlights the entry and presses Return, as a keyboard user would. The popup closes and the
    // pending TrackPopupMenu call returns the id of that entry, 12.
    popup->setActiveAction(grid);
    SendKey(*popup, QEvent::KeyPress, Qt::Key_Return);
  });
  EXPECT_EQ(backend_.TrackPopupMenu(menu, 100, 100), 12);
  EXPECT_EQ(texts, QStringList({"&Copy\tCtrl+C", "-", "&Paste", "&Grid", "&More"}));
  // The separator counts as enabled and unchecked, so the third value belongs to Paste, the
  // disabled entry, and the fourth check mark to Grid.
  EXPECT_EQ(enabled, std::vector<bool>({true, true, false, true, true}));
  EXPECT_EQ(checked, std::vector<bool>({false, false, false, true, false}));
  EXPECT_EQ(submenuIds, std::vector<int>({20}));

  // Dismissed without a choice.
  vudtest::WhenPopup([](QWidget* window) { window->close(); });
  EXPECT_EQ(backend_.TrackPopupMenu(menu, 100, 100), 0);
}

TEST_F(QtBackendTest, SaveDialogOffersTheFiltersAndAddsTheDefaultExtension) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  FileDialogRequest request;
  request.open = false;
  request.folder = folder.path().toStdString();
  request.defaultExtension = "dat";
  // The filter string alternates captions and patterns, separated by bars and closed by two. The
  // dialog shows the patterns and not the list in the caption, so `(*.dat)` with `*.dat;*.abf`
  // becomes `(*.dat *.abf)`. The pattern `*.*` becomes `*`, which also matches names without a
  // dot.
  request.filter = "Data files (*.dat)|*.dat;*.abf|All files (*.*)|*.*||";

  QStringList filters;
  QString shownFolder;
  vudtest::WhenModal([&](QWidget* window) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    ASSERT_NE(dialog, nullptr);
    filters = dialog->nameFilters();
    shownFolder = dialog->directory().absolutePath();
    dialog->selectFile(QStringLiteral("trace"));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the cast
    // changes only the access and the file dialog's own version still runs. The name typed without
    // an extension comes back as trace.dat.
    static_cast<QDialog*>(dialog)->accept();
  });
  const auto chosen = backend_.FileDialog(request);
  EXPECT_EQ(filters, QStringList({"Data files (*.dat *.abf)", "All files (*)"}));
  EXPECT_EQ(shownFolder, QDir(folder.path()).absolutePath());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, QDir(folder.path()).absoluteFilePath("trace.dat").toStdString());

  vudtest::WhenModal([](QWidget* window) { window->close(); });
  EXPECT_FALSE(backend_.FileDialog(request).has_value());
}

// Qt's dialog lists a file it is asked to select under any filter. An open
// dialog proposing a file its first filter does not name starts in the
// first filter that names it, and each filter lists only the files it names.
TEST_F(QtBackendTest, OpenDialogFiltersListOnlyTheFilesTheyName) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The upper-case DBF must be listed under the pattern `*.dbf`, so matching has to ignore case.
  // The text file belongs to the last filter alone.
  for (const char* name : {"cell.abf", "cell.dat", "cell.DBF", "notes.txt"}) {
    QFile file(QDir(folder.path()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  FileDialogRequest request;
  request.folder = folder.path().toStdString();
  // The proposed file is not named by the first filter, which covers dat and dbf, so the dialog
  // has to start in the second.
  request.fileName = QDir(folder.path()).filePath("cell.abf").toStdString();
  request.filter = "Analysis files (*.dat;*.dbf)|*.dat;*.dbf|ABF files (*.abf)|*.abf|All files (*.*)|*.*||";

  // Each filter with the files it names, the one the dialog starts in first.
  const std::vector<std::pair<QString, QStringList>> expected = {
      {"ABF files (*.abf)", {"cell.abf"}},
      {"Analysis files (*.dat *.dbf)", {"cell.DBF", "cell.dat"}},
      {"All files (*)", {"cell.DBF", "cell.abf", "cell.dat", "notes.txt"}}};
  std::string start;
  std::vector<std::pair<std::string, std::string>> listed;  // filter, the names its view shows
  vudtest::WhenModal([&](QWidget* window) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    ASSERT_NE(dialog, nullptr);
    start = dialog->selectedNameFilter().toStdString();
    auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(view, nullptr);
    // Reads the names from the model behind the list, below the folder being shown. This is what
    // the filter lets through, not what is in the folder. Sorting makes the result independent of
    // the view's own order.
    auto shown = [view] {
      QStringList names;
      const QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
        names << model->index(row, 0, view->rootIndex()).data().toString();
      names.sort();
      return names;
    };
    for (const auto& [filter, names] : expected) {
      // The starting filter is not selected again, so its list is checked as the dialog first
      // presents it, with the proposed file already selected.
      if (filter.toStdString() != start) dialog->selectNameFilter(filter);
      // The folder is read and the view refiltered in the background.
      QTest::qWaitFor([&] { return shown() == names; });
      // Whatever is listed is recorded, even if the wait ran out, so the comparison at the end can
      // show the wrong names together with their filter.
      listed.emplace_back(filter.toStdString(), shown().join(' ').toStdString());
    }
    dialog->reject();
  });
  EXPECT_FALSE(backend_.FileDialog(request).has_value());
  EXPECT_EQ(start, "ABF files (*.abf)");
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(listed[i].second, expected[i].second.join(' ').toStdString()) << listed[i].first;
}

TEST(QtKeys, QtKeysMapToTheVirtualKeyCodesThatArePolled) {
  struct Case {
    int qtKey;
    bool keypad;
    int expected;
  };
  // The keypad flag separates keys that share a Qt code: Key_Plus is VK_ADD on the keypad and '+'
  // elsewhere. Keys without a counterpart give 0.
  const std::vector<Case> cases = {
      {Qt::Key_A, false, 'A'},         {Qt::Key_Y, false, 'Y'},        {Qt::Key_5, false, '5'},
      {Qt::Key_F1, false, VK_F1},      {Qt::Key_F10, false, VK_F10},   {Qt::Key_F11, false, VK_F11},
      {Qt::Key_F12, false, VK_F12},    {Qt::Key_Space, false, VK_SPACE}, {Qt::Key_Escape, false, VK_ESCAPE},
      {Qt::Key_Left, false, VK_LEFT},  {Qt::Key_PageDown, false, VK_NEXT}, {Qt::Key_Enter, true, VK_RETURN},
      {Qt::Key_Plus, true, VK_ADD},    {Qt::Key_Minus, true, VK_SUBTRACT}, {Qt::Key_Plus, false, '+'},
      {Qt::Key_Adiaeresis, false, 0},  {Qt::Key_VolumeUp, false, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VirtualKeyOf(c.qtKey, c.keypad), c.expected) << std::hex << c.qtKey;
}

TEST_F(QtBackendTest, KeyQueriesSeeKeysDownAndKeysPressedSinceTheLastQuery) {
  // The backend is never told about this widget, so it has to notice key events wherever in the
  // application they are delivered.
  QWidget target;
  // Pressed and released before the query: seen once.
  SendKey(target, QEvent::KeyPress, Qt::Key_F10);
  SendKey(target, QEvent::KeyRelease, Qt::Key_F10);
  // VK_F10 is 0x79, the character code of a small y, while the letter key is 0x59. The query for Y
  // must neither match the F10 press nor use it up, or the next line would fail.
  EXPECT_FALSE(backend_.QueryKey('Y'));  // F10 is not the letter y
  EXPECT_TRUE(backend_.QueryKey(VK_F10));
  EXPECT_FALSE(backend_.QueryKey(VK_F10));

  // Held down: seen at every query until released.
  SendKey(target, QEvent::KeyPress, Qt::Key_S);
  EXPECT_TRUE(backend_.QueryKey('S'));
  EXPECT_TRUE(backend_.QueryKey('S'));
  SendKey(target, QEvent::KeyRelease, Qt::Key_S);
  // The press was already reported while the key was down, so nothing is left over to report after
  // the release.
  EXPECT_FALSE(backend_.QueryKey('S'));
}

TEST_F(QtBackendTest, StopWindowSetsTheStopFlagAndIgnoresItsCloseBox) {
  // The flag is shared by the whole program, so it is cleared here and again at the end to keep
  // the tests independent of each other.
  StopFlag() = 0;
  backend_.ShowStopWindow("Fitting");
  QWidget* window = backend_.StopWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Fitting");
  auto* stop = window->findChild<QPushButton*>();
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->text(), "STOP");

  // Closing neither hides the window nor counts as a request to stop. Only the button sets the
  // flag, and HideStopWindow is what removes the window.
  window->close();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(StopFlag().load(), 0);
  stop->click();
  EXPECT_EQ(StopFlag().load(), 1);

  backend_.HideStopWindow();
  EXPECT_EQ(backend_.StopWindow(), nullptr);
  StopFlag() = 0;
}

TEST_F(QtBackendTest, WaitCursorNests) {
  auto shape = [] { return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor; };
  backend_.BeginWaitCursor();
  // Two begins need two ends: the cursor stays after the first end and the override is gone after
  // the second.
  backend_.BeginWaitCursor();
  EXPECT_EQ(shape(), Qt::WaitCursor);
  backend_.EndWaitCursor();
  EXPECT_EQ(shape(), Qt::WaitCursor);
  backend_.EndWaitCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  backend_.EndWaitCursor();  // one end too many changes nothing
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtBackendTest, TimerRepeatsUntilStoppedFromItsCallback) {
  QEventLoop loop;
  int ticks = 0;
  int id = 0;
  // The callback captures `id` by reference because the value is known only after StartTimer
  // returns. It is read on the third tick, when the event loop is running and the assignment is
  // long done.
  id = backend_.StartTimer(1, [&] {
    if (++ticks == 3) {
      backend_.StopTimer(id);
      // The timer runs at 1 ms, so 20 ms leave time for many further ticks. If stopping failed,
      // the count would pass 3 before the loop ends.
      QTimer::singleShot(20, &loop, &QEventLoop::quit);  // room for a tick that should not come
    }
  });
  loop.exec();
  EXPECT_EQ(ticks, 3);
}

TEST_F(QtBackendTest, ClipboardKeepsText) {
  // The tab and the CR LF line end must come back unchanged, with no conversion to a bare line
  // feed.
  backend_.SetClipboardText("0.5\t1.25\r\n");
  EXPECT_EQ(backend_.GetClipboardText(), std::optional<std::string>("0.5\t1.25\r\n"));
}
