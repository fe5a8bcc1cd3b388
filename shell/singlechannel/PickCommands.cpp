// The items of the trace pane's "Pick" menu: edits of the idealised trace of
// the selected entry at the event the right click found.
#include "shell/frame/FrameCommands.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"

namespace {

using namespace pick_command;

// Runs the edit on the lower pane's traces; without such a pane the command does nothing.
template <class Edit>
void OnTraces(Splitt& frame, Edit&& edit) {
  if (Traces* traces = frame.GetLowerView()) edit(*traces);
}

// The lambdas capture nothing, so they can serve as plain functions in a constant table. The move
// items read their target from t.pick when the command runs, so they use what the pick holds at
// that moment. Left and right, shorter and longer share one method each and differ only in the
// sign of the step.
constexpr FrameCommand kPickCommands[] = {
    {kMoveUp1, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.MoveEvent(t.pick.moveUp1); }); }},
    {kMoveDown1, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.MoveEvent(t.pick.moveDown1); }); }},
    {kMoveUp2, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.MoveEvent(t.pick.moveUp2); }); }},
    {kMoveDown2, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.MoveEvent(t.pick.moveDown2); }); }},
    {kMoveLeft, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.ShiftEvent(-1); }); }},
    {kMoveRight, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.ShiftEvent(+1); }); }},
    {kShorter, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.ResizeEvent(-1); }); }},
    {kLonger, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.ResizeEvent(+1); }); }},
    {kCreateEvent, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.CreateEvent(); }); }},
    {kUndo, [](Splitt& f) { OnTraces(f, [](Traces& t) { t.UndoPick(); }); }},
};

}  // namespace

// The table has static storage and so outlives this call.
FrameCommandList PickCommands() { return kPickCommands; }
