// The A key: Auto scale, or, while the trace pane's interactive
// line-frequency mode is on, a smaller amplitude of that mode's sine.
#include <array>

#include "platform/Frames.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"

namespace {

void OnKeyA(Splitt& frame) { frame.OnKeyA(); }

constexpr std::array kAutoScaleKeyCommands{
    FrameCommand{child_command::kKeyA, &OnKeyA},
};

}  // namespace

void Splitt::OnKeyA() {
  Traces* traces = GetLowerView();
  if (!traces || !traces->LineFrequencyModeOn()) {
    AutoScale();
    return;
  }
  if (platform::MdiChild* child = GetChildWindow()) child->SetActivePane(*traces);
  traces->SineAmplitudeDown();
}

FrameCommandList AutoScaleKeyCommands() { return kAutoScaleKeyCommands; }
