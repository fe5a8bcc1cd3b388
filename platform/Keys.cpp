#include "platform/Keys.h"

#include "platform/Backend.h"
#include "platform/System.h"

namespace {

struct PolledKey {
  int virtualKey;
  int code;
};

// F10 and F11 share their virtual-key codes with the letters y and z; they
// are reported with codes of their own so that a computation waiting for
// "y" is not answered by F10.
const PolledKey kPolledKeys[] = {
    {platform::KeyCodeOfChar('i'), 'i'}, {platform::KeyCodeOfChar('c'), 'c'}, {platform::KeyCodeOfChar('s'), 's'},
    {platform::VK_F12, kKeyF12},         {platform::VK_F11, kKeyF11},         {platform::VK_F10, kKeyF10},
    {platform::KeyCodeOfChar('y'), 'y'}, {platform::KeyCodeOfChar('n'), 'n'}, {platform::KeyCodeOfChar('q'), 'q'},
    {platform::KeyCodeOfChar('a'), 'a'}, {platform::KeyCodeOfChar('r'), 'r'}, {platform::KeyCodeOfChar('b'), 'b'},
    {platform::KeyCodeOfChar('g'), 'g'}, {platform::VK_SPACE, ' '},           {platform::VK_ESCAPE, 27},
};

}  // namespace

int PollKey() {
  platform::Backend& ui = platform::Current();
  for (const auto& k : kPolledKeys)
    if (ui.QueryKey(k.virtualKey)) return k.code;
  return 0;
}

void DiscardPressedKeys() {
  platform::Backend& ui = platform::Current();
  for (const auto& k : kPolledKeys) ui.QueryKey(k.virtualKey);
  ui.ForgetKeys();
}

void BeginPolling() {
  platform::StopFlag() = 0;
  DiscardPressedKeys();
}

void FlushKeys(int n) {
  for (int i = 0; i < n; ++i) PollKey();
}

int WaitForKey() {
  using namespace platform;
  const char keys[] = {'s', 'y', 'n', 'q', 'a', 'r', 'b', 'g', ' '};
  Backend& ui = Current();
  for (;;) {
    ui.ProcessEvents();
    for (char c : keys) {
      if (ui.QueryKey(c == ' ' ? VK_SPACE : KeyCodeOfChar(c))) {
        Wait(0.2);
        return c;
      }
    }
  }
}

void Wait(double seconds) {
  platform::Backend& ui = platform::Current();
  const double end = ui.NowMilliseconds() + seconds * 1000.0;
  // The window stays alive while we wait: pending events are processed.
  while (ui.NowMilliseconds() < end) ui.ProcessEvents();
}
