// The items of the trace pane's "Pick" menu: edits of the idealised trace of
// the selected entry at the event the right click found.
#include "shell/FrameCommands.h"
#include "shell/Splitt.h"
#include "shell/Traces.h"

namespace {

constexpr int kMoveUp1 = 34193;     // "Pick/Move 1 up"
constexpr int kMoveDown1 = 34194;   // "Pick/Move 1 down"
constexpr int kMoveUp2 = 34195;     // "Pick/Move 2 up"
constexpr int kMoveDown2 = 34196;   // "Pick/Move 2 down"
constexpr int kMoveLeft = 34197;    // "Pick/Move left"
constexpr int kMoveRight = 34198;   // "Pick/Move right"
constexpr int kShorter = 34199;     // "Pick/Shorter"
constexpr int kLonger = 34200;      // "Pick/Longer"
constexpr int kCreateEvent = 34201;  // "Pick/Create Event"
constexpr int kUndo = 34202;         // "Pick/Undo"

template <class Edit>
void OnTraces(Splitt& frame, Edit&& edit) {
  if (Traces* traces = frame.GetLowerView()) edit(*traces);
}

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

FrameCommandList PickCommands() { return kPickCommands; }
