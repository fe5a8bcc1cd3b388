// What the user reads after a command, on the Qt window system, offscreen,
// over the sample recording: the analysis pane shows both factors of a
// product fit, and their parameters in Edit Params, whatever the
// components box says; "Put 1 Cursor at specific index" says where a
// cursor went when it could not go where asked. Screenshots are kept with
// the others.
#include <gtest/gtest.h>

// The program's headers before Qt's: Qt's "slots" keyword would clash with
// the results block's member of that name.
#include "AppQtFixture.h"
#include "platform/InputQuery.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtWindowHost.h"
#include "shell/document/VudDoc.h"
#include "shell/editing/CapacityCommands.h"
#include "shell/fitting/ExpFitCommands.h"
#include "shell/frame/DiagCCC.h"
#include "shell/fitting/ParamsDiag.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/DisplayCommands.h"
#include "shell/tree/Tree.h"
#include "shell/view/VudView.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenuBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vudtest::Settle;

// A canvas of the Qt backend that also keeps the texts drawn on it.
class TextLogCanvas : public platform::QtCanvas {
 public:
  using QtCanvas::QtCanvas;
  struct Line {
    int y;
    std::string text;
  };
  void TextOut(int x, int y, const std::string& text) override {
    if (x == 5) lines.push_back({y, text});
    QtCanvas::TextOut(x, y, text);
  }
  std::vector<Line> lines;
};

// Pixels darker than mid-grey inside the rectangle.
int InkPixels(const QImage& image, const QRect& area) {
  int n = 0;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x) n += qGray(image.pixel(x, y)) < 128;
  return n;
}

class ResultTextsQt : public vudtest::SampleQtTest {
 protected:
  // The menu item `id` chosen in the main window's menu bar.
  bool Choose(int id) {
    QAction* item = vudtest::FindAction(Frame().MainWidget()->menuBar()->actions(), id);
    if (!item) return false;
    item->trigger();
    Settle();
    return true;
  }
  // The analysis pane as the window shows it, saved as `shot`, and the
  // lines its page drew from the left margin, by their text, with their
  // pixels in the window.
  std::map<std::string, int> PaneLines(CVudView& view, const char* shot) {
    QWidget* widget = platform::WidgetOf(view);
    widget->update();
    Settle();
    const QImage shown = widget->grab().toImage();
    const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    shown.save(folder + "/" + shot, "PNG");
    QImage again(widget->size(), QImage::Format_RGB32);
    again.fill(Qt::white);
    TextLogCanvas canvas(&again);
    view.OnPaint(canvas);
    const int h = canvas.GetTextHeight();
    std::map<std::string, int> lines;
    for (const auto& [y, text] : canvas.lines)
      lines[text] = InkPixels(shown, QRect(5, y, canvas.GetTextExtent(text).cx, h));
    return lines;
  }
};

// The named numbers of the pane's lines that are made of name-number pairs
// only ("tauB 5.e-004  e 4.25" gives tauB and e).
std::map<std::string, double> NamedNumbers(const std::map<std::string, int>& lines) {
  std::map<std::string, double> numbers;
  for (const auto& [text, ink] : lines) {
    std::istringstream words(text);
    std::map<std::string, double> pairs;
    std::string name, number;
    bool numeric = true;
    while (numeric && words >> name >> number) {
      char* end = nullptr;
      const double value = std::strtod(number.c_str(), &end);
      numeric = *end == '\0';
      pairs[name] = value;
    }
    if (numeric && !pairs.empty()) numbers.insert(pairs.begin(), pairs.end());
  }
  return numbers;
}

