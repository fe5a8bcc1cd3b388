#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

#include "platform/CommandState.h"
#include "platform/FileDialog.h"
#include "platform/Menu.h"
#include "platform/System.h"
#include "platform/Printer.h"
#include "platform/qt/DialogHost.h"
#include "platform/qt/QtPrinting.h"
#include "platform/qt/QtWindowFactory.h"

namespace platform {

// Sees every key event of the application and keeps the keys held down and
// those pressed since their last query. While a computation polls, it also
// holds back the user's input to every window but the STOP window: the keys
// are kept for the poll, and nothing else reaches a handler that could start
// a second command or close the recording under the first.
class KeyFilter : public QObject {
 public:
  KeyFilter() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  }

  bool Query(int virtualKey) {
    const bool down = down_.count(virtualKey) > 0;
    const bool pressed = pressed_.erase(virtualKey) > 0;
    return down || pressed;
  }
  // A key is known down only from its press to its release, and the
  // release goes to the window that has the focus: one that closed on the
  // press (the STOP window hidden as the fit it stopped ended, a box closed
  // by Esc) leaves it unseen, and the key would read as held for good. Every
  // held key is forgotten; one still held comes back with its next repeat.
  void Forget() {
    down_.clear();
    pressed_.clear();
  }

  // Between BeginHolding and EndHolding input is held back as above;
  // `stop` is the STOP window (may be null).
  void BeginHolding(QWidget* stop) {
    if (holding_++ == 0) stop_ = stop;
  }
  void EndHolding() {
    if (holding_ > 0 && --holding_ == 0) heldButtons_ = Qt::NoButton;
  }
  // Whether a click was held back since the last call.
  bool TakeRefusedClick() { return std::exchange(refusedClick_, false); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const int code = VirtualKeyOf(key->key(), key->modifiers().testFlag(Qt::KeypadModifier));
      if (code != 0 && type == QEvent::KeyPress) {
        down_.insert(code);
        pressed_.insert(code);
      } else if (code != 0 && !key->isAutoRepeat()) {
        down_.erase(code);
      }
    } else if (type == QEvent::ApplicationDeactivate) {
      down_.clear();  // the releases go to another program
    }
    if (holding_ > 0 && IsUserInput(type) && !InStopWindow(watched)) {
      // The release of a press that came before the hold (the click that
      // started the command) goes through, so that no window is left
      // holding the mouse as if its button were still down.
      if (type == QEvent::MouseButtonRelease &&
          !(heldButtons_ & static_cast<const QMouseEvent*>(event)->button()))
        return QObject::eventFilter(watched, event);
      // An accepted override keeps the key from becoming an accelerator; the
      // key event that follows is then held back here.
      if (type == QEvent::ShortcutOverride) event->accept();
      if (type == QEvent::MouseButtonPress) heldButtons_ |= static_cast<const QMouseEvent*>(event)->button();
      if (type == QEvent::MouseButtonPress || type == QEvent::NonClientAreaMouseButtonPress) refusedClick_ = true;
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static bool IsUserInput(QEvent::Type type) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::NonClientAreaMouseButtonPress:
      case QEvent::NonClientAreaMouseButtonRelease:
      case QEvent::NonClientAreaMouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop: return true;
      default: return false;
    }
  }

  bool InStopWindow(QObject* watched) const {
    if (!stop_) return false;
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == stop_;
    if (auto* window = qobject_cast<QWindow*>(watched)) return window == stop_->windowHandle();
    return false;
  }

  std::set<int> down_;
  std::set<int> pressed_;
  int holding_ = 0;
  QPointer<QWidget> stop_;
  bool refusedClick_ = false;
  Qt::MouseButtons heldButtons_;  // presses held back during this hold
};

namespace {

// The STOP window of long computations: one big button, and a close box that
// does nothing, since only the computation may take the window away.
class StopButtonWindow : public QWidget {
 public:
  StopButtonWindow() : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("stopWindow"));
    auto* stop = new QPushButton(QStringLiteral("STOP"));
    QFont font = stop->font();
    font.setPixelSize(32);
    font.setBold(true);
    stop->setFont(font);
    stop->setMinimumSize(180, 90);
    connect(stop, &QPushButton::clicked, [] { StopFlag() = 1; });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stop);
  }

 protected:
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

QMessageBox::Icon ToQtIcon(Icon icon) {
  switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

int ToResult(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDCANCEL;
  }
}

