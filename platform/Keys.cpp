#include "platform/Keys.h"

#include "platform/Backend.h"

namespace {

struct PolledKey {
  int virtualKey;
  int code;
};

}  // namespace

int PollKey() {
  using namespace platform;
  // F10 and F11 share their virtual-key codes with the letters y and z; they
  // are reported with codes of their own so that a computation waiting for
  // "y" is not answered by F10.
  const PolledKey keys[] = {
      {KeyCodeOfChar('i'), 'i'}, {KeyCodeOfChar('c'), 'c'}, {KeyCodeOfChar('s'), 's'},
      {VK_F12, kKeyF12},         {VK_F11, kKeyF11},         {VK_F10, kKeyF10},
      {KeyCodeOfChar('y'), 'y'}, {KeyCodeOfChar('n'), 'n'}, {KeyCodeOfChar('q'), 'q'},
      {KeyCodeOfChar('a'), 'a'}, {KeyCodeOfChar('r'), 'r'}, {KeyCodeOfChar('b'), 'b'},
      {KeyCodeOfChar('g'), 'g'}, {VK_SPACE, ' '},           {VK_ESCAPE, 27},
  };
  Backend& ui = Current();
  for (const auto& k : keys)
    if (ui.QueryKey(k.virtualKey)) return k.code;
  return 0;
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
