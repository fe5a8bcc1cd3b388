/*
 * Reaches the document and the main frame through the child frame, so a pane holds just one
 * reference.
 */
#include "shell/Pane.h"

#include "shell/Splitt.h"

Pane::Pane(Splitt& frame) : frame_(frame) {}

CVudDoc& Pane::GetDocument() { return *frame_.GetDoc(); }

CMainFrame& Pane::GetMainFrame() { return frame_.GetMainFrame(); }
