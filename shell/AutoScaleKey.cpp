// The A key: Auto scale, or, while the trace pane's interactive
// line-frequency mode is on, a smaller amplitude of that mode's sine.
#include <array>

#include "shell/FrameCommands.h"
#include "shell/Splitt.h"
#include "shell/Traces.h"

namespace {

// The sine amplitude shrinks by this factor per key press.
constexpr double kSineAmplitudeStep = 1.1;

void OnKeyA(Splitt& frame) { frame.OnKeyA(); }

constexpr std::array kAutoScaleKeyCommands{
    FrameCommand{child_command::kKeyA, &OnKeyA},
};

}  // namespace

void Splitt::OnKeyA() {
  Traces* traces = GetLowerView();
  if (!traces->LineFrequencyModeOn()) {
    AutoScale();
    return;
  }
  traces->sineAmplitude /= kSineAmplitudeStep;
  traces->Refresh();
}

FrameCommandList AutoScaleKeyCommands() { return kAutoScaleKeyCommands; }
