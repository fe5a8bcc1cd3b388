#include "platform/qt/DialogHost.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/qt/QtControls.h"

namespace platform {

namespace {

constexpr const char* kIdProperty = "controlId";
// From this many outermost group boxes on, they are laid out in columns.
constexpr int kGroupsForColumns = 5;
constexpr int kColumns = 3;
constexpr int kChecksForTwoColumns = 12;
// Room for the window manager's frame where it cannot be measured.
constexpr int kFrameAllowance = 40;

// Static texts show '&' as typed ("&&" is one '&'; a lone '&' marks a mnemonic).
QString WithoutMnemonics(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') shown += text[i];
    else if (i + 1 < text.size() && text[i + 1] == '&') shown += text[++i];
  }
  return QString::fromStdString(shown);
}

// Edit fields hold CR LF line ends, as the dialogs expect.
std::string ToDialogText(const QString& text) {
  std::string out;
  for (char c : text.toStdString()) {
    if (c == '\n') out += '\r';
    if (c != '\r') out += c;
  }
  return out;
}

QString FromDialogText(const std::string& text) { return QString::fromStdString(text).remove(QLatin1Char('\r')); }

// A field the user cannot type into cannot be scrolled either (a prompt, a
// value shown): it shows its text from the start and grows to hold all of it
// (a dialog grown beyond the screen scrolls).
void ShowWhole(QLineEdit& edit) {
  edit.setCursorPosition(0);
  const QMargins text = edit.textMargins();
  const QMargins contents = edit.contentsMargins();
  const int frame = edit.hasFrame() ? 2 * edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &edit) : 0;
  // The line edit keeps a few pixels on either side of its text; one
  // character more covers them under any style.
  const int needed = edit.fontMetrics().horizontalAdvance(edit.text()) + edit.fontMetrics().averageCharWidth() +
                     text.left() + text.right() + contents.left() + contents.right() + frame;
  if (needed > edit.minimumWidth()) edit.setMinimumWidth(needed);
}

}  // namespace

QString ControlObjectName(int id) { return QStringLiteral("control_%1").arg(id); }

DialogHost::DialogHost(Dialog& dialog, QWidget* parent) : QDialog(parent), dialog_(dialog) {
  setObjectName(QStringLiteral("dialog_%1").arg(dialog.ResourceId()));
  Build();
}

