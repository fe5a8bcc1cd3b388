// Small user-interface helpers: menu check marks and plot markers.
#pragma once

namespace platform {
class Canvas;
struct Menu;
}  // namespace platform

void SetMenuCheck(bool checked, platform::Menu& menu, int commandId);

// Draws a point marker in the box x-s..x+s, y-s..y+s with the current pen
// (and brush for circles): 0 circle, 1 square, 2 triangle (apex at y-s),
// 3 diagonal cross, 4 filled circle; other types draw nothing.
void DrawMarker(int type, int x, int y, int s, platform::Canvas& canvas);