TEST_F(ResultTextsQt, ProductFitsShowBothFactorsWhateverTheComponentsBox) {
  ASSERT_TRUE(SelectEntry(8));
  CVudDoc& doc = *splitt->GetDoc();
  VudSettings& live = app->GetMainFrame()->live;
  live.NumberOfComponents = 1;
  // The rise of the current towards its plateau.
  live.Cursor = {0.05, 0.1, 0.2, 0.6, 0.2};
  CVudView& view = *splitt->GetMainView();
  view.OnViewGeneral();

  const struct {
    int command;
    const char* shot;
  } fits[] = {{exp_fit_command::kFitProductTwoExps, "product-fit.png"},
              {exp_fit_command::kProductTwoExpsFixOne, "product-fit-fix-one.png"}};
  for (const auto& fit : fits) {
    SCOPED_TRACE(fit.shot);
    std::vector<QString> captions;
    if (fit.command == exp_fit_command::kProductTwoExpsFixOne)
      vudtest::AnswerDialogs({[](QDialog& d) { vudtest::Field(d, IODiag::kValueId)->setText("1.5"); }}, captions);
    ASSERT_TRUE(Choose(fit.command));
    const EntryResults& r = doc.recording.GetResults(8);
    ASSERT_EQ(doc.recording.GetFitCurve(8).present, kFitCurveProduct);
    const auto lines = PaneLines(view, fit.shot);
    const auto numbers = NamedNumbers(lines);
    const std::pair<const char*, int> shown[] = {{"tauA", 14}, {"d", 45}, {"tauB", 15}, {"e", 46}, {"amp", 44}};
    for (const auto& [name, slot] : shown) {
      ASSERT_EQ(numbers.count(name), 1u) << name;
      EXPECT_NEAR(numbers.at(name), r[slot], 1e-7 * std::fabs(r[slot])) << name;
    }
    for (const auto& [text, ink] : lines)
      if (text.rfind("tau", 0) == 0 || text.rfind("amp", 0) == 0) EXPECT_GT(ink, 20) << "drawn in the window: " << text;
    if (fit.command == exp_fit_command::kProductTwoExpsFixOne) {
      EXPECT_DOUBLE_EQ(r[14], 0.0015) << "the time constant held";
      EXPECT_EQ(captions.size(), 1u);
    }
  }
  EXPECT_TRUE(messages.empty()) << messages.front();

  // Edit Params (key E) shows what was fitted: tauA, tauB, amp, d, e.
  const EntryResults& r = doc.recording.GetResults(8);
  std::vector<double> shownA;
  vudtest::OnNextModalDialog([&](QDialog& dialog) {
    for (int i = 0; i < 5; ++i)
      if (QLineEdit* edit = vudtest::Field(dialog, ParamsDiag::kValueIds[static_cast<std::size_t>(i)]))
        shownA.push_back(edit->text().toDouble());
    dialog.reject();
  });
  ASSERT_TRUE(app->GetMainWnd()->TriggerCommand(child_command::kEditParams));
  Settle();
  ASSERT_EQ(shownA.size(), 5u);
  const int order[] = {14, 15, 44, 45, 46};
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(shownA[static_cast<std::size_t>(i)], r[order[i]], 1e-9 * std::fabs(r[order[i]])) << i;
}

