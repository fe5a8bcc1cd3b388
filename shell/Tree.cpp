/*
 * Answers every document update with a repaint request, whoever sent it.
 */
#include "shell/Tree.h"

Tree::Tree(Splitt& frame) : Pane(frame) {}

Tree::~Tree() = default;

void Tree::OnUpdate(CVudDoc&, CVudDoc::View*) { Invalidate(); }

void Tree::OnPaint(platform::Canvas&) {}

void Tree::RefreshComponentControls() {}