void DialogHost::Build() {
  // The controls scroll inside the dialog when they are taller (or wider)
  // than the screen; OK and Cancel stay below them, always in sight.
  auto* outer = new QVBoxLayout(this);
  content_ = new QWidget;
  content_->setObjectName(QStringLiteral("dialogContent"));
  auto* top = new QVBoxLayout(content_);
  top->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout;
  top->addLayout(form);
  top_ = top;
  topForm_ = form;
  std::vector<QFormLayout*> enclosing;
  QButtonGroup* radios = nullptr;

  // A dialog of many group boxes (the general settings) would be taller
  // than a screen in one column: its outermost groups go side by side, each
  // into the column that holds the fewest controls so far.
  const std::vector<ControlDesc>& controls = dialog_.Controls();
  std::vector<int> groupSize(controls.size(), 0);
  int outerGroups = 0;
  {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].kind == ControlKind::GroupBox) {
        if (open.empty()) ++outerGroups;
        open.push_back(i);
      } else if (controls[i].kind == ControlKind::EndGroup) {
        if (!open.empty()) open.pop_back();
      } else if (!open.empty()) {
        ++groupSize[open.front()];
      }
    }
  }
  std::vector<QVBoxLayout*> columns;
  std::vector<int> columnLoad;
  if (outerGroups >= kGroupsForColumns) {
    auto* row = new QHBoxLayout;
    top->addLayout(row);
    for (int c = 0; c < kColumns; ++c) {
      columns.push_back(new QVBoxLayout);
      columnLoad.push_back(0);
      row->addLayout(columns.back());
    }
    groupRow_ = row;
    groupColumns_ = columns;
  }

  // A group of nothing but many check boxes shows them in two columns.
  auto checkListLength = [&](std::size_t group) {
    int checks = 0;
    for (std::size_t j = group + 1; j < controls.size() && controls[j].kind != ControlKind::EndGroup; ++j) {
      if (controls[j].kind != ControlKind::Check) return 0;
      ++checks;
    }
    return checks > kChecksForTwoColumns ? checks : 0;
  };
  QFormLayout* secondColumn = nullptr;
  int placedInGroup = 0;
  int firstColumnLength = 0;

  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlDesc& control = controls[i];
    if (control.kind == ControlKind::GroupBox) {
      auto* box = new QGroupBox(QString::fromStdString(control.label));
      if (enclosing.empty() && !columns.empty()) {
        const auto c = static_cast<std::size_t>(std::min_element(columnLoad.begin(), columnLoad.end()) -
                                                columnLoad.begin());
        columns[c]->addWidget(box);
        columnLoad[c] += groupSize[i] + 1;
      } else {
        form->addRow(box);
      }
      enclosing.push_back(form);
      secondColumn = nullptr;
      if (const int checks = checkListLength(i)) {
        auto* halves = new QHBoxLayout(box);
        form = new QFormLayout;
        secondColumn = new QFormLayout;
        halves->addLayout(form);
        halves->addLayout(secondColumn);
        placedInGroup = 0;
        firstColumnLength = (checks + 1) / 2;
      } else {
        form = new QFormLayout(box);
      }
      radios = nullptr;
    } else if (control.kind == ControlKind::EndGroup) {
      if (!enclosing.empty()) {
        form = enclosing.back();
        enclosing.pop_back();
      }
      secondColumn = nullptr;
      radios = nullptr;
    } else {
      QFormLayout* target = secondColumn && placedInGroup++ >= firstColumnLength ? secondColumn : form;
      entries_.push_back(MakeControl(control, target, radios));
    }
  }
  for (QVBoxLayout* column : columns) column->addStretch(1);
  for (Entry& entry : entries_) {
    if (entry.control.kind != ControlKind::Static) continue;
    for (const Entry& other : entries_)
      if (&other != &entry && other.control.id == entry.control.id) entry.sharedId = true;
  }

  // OK and Cancel, unless the dialog declares buttons of its own with those ids.
  auto declaresButton = [this](int id) {
    const ControlDesc* c = dialog_.FindControl(id);
    return c && c->kind == ControlKind::Button;
  };
  auto* buttons = new QDialogButtonBox;
  if (!declaresButton(IDOK)) {
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(ControlObjectName(IDOK));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { Clicked(IDOK); });
  }
  if (!declaresButton(IDCANCEL)) {
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(ControlObjectName(IDCANCEL));
    connect(cancel, &QPushButton::clicked, this, [this] { Clicked(IDCANCEL); });
  }
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("dialogScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setWidget(content_);
  outer->addWidget(scroll_, 1);
  buttons_ = buttons;
  outer->addWidget(buttons);
}

void DialogHost::FitToScreen() {
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The window manager's title bar and borders come on top of the dialog's
  // size; the main window shows how much they take.
  int frameHeight = kFrameAllowance;
  int frameWidth = kFrameAllowance / 2;
  if (owner && owner->isVisible()) {
    frameHeight = owner->frameGeometry().height() - owner->geometry().height();
    frameWidth = owner->frameGeometry().width() - owner->geometry().width();
  }
  // Fields widened since the layouts were last measured (a prompt shown
  // whole) count: the layouts measure afresh.
  top_->invalidate();
  top_->activate();
  const QMargins margins = layout()->contentsMargins();
  const int spacing = std::max(layout()->spacing(), 0);
  const int chromeHeight = frameHeight + margins.top() + margins.bottom() + spacing + buttons_->sizeHint().height();
  const int chromeWidth = frameWidth + margins.left() + margins.right();
  const int maxHeight = std::max(available.height() - chromeHeight, 1);
  const int maxWidth = std::max(available.width() - chromeWidth, 1);
  FlowIntoColumns(maxHeight, maxWidth);
  const QSize wanted = content_->sizeHint();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  // A scroll bar in one direction takes room from the other.
  const bool scrollsDown = wanted.height() > maxHeight;
  const bool scrollsAcross = wanted.width() + (scrollsDown ? bar : 0) > maxWidth;
  const int width = std::min(wanted.width() + (scrollsDown ? bar : 0), maxWidth);
  const int height = std::min(wanted.height() + (scrollsAcross ? bar : 0), maxHeight);
  resize(std::max(width + margins.left() + margins.right(), buttons_->sizeHint().width()),
         height + chromeHeight - frameHeight);
}

