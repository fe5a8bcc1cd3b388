// Keys polled inside long computations, and busy waits.
#pragma once

// The code of the first of the keys i, c, s, F12, F11, F10, y, n, q, a, r, b,
// g, space, Escape found down now or pressed since the last query; 0 when
// none. Letters, space and Escape give their character codes; F12 gives 123,
// F11 1122 and F10 1121, codes no letter has.
int PollKey();
void FlushKeys(int n);
// Forgets the presses of those keys made before now (an Esc that closed an
// earlier dialog, a letter typed into an earlier box), so that a
// computation starting now sees only keys pressed while it runs, or held
// down.
void DiscardPressedKeys();
// Where a long computation that polls STOP and the keys begins (every fit):
// STOP pressed before it and the keys pressed before it are forgotten, so
// that it does the same whatever ran before it.
void BeginPolling();
// Waits for s, y, n, q, a, r, b, g or space and returns its character code.
int WaitForKey();
void Wait(double seconds);

constexpr int kKeyF10 = 1121;
constexpr int kKeyF11 = 1122;
constexpr int kKeyF12 = 123;