void AddMenuItems(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    // '&' marks the mnemonic and '\t' starts the shortcut column, in Qt as in the item texts.
    const QString text = QString::fromStdString(item.text);
    if (!item.submenu.empty()) {
      QMenu* submenu = menu->addMenu(text);
      submenu->setEnabled(item.enabled);
      AddMenuItems(submenu, item.submenu);
      continue;
    }
    QAction* action = menu->addAction(text);
    action->setData(item.id);
    action->setEnabled(item.enabled);
    action->setCheckable(item.checked);
    action->setChecked(item.checked);
  }
}

// "*.dat;*.abf;*.*" -> "*.dat", "*.abf", "*": the patterns as Qt's dialog
// takes them (its names need no dot for "*").
QStringList QtPatterns(const std::string& patterns) {
  QStringList list;
  for (QString pattern : QString::fromStdString(patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    pattern = pattern.trimmed();
    list << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
  }
  return list;
}

// "Data files (*.dat)" with "*.dat;*.abf" -> "Data files (*.dat *.abf)"; Qt
// reads the patterns from the last parentheses.
QString NameFilter(const std::string& text, const std::string& patterns) {
  QString label = QString::fromStdString(text).trimmed();
  if (const qsizetype open = label.lastIndexOf(QLatin1Char('(')); open > 0 && label.endsWith(QLatin1Char(')')))
    label = label.left(open).trimmed();
  return QStringLiteral("%1 (%2)").arg(label, QtPatterns(patterns).join(QLatin1Char(' ')));
}

// Qt's dialog lists a file it is asked to select under the filter it starts
// in, whether that filter names it or not. The dialog starts in the filter
// this returns: the first that names the proposed file (matched as Qt's
// view matches, whatever the case); -1 when no file by that name exists or
// no filter names it.
int FilterListing(const std::vector<std::pair<std::string, std::string>>& filters, const QString& folder,
                  const std::string& fileName) {
  const QFileInfo file(QDir(folder), QString::fromStdString(fileName));
  if (fileName.empty() || !file.exists() || file.isDir()) return -1;
  for (std::size_t i = 0; i < filters.size(); ++i)
    if (QDir::match(QtPatterns(filters[i].second), file.fileName())) return static_cast<int>(i);
  return -1;
}

}  // namespace

int VirtualKeyOf(int qtKey, bool keypad) {
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return VK_F1 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Plus:
      if (keypad) return VK_ADD;
      break;
    case Qt::Key_Minus:
      if (keypad) return VK_SUBTRACT;
      break;
    default:
      break;
  }
  // Letters and digits are their (upper-case) characters, as other printable keys.
  if (qtKey > 0x20 && qtKey < 0x7f) return KeyCodeOfChar(static_cast<char>(qtKey));
  return 0;
}

QtBackend::QtBackend() : keys_(std::make_unique<KeyFilter>()) {}

QtBackend::~QtBackend() {
  for (auto& [id, timer] : timers_) delete timer.data();
  while (waitDepth_ > 0) EndWaitCursor();
}

int QtBackend::MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
                          bool owned) {
  if (unattended_) return Backend::MessageBox(text, caption, buttons, icon, owned);
  // A computation's progress line goes before any box: the box tells its
  // result, or asks what it waits for, and the line would stand beside it
  // as if the computation still ran. Progress shown after the box brings
  // it back.
  if (mainWindowText_) mainWindowText_->hide();
  QMessageBox box(owned ? mainWindow_.data() : nullptr);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setIcon(ToQtIcon(icon));
  QMessageBox::StandardButton first = QMessageBox::Ok;
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  switch (buttons) {
    case Buttons::OK: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OKCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      escape = QMessageBox::Cancel;
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      first = QMessageBox::Yes;
      escape = QMessageBox::No;
      break;
    case Buttons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      first = QMessageBox::Yes;
      escape = QMessageBox::Cancel;
      break;
  }
  box.setDefaultButton(first);
  box.setEscapeButton(escape);
  // The STOP window stays on top of every window: a box shown while it is
  // up would lie hidden under it, and take the click the user meant for
  // the menu without a word. It stays on top as well.
  if (StopWindow()) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  if (responder_) responder_(box);
  else box.exec();
  QAbstractButton* clicked = box.clickedButton();
  return ToResult(clicked ? box.standardButton(clicked) : escape);
}

int QtBackend::RunModal(Dialog& dialog) {
  if (unattended_) return Backend::RunModal(dialog);
  DialogHost host(dialog, mainWindow_);
  return host.Run();
}

