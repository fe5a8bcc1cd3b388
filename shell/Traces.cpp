/*
 * Answers each document update by requesting a repaint of the pane.
 */
#include "shell/Traces.h"

Traces::Traces(Splitt& frame) : Pane(frame) {}

Traces::~Traces() = default;

void Traces::OnUpdate(CVudDoc&, CVudDoc::View*) { Invalidate(); }

void Traces::OnPaint(platform::Canvas&) {}