void DialogHost::FlowIntoColumns(int maxHeight, int maxWidth) {
  // Up to two thirds of the screen a dialog may grow in one column.
  const int limit = maxHeight * 2 / 3;
  const int contentHeight = content_->sizeHint().height();
  if (contentHeight <= limit) return;

  // The blocks in reading order: the rows outside group boxes, then the
  // group boxes of the group columns.
  struct Block {
    QWidget* label;
    QWidget* field;
    int height;
    int width;
  };
  std::vector<Block> blocks;
  const int gap = std::max(topForm_->verticalSpacing(), 0);
  const int labelGap = std::max(topForm_->horizontalSpacing(), 0);
  for (int r = 0; r < topForm_->rowCount(); ++r) {
    QLayoutItem* label = topForm_->itemAt(r, QFormLayout::LabelRole);
    QLayoutItem* field = topForm_->itemAt(r, QFormLayout::FieldRole);
    if (!field) field = topForm_->itemAt(r, QFormLayout::SpanningRole);
    if (!field || !field->widget() || (label && !label->widget())) return;  // a row of layouts stays as it is
    QWidget* l = label ? label->widget() : nullptr;
    QWidget* f = field->widget();
    blocks.push_back({l, f, std::max(l ? l->sizeHint().height() : 0, f->sizeHint().height()),
                      (l ? l->sizeHint().width() + labelGap : 0) + f->sizeHint().width()});
  }
  for (QVBoxLayout* column : groupColumns_)
    for (int i = 0; i < column->count(); ++i)
      if (QWidget* box = column->itemAt(i)->widget())
        blocks.push_back({nullptr, box, box->sizeHint().height(), box->sizeHint().width()});
  if (blocks.size() < 2) return;

  int total = 0, widest = 1;
  for (const Block& b : blocks) {
    total += b.height + gap;
    widest = std::max(widest, b.width);
  }
  const int spacing = std::max(top_->spacing(), 0);
  const int fitAcross = std::max(1, (maxWidth + spacing) / (widest + spacing));
  const int columns = std::min({(total + limit - 1) / limit, fitAcross, static_cast<int>(blocks.size())});
  if (columns < 2) return;
  // Each column is filled up to an even share of the whole.
  const int share = (total + columns - 1) / columns;
  std::vector<int> columnOf(blocks.size(), 0);
  int column = 0, filled = 0, tallest = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const int h = blocks[i].height + gap;
    if (filled > 0 && filled + h > share && column + 1 < columns) {
      ++column;
      filled = 0;
    }
    filled += h;
    tallest = std::max(tallest, filled);
    columnOf[i] = column;
  }
  if (tallest >= contentHeight) return;  // the group columns did better already

  while (topForm_->rowCount() > 0) {
    const QFormLayout::TakeRowResult row = topForm_->takeRow(0);
    delete row.labelItem;
    delete row.fieldItem;
  }
  if (groupRow_) {
    for (QVBoxLayout* c : groupColumns_)
      while (QLayoutItem* item = c->takeAt(0)) delete item;
    top_->removeItem(groupRow_);
    delete groupRow_;  // and its column layouts; the boxes were taken out
    groupRow_ = nullptr;
    groupColumns_.clear();
  }
  auto* row = new QHBoxLayout;
  top_->addLayout(row);
  std::vector<QFormLayout*> forms;
  for (int c = 0; c < columns; ++c) {
    auto* stack = new QVBoxLayout;
    forms.push_back(new QFormLayout);
    stack->addLayout(forms.back());
    stack->addStretch(1);
    row->addLayout(stack);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    QFormLayout* form = forms[static_cast<std::size_t>(columnOf[i])];
    if (blocks[i].label) form->addRow(blocks[i].label, blocks[i].field);
    else form->addRow(blocks[i].field);
  }
  top_->activate();
}