int QtBackend::TrackPopupMenu(const Menu& menu, int x, int y) {
  if (unattended_) return Backend::TrackPopupMenu(menu, x, y);
  QMenu popup(mainWindow_);
  AddMenuItems(&popup, menu.items);
  const QAction* chosen = popup.exec(QPoint(x, y));
  return chosen ? chosen->data().toInt() : 0;
}

std::optional<std::string> QtBackend::FileDialog(const FileDialogRequest& request) {
  if (unattended_) return Backend::FileDialog(request);
  const QString title = !request.title.empty() ? QString::fromStdString(request.title)
                        : request.open         ? QStringLiteral("Open")
                                               : QStringLiteral("Save As");
  QFileDialog dialog(mainWindow_, title);
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(request.open && request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
  const auto entries = ParseFilter(request.filter);
  QStringList filters;
  for (const auto& [text, patterns] : entries) filters << NameFilter(text, patterns);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  const QString folder = QString::fromStdString(request.folder.empty() ? HomeFolder() : request.folder);
  dialog.setDirectory(folder);
  if (const int listing = FilterListing(entries, folder, request.fileName); listing > 0)
    dialog.selectNameFilter(filters[listing]);
  if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));

  while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    const std::string chosen = dialog.selectedFiles().constFirst().toStdString();
    const std::string path = ApplyDefaultExtension(chosen, request.defaultExtension);
    // The dialog asked about the name it returned; an extension added here names another file.
    if (!request.open && request.overwritePrompt && path != chosen && QFileInfo::exists(QString::fromStdString(path)) &&
        MessageBox(OverwriteQuestion(path), title.toStdString(), Buttons::YesNo, Icon::Warning, true) != IDYES)
      continue;
    return path;
  }
  return std::nullopt;
}

QPrinter& QtBackend::SharedPrinter() {
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Margins of 15 mm until Print Setup chooses others (a printer that
    // cannot print that close to the edge keeps its own).
    printer_->setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  }
  return *printer_;
}

bool QtBackend::RunPrintDialog(QDialog& dialog) {
  if (!printResponder_) return dialog.exec() == QDialog::Accepted;
  printResponder_(dialog);
  return dialog.result() == QDialog::Accepted;
}

bool QtBackend::HasPrinter() { return PrinterInstalled(); }

PrintResult QtBackend::Print(const PrintJob& job, PrintMode mode) {
  const QString title = QString::fromStdString(job.title);
  if (!job.pdfFile.empty()) {
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setPageLayout(SharedPrinter().pageLayout());
    pdf.setOutputFileName(QFile::decodeName(job.pdfFile.c_str()));
    pdf.setDocName(title);
    return PrintPages(pdf, job) ? PrintResult::Printed : PrintResult::Failed;
  }
  QPrinter& printer = SharedPrinter();
  printer.setDocName(title);
  switch (mode) {
    case PrintMode::Direct: {
      const std::string name = DirectPrinterName();
      if (name.empty()) return PrintResult::NoPrinter;
      // The last dialog may have chosen a PDF file; a direct print goes to a printer.
      QPrinter direct(QPrinter::HighResolution);
      direct.setPrinterName(printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty()
                                ? printer.printerName()
                                : QString::fromStdString(name));
      direct.setPageLayout(printer.pageLayout());
      direct.setDocName(title);
      return PrintPages(direct, job) ? PrintResult::Printed : PrintResult::Failed;
    }
    case PrintMode::Dialog: {
      QPrintDialog dialog(&printer, mainWindow_);
      dialog.setWindowTitle(QStringLiteral("Print"));
      dialog.setMinMax(1, std::max(job.pageCount, 1));
      if (!RunPrintDialog(dialog)) return PrintResult::Cancelled;
      return PrintPages(printer, job) ? PrintResult::Printed : PrintResult::Failed;
    }
    case PrintMode::Preview: {
      QPrintPreviewDialog preview(&printer, mainWindow_);
      preview.setWindowTitle(title.isEmpty() ? QStringLiteral("Print Preview") : title);
      QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                       [&job](QPrinter* target) { PrintPages(*target, job); });
      RunPrintDialog(preview);
      return PrintResult::Printed;
    }
  }
  return PrintResult::Failed;
}

bool QtBackend::PrintSetup() {
  QPageSetupDialog dialog(&SharedPrinter(), mainWindow_);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  return RunPrintDialog(dialog);
}

void QtBackend::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::string> QtBackend::GetClipboardText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasText()) return std::nullopt;
  return data->text().toStdString();
}

bool QtBackend::QueryKey(int virtualKey) { return keys_->Query(virtualKey); }

void QtBackend::ForgetKeys() { keys_->Forget(); }

