/*
 * Exercises message boxes, the clipboard, key polling, the stop flag and the drawing and menu
 * helpers without a real window. The free functions under test take no backend argument; they
 * reach the scripted one through the ScopedBackend each test sets up, and the test then reads the
 * backend's log. Marker drawing goes to a recording canvas instead, whose operations are counted.
 */
#include <gtest/gtest.h>

#include "platform/Clipboard.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/UiHelpers.h"
#include "platform/Menu.h"
#include "platform/System.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"

using namespace platform;

TEST(MessageBoxes, CaptionsTextsAndAnswers) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  AlertBox("could not read header");
  MessageBoxDouble(1234567, "value");
  MessageBoxInt(-3, "count");
  MessageBoxUnsigned(7, "n");
  // Queued just ahead of the question it is meant for; the next question finds no answer left.
  ui.AnswerMessage(IDNO);
  EXPECT_EQ(AskYesNo("Sure to overwrite x", "Please confirm"), IDNO);
  EXPECT_EQ(AskYesNoCancel("Save changes?", "Vud"), IDYES) << "unscripted questions get the default";
  ASSERT_EQ(ui.Messages().size(), 6u);
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  EXPECT_EQ(ui.Messages()[0].text, "could not read header");
  EXPECT_FALSE(ui.Messages()[0].owned);
  EXPECT_EQ(ui.Messages()[0].buttons, Buttons::OK);
  // Six significant digits and a three-digit exponent.
  EXPECT_EQ(ui.Messages()[1].text, "1.23457e+006");
  EXPECT_EQ(ui.Messages()[2].text, "-3");
  EXPECT_EQ(ui.Messages()[3].text, "7");
  EXPECT_EQ(ui.Messages()[4].answer, IDNO);
  // Only the last question counts as unscripted; the four boxes with nothing to choose do not.
  EXPECT_EQ(ui.UnscriptedCount(), 1);
}

TEST(Clipboard, TextBothWays) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  std::string text = "x";
  GetClipboardText(text);
  EXPECT_EQ(text, "x") << "an empty clipboard adds nothing";
  CopyTextToClipboard("1\t2\r\n");
  GetClipboardText(text);
  // The clipboard text is appended to the string, so the earlier x remains in front.
  EXPECT_EQ(text, "x1\t2\r\n");
}

TEST(Keys, PollOrderAndFunctionKeys) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  EXPECT_EQ(PollKey(), 0);
  ui.PressKey(KeyCodeOfChar('s'));
  ui.PressKey(KeyCodeOfChar('i'));
  EXPECT_EQ(PollKey(), 'i') << "i is tested before s";
  EXPECT_EQ(PollKey(), 's');
  EXPECT_EQ(PollKey(), 0) << "a press is reported once";
  ui.PressKey(VK_F10);
  EXPECT_EQ(PollKey(), kKeyF10);
  // VK_F10 has the same code as the letter y, and VK_F11 the same as z, so function keys need
  // results of their own to stay distinct from typed letters.
  EXPECT_NE(kKeyF10, 'y');
  ui.PressKey(VK_F11);
  EXPECT_NE(PollKey(), 'z');
  ui.HoldKey(VK_ESCAPE, true);
  EXPECT_EQ(PollKey(), 27);
  EXPECT_EQ(PollKey(), 27) << "a held key stays down";
  // Escape is released first, because a held key goes on being reported and would hide whether the
  // flush worked.
  ui.HoldKey(VK_ESCAPE, false);
  ui.PressKey(KeyCodeOfChar('q'));
  FlushKeys(1);
  EXPECT_EQ(PollKey(), 0);
}

TEST(Keys, WaitsKeepTheWindowAlive) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  const int before = ui.Polls();
  Wait(0.2);
  EXPECT_GT(ui.Polls(), before) << "pending events are processed while waiting";
  ui.PressKey(KeyCodeOfChar('n'));
  ui.PressKey(KeyCodeOfChar('s'));
  EXPECT_EQ(WaitForKey(), 's');
}

TEST(StopFlag, ScriptedPressIsSeenAtTheThirdPoll) {
  ScriptedBackend ui;
  ScopedBackend guard(ui);
  // The flag is not part of the backend, so it is cleared here against an earlier stop and again
  // at the end, to keep this press from reaching later tests.
  StopFlag() = 0;
  ui.PressStopAtPoll(3);
  EXPECT_FALSE(PollStop());
  EXPECT_FALSE(PollStop());
  EXPECT_TRUE(PollStop());
  StopFlag() = 0;
}

TEST(UiHelpers, MarkersAndMenuChecks) {
  RecordingCanvas canvas;
  using K = CanvasOp::Kind;
  // Each row gives a marker type, the operation to count and how many are expected. Type 9 is not
  // a known marker and must draw no ellipse.
  struct Case {
    int type;
    K kind;
    int count;
  } cases[] = {{0, K::Ellipse, 1}, {1, K::Polyline, 1}, {2, K::Polyline, 1}, {3, K::LineTo, 2}, {4, K::Ellipse, 5}, {9, K::Ellipse, 0}};
  for (const auto& c : cases) {
    canvas.Clear();
    DrawMarker(c.type, 50, 60, 5, canvas);
    EXPECT_EQ(canvas.Count(c.kind), c.count) << "type " << c.type;
  }
  canvas.Clear();
  DrawMarker(2, 50, 60, 5, canvas);
  const auto& tri = canvas.Ops()[0].points;
  // y grows downwards: with centre 60 and size 5 the apex is at 55 and the base at 65.
  EXPECT_EQ(tri[2], (Point{50, 55})) << "apex at y - s";
  EXPECT_EQ(tri[0].y, 65);

  Menu menu;
  MenuItem sub;
  sub.text = "&View";
  sub.submenu.push_back(MenuItem::Command(32800, "&Overlay"));
  menu.items.push_back(sub);
  // The command sits inside a submenu, so both SetMenuCheck and Find have to descend to reach it.
  SetMenuCheck(true, menu, 32800);
  EXPECT_TRUE(menu.Find(32800)->checked);
  SetMenuCheck(false, menu, 32800);
  EXPECT_FALSE(menu.Find(32800)->checked);
}