DialogHost::Entry DialogHost::MakeControl(const ControlDesc& control, QFormLayout* form, QButtonGroup*& radios) {
  Entry entry{control};
  const int id = control.id;
  const QString label = QString::fromStdString(control.label);
  const int charWidth = fontMetrics().averageCharWidth();
  auto addLabeled = [&](QWidget* field) {
    if (label.isEmpty()) {
      form->addRow(field);
      return;
    }
    entry.label = new QLabel(label);
    entry.label->setBuddy(field);
    form->addRow(entry.label, field);
  };
  if (control.kind != ControlKind::Radio) radios = nullptr;

  switch (control.kind) {
    case ControlKind::Static: {
      auto* text = new QLabel;
      text->setTextFormat(Qt::PlainText);
      text->setText(WithoutMnemonics(control.label));
      form->addRow(text);
      entry.widget = text;
      break;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit;
      edit->setReadOnly(control.readOnly);
      // A value the user cannot change reads as text, not as a field that
      // ignores typing; it can still be selected and copied.
      if (control.readOnly) {
        edit->setFrame(false);
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(palette);
      }
      if (control.width > 0) edit->setMinimumWidth(charWidth * control.width);
      connect(edit, &QLineEdit::textEdited, this, [this, id] { Changed(id); });
      addLabeled(edit);
      entry.widget = edit;
      break;
    }
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox;
      combo->setEditable(true);
      // The typed text is the value; it is not added to the list.
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      combo->setMinimumContentsLength(std::max(control.width, 20));
      connect(combo, &QComboBox::currentTextChanged, this, [this, id] { Changed(id); });
      addLabeled(combo);
      entry.widget = combo;
      break;
    }
    case ControlKind::MultiLineEdit: {
      auto* edit = new QPlainTextEdit;
      edit->setReadOnly(control.readOnly);
      edit->setMinimumSize(charWidth * std::max(control.width, 10),
                           edit->fontMetrics().lineSpacing() * std::max(control.height, 1) +
                               2 * edit->frameWidth() + 8);
      connect(edit, &QPlainTextEdit::textChanged, this, [this, id] { Changed(id); });
      // Ctrl+Return gives a new line, as the dialogs that hold such a box
      // tell the user; Qt's edit answers only Return.
      new QtEventTap(edit, [edit](QEvent* event) {
        if (event->type() != QEvent::KeyPress || edit->isReadOnly()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            !(key->modifiers() & Qt::ControlModifier))
          return false;
        edit->insertPlainText(QStringLiteral("\n"));
        return true;
      });
      addLabeled(edit);
      entry.widget = edit;
      break;
    }
    case ControlKind::Check: {
      auto* check = new QCheckBox(label);
      connect(check, &QCheckBox::clicked, this, [this, id] { Changed(id); });
      form->addRow(check);
      entry.widget = check;
      break;
    }
    case ControlKind::Radio: {
      auto* radio = new QRadioButton(label);
      if (control.groupStart || !radios) {
        radios = new QButtonGroup(this);
        radioGroups_.push_back(radios);
      }
      radios->addButton(radio);
      connect(radio, &QRadioButton::clicked, this, [this, id] { Changed(id); });
      form->addRow(radio);
      entry.widget = radio;
      break;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(label);
      button->setAutoDefault(false);
      connect(button, &QPushButton::clicked, this, [this, id] { Clicked(id); });
      form->addRow(button);
      entry.widget = button;
      break;
    }
    case ControlKind::GroupBox:
    case ControlKind::EndGroup:
      break;
  }
  if (entry.widget) {
    entry.widget->setObjectName(ControlObjectName(id));
    entry.widget->setProperty(kIdProperty, id);
  }
  return entry;
}

