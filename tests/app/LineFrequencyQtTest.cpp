// Line-frequency removal on the Qt window system, offscreen, with the keys
// as the keyboard delivers them to the trace pane: the sine mode's keys,
// Esc with its question, and B through the form of the "Line freq." dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "AppQtFixture.h"
#include "shell/noise/LineFreqDiag.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using vudtest::OnNextModalDialog;
using vudtest::SampleQtTest;
using vudtest::Settle;

// Both sine tests enter the mode with this command; the B test leaves it out, as B is pressed with
// the mode off.
constexpr int kRemoveLineFreqInteractively = 34111;

// Starts each test with one entry of the sample recording selected and the keyboard focus on the
// lower trace pane, whose widget then gets the key events directly.
class LineFrequencyQtTest : public SampleQtTest {
 protected:
  void SetUp() override {
    SampleQtTest::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function, so it is
    // checked here before the document and the panes are used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The first entry of the first series.
    ASSERT_TRUE(SelectEntry(0));
    ASSERT_TRUE(Doc().entrySelected);
    pane = splitt->GetLowerView();
    auto& child = dynamic_cast<platform::QtMdiChild&>(*Frame().ActiveChild());
    paneWidget = child.PaneWidget(*pane);
    paneWidget->setFocus(Qt::OtherFocusReason);
  }
  void TearDown() override {
    // The tests change samples, so the flag is cleared before the base class tears the program
    // down. The check covers a SetUp that ended early.
    if (splitt) Doc().SetModifiedFlag(false);
    SampleQtTest::TearDown();
  }
  // Returns a copy, so a test can hold the samples from before a command and compare them with
  // those after it.
  std::vector<std::int32_t> Samples(int e) {
    const auto s = Doc().recording.GetEntry(e).ChannelSamples(0);
    return {s.begin(), s.end()};
  }
  // Sends press and release straight to the pane and returns once both are handled. Only codes
  // below 0x7f carry a text, so Esc has none; a letter's text is its capital even without Shift,
  // which leaves the modifier to tell G from Shift+G.
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, key < 0x7f ? QString(QChar(key)) : QString());
    QCoreApplication::sendEvent(paneWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(paneWidget, &release);
    Settle();
  }

  Traces* pane = nullptr;
  QWidget* paneWidget = nullptr;
};

TEST_F(LineFrequencyQtTest, SineModeKeysAndEscWithTheQuestion) {
  const int e = Doc().selectedIndex;
  ASSERT_TRUE(Frame().TriggerCommand(kRemoveLineFreqInteractively));
  Settle();
  ASSERT_TRUE(pane->LineFrequencyModeOn());
  // Known values replace those the mode derived from the entry, so that each key's step can be
  // checked: Shift+A takes 100 to 110, G takes 50 to 40 and Shift+P takes 0 to 0.1.
  pane->sineAmplitude = 100.0;
  pane->sinePhase = 0.0;
  pane->sineFrequency = 50.0;
  Press(Qt::Key_A, Qt::ShiftModifier);
  EXPECT_NEAR(pane->sineAmplitude, 110.0, 1e-9);
  Press(Qt::Key_G);
  EXPECT_NEAR(pane->sineFrequency, 40.0, 1e-9);
  Press(Qt::Key_P, Qt::ShiftModifier);
  EXPECT_NEAR(pane->sinePhase, 0.1, 1e-12);

  const std::vector<std::int32_t> before = Samples(e);
  std::string question;
  // Set before Esc is pressed, because the question is asked and answered before Press returns.
  backend.SetMessageBoxResponder([&](QMessageBox& box) {
    question = box.text().toStdString();
    if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->click();
  });
  Press(Qt::Key_Escape);
  EXPECT_EQ(question, "Do Subtract the sine wave?");
  EXPECT_FALSE(pane->LineFrequencyModeOn());
  const std::vector<std::int32_t> after = Samples(e);
  ASSERT_EQ(after.size(), before.size());
  // The first, an inner and the last sample. The sine is truncated toward zero before it is
  // subtracted: 3.7 takes 3 off a sample, -3.7 adds 3. The pane must keep its sine values after
  // the mode ends for this comparison to hold.
  for (std::size_t i : {std::size_t{0}, std::size_t{57}, before.size() - 1})
    EXPECT_EQ(after[i], before[i] - static_cast<std::int32_t>(std::trunc(pane->SineValueAt(static_cast<long long>(i)))))
        << i;
  EXPECT_EQ(app->GetMainFrame()->traceClipboard.recording.GetEntryCount(), 1);
}

