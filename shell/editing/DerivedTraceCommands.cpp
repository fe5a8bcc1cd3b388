// The child frame's commands of derived traces; the tree pane runs them
// (TreeDerivedTraces.cpp), all but Calculate Mean as the active pane.
#include "shell/fitting/FitCommandShapes.h"
#include "shell/frame/FrameCommands.h"
#include "shell/fitting/UserFitCommands.h"

namespace {

using namespace derived_trace_command;

template <void (Tree::*Method)()>
void InActiveTree(Splitt& frame) {
  (fit_command::ActiveTree(frame).*Method)();
}

constexpr FrameCommand kCommands[] = {
    {kCalculateMean, [](Splitt& f) { f.GetTreeView()->OnCalculateMean(); }},
    {kDifferentiate, InActiveTree<&Tree::OnDifferentiate>},
    {kSimpleDifferentiate, InActiveTree<&Tree::OnSimpleDifferentiate>},
    {kIntegrate, InActiveTree<&Tree::OnIntegrate>},
    {kSubtractPolyAndIntegrate, InActiveTree<&Tree::OnSubtractPolyAndIntegrate>},
};

}  // namespace

FrameCommandList DerivedTraceCommands() { return kCommands; }