void DialogHost::Push() {
  pushing_ = true;
  setWindowTitle(QString::fromStdString(dialog_.Caption()));
  // Exclusive groups refuse to show no radio checked, which a dialog may want.
  for (QButtonGroup* group : radioGroups_) group->setExclusive(false);
  for (Entry& entry : entries_) {
    if (entry.sharedId) continue;
    const ControlState& state = dialog_.State(entry.control.id);
    QWidget* widget = entry.widget;
    switch (entry.control.kind) {
      case ControlKind::Static:
        static_cast<QLabel*>(widget)->setText(WithoutMnemonics(state.text));
        break;
      case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        if (edit->text() != QString::fromStdString(state.text)) edit->setText(QString::fromStdString(state.text));
        break;
      }
      case ControlKind::MultiLineEdit: {
        auto* edit = static_cast<QPlainTextEdit*>(widget);
        if (edit->toPlainText() != FromDialogText(state.text)) edit->setPlainText(FromDialogText(state.text));
        break;
      }
      case ControlKind::ComboBox: {
        auto* combo = static_cast<QComboBox*>(widget);
        QStringList items;
        for (const std::string& item : state.items) items << QString::fromStdString(item);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        if (shown != items) {
          combo->clear();
          combo->addItems(items);
        }
        if (combo->currentText() != QString::fromStdString(state.text))
          combo->setEditText(QString::fromStdString(state.text));
        break;
      }
      case ControlKind::Check:
      case ControlKind::Radio:
        static_cast<QAbstractButton*>(widget)->setChecked(state.checked);
        break;
      case ControlKind::Button:
        if (!state.text.empty()) static_cast<QPushButton*>(widget)->setText(QString::fromStdString(state.text));
        break;
      case ControlKind::GroupBox:
      case ControlKind::EndGroup:
        break;
    }
    widget->setEnabled(state.enabled);
    widget->setHidden(!state.visible);
    if (entry.control.kind == ControlKind::Edit && (!state.enabled || entry.control.readOnly))
      ShowWhole(*static_cast<QLineEdit*>(widget));
    if (entry.label) {
      entry.label->setEnabled(state.enabled);
      entry.label->setHidden(!state.visible);
    }
  }
  for (QButtonGroup* group : radioGroups_) group->setExclusive(true);
  pushing_ = false;
}

void DialogHost::Pull() {
  for (const Entry& entry : entries_) {
    ControlState& state = dialog_.State(entry.control.id);
    switch (entry.control.kind) {
      case ControlKind::Edit:
        state.text = static_cast<QLineEdit*>(entry.widget)->text().toStdString();
        break;
      case ControlKind::MultiLineEdit:
        state.text = ToDialogText(static_cast<QPlainTextEdit*>(entry.widget)->toPlainText());
        break;
      case ControlKind::ComboBox:
        state.text = static_cast<QComboBox*>(entry.widget)->currentText().toStdString();
        break;
      case ControlKind::Check:
      case ControlKind::Radio:
        state.checked = static_cast<QAbstractButton*>(entry.widget)->isChecked();
        break;
      default:
        break;
    }
  }
}

int DialogHost::ControlIdOf(QWidget* widget) const {
  for (; widget && widget != this; widget = widget->parentWidget())
    if (QVariant id = widget->property(kIdProperty); id.isValid()) return id.toInt();
  return 0;
}

void DialogHost::FocusControl(int id) {
  for (const Entry& entry : entries_) {
    if (entry.control.id != id || entry.sharedId) continue;
    entry.widget->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(entry.widget)) edit->selectAll();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(entry.widget)) edit->selectAll();
    return;
  }
}

template <typename Handler>
void DialogHost::Dispatch(Handler handler, bool confirming) {
  if (pushing_ || handling_ || dialog_.Ended()) return;
  Pull();
  // The dialog asks for the focus by moving it; an OK that did not close the
  // dialog failed a validation, which focuses the field even if it had the focus.
  const int focus = ControlIdOf(focusWidget());
  dialog_.GotoDlgCtrl(focus);
  {
    const QScopedValueRollback<bool> busy(handling_, true);
    handler();
  }
  Push();
  if (dialog_.Ended()) {
    done(dialog_.Result());
    return;
  }
  if (dialog_.FocusedControl() != focus || confirming) FocusControl(dialog_.FocusedControl());
}

void DialogHost::Clicked(int id) {
  Dispatch([this, id] { dialog_.Click(id); }, id == IDOK);
}

void DialogHost::Changed(int id) {
  Dispatch([this, id] { dialog_.OnControlChanged(id); }, false);
}

void DialogHost::reject() { Clicked(IDCANCEL); }

int DialogHost::Run() {
  dialog_.BeginModal();
  dialog_.GotoDlgCtrl(0);
  dialog_.OnInitDialog();
  Push();
  if (dialog_.Ended()) return dialog_.Result();
  if (dialog_.FocusedControl() != 0) FocusControl(dialog_.FocusedControl());
  FitToScreen();
  exec();
  return dialog_.Ended() ? dialog_.Result() : IDCANCEL;
}

}  // namespace platform
