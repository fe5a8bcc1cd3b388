/*
 * Passes a menu check on to the menu and draws plot markers as outlines, crosses or nested circles
 * around a centre point.
 */
#include "platform/UiHelpers.h"

#include "platform/Canvas.h"
#include "platform/Menu.h"

void SetMenuCheck(bool checked, platform::Menu& menu, int commandId) { menu.SetCheck(commandId, checked); }

void DrawMarker(int type, int x, int y, int s, platform::Canvas& canvas) {
  using platform::Point;
  using platform::Rect;
  switch (type) {
    case 0:
      canvas.Ellipse(Rect{x - s, y - s, x + s, y + s});
      break;
    case 1: {
      // The first corner comes again at the end to close the outline, hence five points.
      const Point box[] = {{x - s, y - s}, {x + s, y - s}, {x + s, y + s}, {x - s, y + s}, {x - s, y - s}};
      canvas.Polyline(box, 5);
      break;
    }
    case 2: {
      const Point tri[] = {{x - s, y + s}, {x + s, y + s}, {x, y - s}, {x - s, y + s}};
      canvas.Polyline(tri, 4);
      break;
    }
    case 3:
      canvas.Line(x - s, y - s, x + s, y + s);
      canvas.Line(x - s, y + s, x + s, y - s);
      break;
    case 4:
      // Half-widths shrink by one: s = 3 draws 3, 2 and 1, s = 0 draws nothing.
      for (int i = 0; i < s; ++i) canvas.Ellipse(Rect{x - s + i, y - s + i, x + s - i, y + s - i});
      break;
    default:
      break;
  }
}
