/*
 * Builds two modeless-in-content help texts purely in their constructors: every line is a static
 * with id 0, shown in the order it is added, and no control hands data back.
 */
#include "shell/frame/HelpDialogs.h"

KeyDiag::KeyDiag() : Dialog(kResourceId, "Help: Basic function keys") {
  AddStatic(0, "Arrow keys: move in the tree when the tree pane is active.");
  AddStatic(0, "Tab: moves the input focus between the panes.");
  AddStatic(0, "Space: selects the next cursor.");
  // Several sentences run over two statics, as here and in the next line, so such pairs have to
  // stay adjacent and in order.
  AddStatic(0, "Shift + Left/Right arrow: moves the selected cursor by about one pixel;");
  AddStatic(0, "Ctrl + Left/Right arrow: by about 50 pixels.");
  AddStatic(0, "Alt + Left/Right arrow: moves all cursors by the time increment of the relevant segment.");
  AddStatic(0, "Shift + Up/Down arrow: moves the selected horizontal cursor by about one pixel;");
  AddStatic(0, "Page Up/Page Down: by about 50 pixels.");
  AddStatic(0, "Keypad + and -: double or halve the display gain.");
  AddStatic(0, "Tree pane: a right click or Return shows the selected item and makes it the one analysed;");
  AddStatic(0, "a double left click expands or collapses it.");
  AddStatic(0, "Vertical cursors move with the left mouse button, horizontal cursors with the right one.");
}

HelpCursorRCFiltExpFit::HelpCursorRCFiltExpFit() : Dialog(kResourceId, "Help: cursors in autocovariance") {
  // One static holds the whole text, with \r\n as its line break. The pairs it describes start at
  // index 4, so a1 is at 4, tau1 at 5 and a2 at 6.
  AddStatic(0,
            "Fit of an RC-filtered exponential: t0 lies to the right of the blue cursor and to the left of the "
            "left green cursor; the fit ends at the right green cursor.\r\n"
            "Parameter array: 0: t0 in ms, 1: R in MOhm, 2: C in pF, 3: a0, then pairs ai, taui from index 4.");
}