// The red pair of entry 4 at 300 and 600. The left red cursor asked to go
// to 900 changes places with the right one, and the box says so and how to
// set the pair; set in that order, the pair lands at 900..1000 in silence.
TEST_F(ResultTextsQt, CursorEntrySaysWhereTheCursorWent) {
  ASSERT_TRUE(SelectEntry(3));
  CVudDoc& doc = *splitt->GetDoc();
  VudSettings& live = app->GetMainFrame()->live;
  live.Cursor[0] = doc.IndexToPosition(3, 0, 300);
  live.Cursor[1] = doc.IndexToPosition(3, 0, 600);
  const auto put = [&](int cursor, int index) {
    std::vector<QString> captions;
    vudtest::AnswerDialogs({[cursor](QDialog& d) { vudtest::Field(d, IODiag::kValueId)->setText(QString::number(cursor)); },
                            [index](QDialog& d) { vudtest::Field(d, IODiag::kValueId)->setText(QString::number(index)); }},
                           captions);
    EXPECT_TRUE(Choose(display_command::kCursorAtIndex));
    EXPECT_EQ(captions.size(), 2u);
  };
  const auto red = [&] {
    return std::pair{doc.PositionToIndex(3, 0, live.Cursor[0]), doc.PositionToIndex(3, 0, live.Cursor[1])};
  };

  put(0, 900);
  EXPECT_EQ(red(), (std::pair{600, 900}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            "Cursor 0 (left red) cannot lie right of cursor 1 (right red) at 600: the two changed places. Cursor 0 is at "
            "600, cursor 1 at 900. To set the pair, set cursor 1 first.");
  put(1, 1000);
  put(0, 900);
  EXPECT_EQ(red(), (std::pair{900, 1000}));
  EXPECT_EQ(messages.size(), 1u) << messages.back();
}

// Rs / Cm of one entry: the pane is painted with the fit it made and the
// circuit it gave before the box with that result shows (the pane behind
// the box shows no older fit), one exponential whatever the components box
// says. Entry 1: a passive cell stepped at sample 200 (as in the capacity
// tests: samples of 0.1 pA, the transient decaying over 2 samples).
TEST_F(ResultTextsQt, RsCmShowsItsFitInThePaneBeforeItsBox) {
  ASSERT_TRUE(SelectEntry(0));
  CVudDoc& doc = *splitt->GetDoc();
  VudSettings& live = app->GetMainFrame()->live;
  const int channel = live.GetChannel();
  std::int32_t* samples = doc.recording.GetEntry(0).GetData(channel);
  ASSERT_EQ(doc.recording.GetEntry(0).GetNumPoints(channel), 1200);
  for (int i = 0; i < 1200; ++i)
    samples[i] = static_cast<std::int32_t>(std::lround(-200.0 + (i >= 200 ? 40000.0 * std::exp(-(i - 200) / 2.0) : 0.0) -
                                                       (i >= 800 ? 40000.0 * std::exp(-(i - 800) / 2.0) : 0.0)));
  for (const auto& [cursor, index] : {std::pair{0, 500}, {1, 790}, {2, 201}, {3, 260}, {4, 200}})
    live.Cursor[static_cast<std::size_t>(cursor)] = doc.IndexToPosition(0, 0, index);
  live.NumberOfComponents = 3;
  CVudView& view = *splitt->GetMainView();
  view.OnViewGeneral();
  QWidget* pane = platform::WidgetOf(view);
  Settle();

  struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      paints += event->type() == QEvent::Paint;
      return false;
    }
  } count;
  int paintsBeforeBox = -1;
  backend.SetMessageBoxResponder([&](QMessageBox& box) {
    messages.push_back(box.text().toStdString());
    pane->installEventFilter(&count);
    QCoreApplication::processEvents();
    pane->removeEventFilter(&count);
    paintsBeforeBox = count.paints;
  });
  std::vector<QString> captions;
  vudtest::AnswerDialogs({[](QDialog& d) {
                            vudtest::Field(d, DiagCCC::kFirstId)->setText("1");
                            vudtest::Field(d, DiagCCC::kLastId)->setText("1");
                          },
                          [](QDialog&) {}},
                         captions);
  ASSERT_TRUE(Choose(capacity_command::kRsCmFromStep));
  EXPECT_EQ(captions, (std::vector<QString>{"Rs / Cm", "Get Cm / Rs"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Rs = ", 0), 0u) << messages[0];
  EXPECT_GT(paintsBeforeBox, 0) << "the pane was painted before the box showed";
  const auto lines = PaneLines(view, "rs-cm-pane.png");
  // The current returns to its level before the step (dI = 0): Rm is
  // infinite and Cm no number, which the box says under the result.
  const std::string result = messages[0].substr(0, messages[0].find('\n'));
  EXPECT_EQ(lines.count(result), 1u) << "the result in the pane: " << messages[0];
  EXPECT_EQ(messages[0].substr(result.size()).rfind("\nCm = nan pF and Rm = inf MOhm are not possible: ", 0), 0u)
      << messages[0];
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.first.rfind("tau ", 0) == 0; }), 1);
}

}  // namespace
