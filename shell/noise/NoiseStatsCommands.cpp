// "&Analysis/Rarely Used": the noise-statistics fits of slices. The child
// frame asks for the record range and runs the trace pane's command.
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"

namespace {

constexpr int kFitPfPs = 34085;               // "&Analysis/Rarely Used/Fit pf ps"
constexpr int kFitPBinom = 34086;             // "&Analysis/Rarely Used/Fit PBinom"
constexpr int kFitBinomDifferences = 34087;   // "&Analysis/Rarely Used/Fit Binom Differences"
constexpr int kFitPfPsDiff = 34088;           // "&Analysis/Rarely Used/Fit pf ps diff"

void Run(Splitt& frame, const char* title, void (Traces::*body)()) {
  frame.GetMainFrame().commandTitle = title;
  if (!frame.GetRecordRange(1)) return;
  if (Traces* traces = frame.GetLowerView()) (traces->*body)();
}

constexpr FrameCommand kNoiseStatsCommands[] = {
    {kFitPfPs, [](Splitt& frame) { Run(frame, "Fit pfps", &Traces::FitPfPs); }},
    {kFitPBinom, [](Splitt& frame) { Run(frame, "Fit pbinom", &Traces::FitPBinom); }},
    {kFitBinomDifferences, [](Splitt& frame) { Run(frame, "Fit binom differences", &Traces::FitBinomDifferences); }},
    {kFitPfPsDiff, [](Splitt& frame) { Run(frame, "Fit pfps diff", &Traces::FitPfPsDiff); }},
};

}  // namespace

FrameCommandList NoiseStatsCommands() { return kNoiseStatsCommands; }