void QtBackend::ProcessEvents() {
  const BusyScope busy;
  keys_->BeginHolding(stopWindow_ && stopWindow_->isVisible() ? stopWindow_.get() : nullptr);
  QCoreApplication::processEvents();
  keys_->EndHolding();
  if (keys_->TakeRefusedClick()) SayCommandRunning();
}

void QtBackend::SayCommandRunning() {
  auto* main = qobject_cast<QMainWindow*>(mainWindow_.data());
  if (!main) return;
  const QString text = StopWindow() ? QStringLiteral("A command is running: wait until it ends, or press STOP.")
                                    : QStringLiteral("A command is running: wait until it ends.");
  main->statusBar()->showMessage(text, 5000);
}

void QtBackend::ShowStopWindow(const std::string& title) {
  if (!stopWindow_) stopWindow_ = std::make_unique<StopButtonWindow>();
  stopWindow_->setWindowTitle(QString::fromStdString(title));
  stopWindow_->show();
  stopWindow_->raise();
}

void QtBackend::HideStopWindow() {
  if (stopWindow_) stopWindow_->hide();
}

QWidget* QtBackend::StopWindow() const {
  return stopWindow_ && stopWindow_->isVisible() ? stopWindow_.get() : nullptr;
}

void QtBackend::ShowMainWindowText(int x, int y, const std::string& text) {
  if (!mainWindow_) return;
  auto* main = qobject_cast<QMainWindow*>(mainWindow_.data());
  QWidget* area = main && main->centralWidget() ? main->centralWidget() : mainWindow_.data();
  if (mainWindowText_ && mainWindowText_->parentWidget() != area) delete mainWindowText_.data();
  if (!mainWindowText_) {
    mainWindowText_ = new QLabel(area);
    mainWindowText_->setObjectName(QStringLiteral("mainWindowText"));
    mainWindowText_->setAutoFillBackground(true);
    mainWindowText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A number drawn straight onto the window would vanish at the next
    // repaint; the label goes a while after the last change instead.
    mainWindowTextTimer_ = new QTimer(mainWindowText_);
    mainWindowTextTimer_->setSingleShot(true);
    QLabel* label = mainWindowText_;
    QObject::connect(mainWindowTextTimer_, &QTimer::timeout, label, &QWidget::hide);
  }
  const QString shown = QString::fromStdString(text);
  if (shown.trimmed().isEmpty()) {
    mainWindowText_->hide();
    return;
  }
  mainWindowText_->setText(shown);
  mainWindowText_->adjustSize();
  mainWindowText_->move(x, y);
  mainWindowText_->raise();
  mainWindowText_->show();
  // Painted now: the computation that draws it holds the event loop.
  mainWindowText_->repaint();
  mainWindowTextTimer_->start(5000);
  // The text tells how the running command gets on: it goes as that command
  // ends, rather than stay over the panes for a while.
  static constexpr char kGoesAfterCommand[] = "goesAfterCommand";
  if (!CommandRunning() || mainWindowText_->property(kGoesAfterCommand).toBool()) return;
  mainWindowText_->setProperty(kGoesAfterCommand, true);
  QPointer<QLabel> label = mainWindowText_;
  AfterCommands([label] {
    if (!label) return;
    label->setProperty(kGoesAfterCommand, false);
    label->hide();
  });
}

QLabel* QtBackend::MainWindowText() const {
  return mainWindowText_ && mainWindowText_->isVisible() ? mainWindowText_.data() : nullptr;
}

void QtBackend::BeginWaitCursor() {
  if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtBackend::EndWaitCursor() {
  if (waitDepth_ > 0 && --waitDepth_ == 0) QApplication::restoreOverrideCursor();
}

int QtBackend::StartTimer(int milliseconds, std::function<void()> callback) {
  auto* timer = new QTimer;
  timer->setInterval(std::max(milliseconds, 0));
  QObject::connect(timer, &QTimer::timeout, timer, std::move(callback));
  timer->start();
  const int id = nextTimer_++;
  timers_[id] = timer;
  return id;
}

WindowFactory& QtBackend::Windows() {
  if (!windows_) windows_ = std::make_unique<QtWindowFactory>();
  return *windows_;
}

void QtBackend::StopTimer(int id) {
  const auto found = timers_.find(id);
  if (found == timers_.end()) return;
  if (QTimer* timer = found->second) {
    timer->stop();
    timer->deleteLater();  // the callback may be the one stopping it
  }
  timers_.erase(found);
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps its configuration until the process ends, by design; the
// leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
