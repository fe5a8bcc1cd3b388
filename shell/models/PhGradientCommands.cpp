// "&MoreAnalysis/pH Gradients": Construct builds the recording's pH
// profiles from the series the user takes, Fit adjusts the parameters the
// user flags until the simulated profiles match them; both end on page 13.
#include "shell/models/DiagConstructpHGradients.h"
#include "models/ph/PhGradients.h"
#include "platform/Backend.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/view/VudView.h"

namespace {

constexpr int kConstructPhGradients = 34117;  // "&MoreAnalysis/pH Gradients/Construct"
constexpr int kFitPhGradients = 34118;        // "&MoreAnalysis/pH Gradients/Fit"

}  // namespace

void CVudView::ConstructPhGradients() {
  Recording& recording = GetDocument().recording;
  PhGradientModel& model = recording.header.phModel;
  PhGradientModel trial;
  trial.CopyParameters(model);
  DiagConstructpHGradients dialog(trial, recording, false);
  if (dialog.DoModal() != platform::IDOK) return;
  platform::WaitCursor wait;
  const int channel = Live().GetChannel();
  // The recording's model changes only when the profiles could be built.
  if (!ConstructFromPulseTrain(trial, recording, channel)) return;
  model.CopyParameters(trial);
  if (!ConstructFromPulseTrain(model, recording, channel)) MessageBoxText("ERROR in GRADIENT CONSTRUCT", "Sorry");
  GetDocument().SetModifiedFlag();
  OnViewPhGradients();
}

void CVudView::FitPhGradients() {
  Recording& recording = GetDocument().recording;
  PhGradientModel& model = recording.header.phModel;
  if (!model.present) {
    MessageBoxText("Please coonstruct first the gradients", "Sorry");
    return;
  }
  DiagConstructpHGradients dialog(model, recording, true);
  if (dialog.DoModal() != platform::IDOK) return;
  platform::WaitCursor wait;
  BeginPolling();
  const bool fitted = ::FitPhGradients(model, [this](const std::string& line) {
    phFitProgress = line;
    Invalidate(false);
    UpdateWindow();
  });
  phFitProgress.clear();
  GetDocument().SetModifiedFlag();
  if (fitted) OnViewPhGradients();
  else Invalidate(true);
}

namespace {

constexpr FrameCommand kPhGradientCommands[] = {
    {kConstructPhGradients, [](Splitt& frame) { frame.GetMainView()->ConstructPhGradients(); }},
    {kFitPhGradients, [](Splitt& frame) { frame.GetMainView()->FitPhGradients(); }},
};

}  // namespace

FrameCommandList PhGradientCommands() { return kPhGradientCommands; }
