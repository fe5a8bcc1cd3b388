// The menu commands of the noise and spectral analyses: the child frame
// takes the record range and hands the command to the pane that owns it.
#include "shell/noise/NoiseDialogs.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/view/VudView.h"

namespace {

// Menu command ids.
constexpr int kNoiseAnalysis = 34073;       // "&Analysis/Noise etc/&Noise analysis\tCtrl+N"
constexpr int kVarMean = 34074;             // "&Analysis/Noise etc/Var-Mean\tCtrl+J"
constexpr int kSpectrum = 34075;            // "&Analysis/Noise etc/Spectr&um\tShift+S"
constexpr int kFitLorentzians = 34076;      // "&Analysis/Noise etc/Fit L&orentzians\tShift+O"
constexpr int kAutocovariance = 34077;      // "&Analysis/Noise etc/Autocovariance (non stationary)"
constexpr int kAutocorrelation = 34078;     // "&Analysis/Noise etc/Autocorrelation (stationary)"
constexpr int kAutocovDifferences = 34089;  // "&Analysis/Rarely Used/Autocovariance using differences"
constexpr int kCopyVariance = 34047;        // "&Edit/rarely used/Copy variance as trace"
constexpr int kExportMeanVariance = 33251;  // "Noise Menu/Export mean and variance data to clipboard"
constexpr int kCursorsHelp = 32851;         // "&Help/&Cursors in autocovariance"

// The range of a command: asked for, or the selection (ask false).
bool TakeRange(Splitt& frame, const char* title, bool ask) {
  frame.GetMainFrame().commandTitle = title;
  return frame.GetRecordRange(ask ? 1 : 0) != 0;
}

constexpr FrameCommand kNoiseCommands[] = {
    {kNoiseAnalysis, [](Splitt& frame) { frame.OnNoiseAnalysis(); }},
    {kVarMean, [](Splitt& frame) { frame.OnVarMean(); }},
    {kSpectrum, [](Splitt& frame) { frame.OnSpectrum(); }},
    {kFitLorentzians, [](Splitt& frame) { frame.OnFitLorentzians(); }},
    {kAutocovariance, [](Splitt& frame) { frame.OnAutocovarianceNonStationary(); }},
    {kAutocorrelation, [](Splitt& frame) { frame.OnAutocorrelation(); }},
    {kAutocovDifferences, [](Splitt& frame) { frame.OnAutocovarianceDifferences(); }},
    {kCopyVariance,
     [](Splitt& frame) {
       if (Tree* tree = frame.GetTreeView()) tree->CopyVarianceAsTrace();
     }},
    {kExportMeanVariance,
     [](Splitt& frame) {
       if (CVudView* view = frame.GetMainView()) view->OnExportMeanVariance();
     }},
    {kCursorsHelp,
     [](Splitt&) {
       CursorCovDialog dialog;
       dialog.DoModal();
     }},
};

}  // namespace

void Splitt::OnNoiseAnalysis() {
  if (!TakeRange(*this, "Noise analysis", true)) return;
  if (Traces* traces = GetLowerView()) traces->NoiseAnalysis();
}

void Splitt::OnVarMean() {
  if (!TakeRange(*this, "Variance-Mean analysis", false)) return;
  if (CVudView* view = GetMainView()) view->OnVarMean();
}

void Splitt::OnSpectrum() {
  if (!TakeRange(*this, "Spectrum", true)) return;
  if (Traces* traces = GetLowerView()) traces->OnSpectrum();
}

void Splitt::OnFitLorentzians() {
  if (!TakeRange(*this, "Fit Lorentzians", false)) return;
  if (CVudView* view = GetMainView()) view->OnFitLorentzians();
}

void Splitt::OnAutocovarianceNonStationary() {
  if (!TakeRange(*this, "Autocovariance", true)) return;
  if (Traces* traces = GetLowerView()) traces->OnAutocovarianceNonStationary();
}

void Splitt::OnAutocovarianceDifferences() {
  if (!TakeRange(*this, "Autocovariance using differences", true)) return;
  if (Traces* traces = GetLowerView()) traces->OnAutocovarianceDifferences();
}

void Splitt::OnAutocorrelation() {
  if (!TakeRange(*this, "Autocorrelation", true)) return;
  if (Traces* traces = GetLowerView()) traces->OnAutocorrelation();
}

FrameCommandList NoiseCommands() { return kNoiseCommands; }
