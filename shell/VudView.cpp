/*
 * Answers document updates by requesting a repaint of the whole pane.
 */
#include "shell/VudView.h"

CVudView::CVudView(Splitt& frame) : Pane(frame) {}

CVudView::~CVudView() = default;

void CVudView::OnUpdate(CVudDoc&, CVudDoc::View*) { Invalidate(); }

void CVudView::OnPaint(platform::Canvas&) {}
