// Settings / Edit Params (key E): the parameter array A[0..31] and its fit
// flags, edited on a copy of the live settings.
#include "shell/fitting/ParamsDiag.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"

void Splitt::OnEditParams() {
  ParamsDiag dialog;
  dialog.settings = mainFrame_.live;
  if (dialog.DoModal() != platform::IDOK) return;
  mainFrame_.live = dialog.settings;
  mainFrame_.PushSettingsUndo();
  RedrawPanes();
}

namespace {

constexpr FrameCommand kParamsCommands[] = {
    {child_command::kEditParams, [](Splitt& frame) { frame.OnEditParams(); }},
};

}  // namespace

FrameCommandList ParamsCommands() { return kParamsCommands; }