TEST_F(LineFrequencyQtTest, BOpensTheDialogAndChangesTheSelectedEntry) {
  const int e = Doc().selectedIndex;
  const std::vector<std::int32_t> before = Samples(e);
  QString caption, from;
  OnNextModalDialog([&](QDialog& dialog) {
    caption = dialog.windowTitle();
    auto field = [&](int id) { return dialog.findChild<QLineEdit*>(QStringLiteral("control_%1").arg(id)); };
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("control_%1").arg(platform::IDOK));
    // With a control missing the dialog is closed all the same, so the modal loop ends; `from`
    // then stays empty and fails its check below.
    if (!field(LineFreqDiag::kRoundsId) || !field(LineFreqDiag::kIterationsId) || !field(LineFreqDiag::kFromId) ||
        !ok) {
      dialog.reject();
      return;
    }
    from = field(LineFreqDiag::kFromId)->text();
    field(LineFreqDiag::kRoundsId)->setText(QStringLiteral("1"));
    field(LineFreqDiag::kIterationsId)->setText(QStringLiteral("5"));
    ok->click();
  });
  Press(Qt::Key_B);
  EXPECT_EQ(caption, QStringLiteral("Line freq."));
  // The dialog counts entries from 1: index 0 shows as "1".
  EXPECT_EQ(from, QString::number(e + 1));
  VudSettings& live = app->GetMainFrame()->live;
  EXPECT_EQ(live.LineFitRounds, 1);
  EXPECT_EQ(live.LineFitIterations, 5);
  EXPECT_NE(Samples(e), before);
  ASSERT_EQ(app->GetMainFrame()->traceClipboard.recording.GetEntryCount(), 1);
  // The message text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(messages.empty()) << messages.front();
}


// The mode as the user sees it, grabbed from the offscreen window: the sine
// starts on the scale of the entry (sqrt(2) times its SD, the amplitude of
// pure pick-up), and the key help and the change of the sum of squares are
// drawn below the row of Set buttons, where nothing covers them.
TEST_F(LineFrequencyQtTest, SineModeStartsOnTheTracesScaleWithItsTextsInView) {
  const std::vector<std::int32_t> y = Samples(Doc().selectedIndex);
  double mean = 0.0, variance = 0.0;
  for (std::int32_t v : y) mean += static_cast<double>(v) / static_cast<double>(y.size());
  // Divided by n, not n - 1: with 1000 samples the other divisor would shift the amplitude by
  // about 0.05 %, far outside the relative tolerance of 1e-9 below. A sine of amplitude 10 has a
  // variance of 50, and sqrt(2 * 50) gives the 10 back.
  for (std::int32_t v : y) variance += (v - mean) * (v - mean) / static_cast<double>(y.size());
  ASSERT_TRUE(Frame().TriggerCommand(kRemoveLineFreqInteractively));
  Settle();
  ASSERT_TRUE(pane->LineFrequencyModeOn());
  EXPECT_NEAR(pane->sineAmplitude, std::sqrt(2.0 * variance), 1e-9 * std::sqrt(2.0 * variance));

  paneWidget->update();
  Settle();
  const QImage image = paneWidget->grab().toImage();
  const QString folder = QStringLiteral(VUD_BINARY_DIR "/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/sine_mode.png", "PNG"));
  // Stays 0 when no visible Set button is found, which the assertion after the loop catches before
  // any rows are counted.
  int buttonsBottom = 0;
  for (QPushButton* button : paneWidget->findChildren<QPushButton*>())
    if (button->isVisible() && button->text().startsWith(QStringLiteral("Set ")))
      buttonsBottom = std::max(buttonsBottom, button->geometry().bottom());
  ASSERT_GT(buttonsBottom, 0) << "the Set buttons";
  // Dark text pixels in the two lines below the buttons, left of the overview strip.
  auto darkIn = [&](int top, int bottom) {
    // Counts pixels with a grey value below 100 in columns 10 to 299, both end rows included.
    int n = 0;
    for (int row = top; row <= bottom; ++row)
      for (int x = 10; x < 300; ++x) n += qGray(image.pixel(x, row)) < 100;
    return n;
  };
  // The rows follow from the font height: with buttons ending at row 30 and a height of 15, the
  // key help is looked for in rows 31 to 45 and the sum of squares in rows 46 to 62.
  const int line = QFontMetrics(paneWidget->font()).height();
  EXPECT_GT(darkIn(buttonsBottom + 1, buttonsBottom + line), 50) << "the key help";
  EXPECT_GT(darkIn(buttonsBottom + line + 1, buttonsBottom + 2 * line + 2), 20) << "the change of the sum of squares";
}

}  // namespace
