// Shows a platform::Dialog as a QDialog. The widgets are built from the
// dialog's declared controls; the Dialog object keeps all behaviour and the
// control states. Before each handler the host copies what the user did into
// the states, after it the states back into the widgets.
#pragma once

#include <QDialog>
#include <vector>

#include "platform/Dialog.h"

class QButtonGroup;
class QDialogButtonBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace platform {

// The object name of the widget showing control `id` (OK and Cancel are
// IDOK and IDCANCEL), for tests and style sheets.
QString ControlObjectName(int id);

class DialogHost : public QDialog {
  Q_OBJECT

 public:
  DialogHost(Dialog& dialog, QWidget* parent);

  // Runs OnInitDialog and then the dialog until it ends; returns its result.
  int Run();

  // The close box and Escape are the Cancel button.
  void reject() override;

 private:
  struct Entry {
    ControlDesc control;
    QWidget* widget = nullptr;
    QLabel* label = nullptr;   // the label beside an edit field
    bool sharedId = false;     // statics sharing an id keep their own texts
  };

  void Build();
  // A size that keeps the dialog, OK and Cancel included, on the screen;
  // the controls scroll when they need more.
  void FitToScreen();
  // Long lists of fields flow into side-by-side columns, so that a dialog
  // is as tall as its fields need and not as tall as the screen.
  void FlowIntoColumns(int maxHeight, int maxWidth);
  Entry MakeControl(const ControlDesc& control, QFormLayout* form, QButtonGroup*& radios);
  void Push();
  void Pull();
  void FocusControl(int id);
  int ControlIdOf(QWidget* widget) const;
  // Runs one of the dialog's handlers between a pull and a push.
  template <typename Handler>
  void Dispatch(Handler handler, bool confirming);
  void Clicked(int id);
  void Changed(int id);

  Dialog& dialog_;
  QWidget* content_ = nullptr;
  QVBoxLayout* top_ = nullptr;         // the content's layout
  QFormLayout* topForm_ = nullptr;     // its rows outside group boxes
  QHBoxLayout* groupRow_ = nullptr;    // the group boxes' columns, when they have columns
  std::vector<QVBoxLayout*> groupColumns_;
  QScrollArea* scroll_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  std::vector<Entry> entries_;
  std::vector<QButtonGroup*> radioGroups_;
  bool pushing_ = false;  // widgets being set from the states: no notifications
  bool handling_ = false;  // a handler runs (and may process events): no new one
};

}  // namespace platform
