/*
 * Builds the controls of the noise and spectrum dialogs and moves their values to and from
 * members. Each constructor lays out the controls. One DoDataExchange then serves both directions,
 * filling the controls or, when dx.Saving() is true, reading them back. Radio groups bypass that
 * exchange: OnInitDialog checks the button for the stored choice and OnOK stores the checked one
 * before handing on to the base class.
 */
#include "shell/noise/NoiseDialogs.h"

#include <algorithm>
#include <string>

#include "core/settings/SettingsRanges.h"
#include "noise/Spectrum.h"

DiagNoiseTraceSelection::DiagNoiseTraceSelection() : Dialog(kResourceId, "Select traces for noise") {
  AddCheck(kUseLeakId, "Use leak subtraction for the calculation of the variance");
  AddCheck(kShowLeakSubtractedId, "Show leak subtracted traces for the selection");
  AddCheck(kSubtractBaselineId, "If not: subtract baseline");
}

// The three boxes are exchanged independently. The "If not" of the third label is wording only, so
// leak and baseline subtraction can both come back set.
void DiagNoiseTraceSelection::DoDataExchange(platform::DataExchange& dx) {
  dx.Check(kUseLeakId, settings.NoiseUseLeak);
  dx.Check(kShowLeakSubtractedId, settings.NoiseShowLeakSubtracted);
  dx.Check(kSubtractBaselineId, settings.NoiseSubtractBaseline);
}

DiagNSegsNoise::DiagNSegsNoise() : Dialog(kResourceId, "Number of segments") {
  AddEdit(kSegmentsId, "Number of segments", 8);
  AddCheck(kFlexibleId, "Flexible");
}

// No range is passed for the segment count, so this dialog sets no limits of its own on it.
void DiagNSegsNoise::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kSegmentsId, settings.NumberOfSegments);
  dx.Check(kFlexibleId, settings.FlexibleSegments);
}

NoiseDiag::NoiseDiag() : Dialog(kResourceId, "Noise analysis") {
  AddEdit(kLeakId, "Leak", 12);
  AddCheck(kFitLeakId, "Fit leak");
  AddEdit(kCurrentId, "single channel current", 12);
  AddCheck(kFitCurrentId, "Fit i");
  AddEdit(kChannelsId, "Number of channels", 12);
  AddCheck(kFitChannelsId, "Fit # of channels");
  AddCheck(kBackgroundFromCursorsId, "Determine background from red cursors");
  AddStatic(0, "ELSE:");
  AddCheck(kFitBackgroundId, "Fit background");
  AddEdit(kBackgroundId, "Backgound noise", 12);
  AddEdit(kOpenNoiseId, "open channel noise: fraction of i", 12);
  AddCheck(kFitOpenNoiseId, "Fit open channel noise");
  AddEdit(kIterationsId, "Number of iterations", 8);
}

// Values and fit flags travel separately, so a value is still exchanged when its fit box is off.
// MaxIter is the settings field that LorentzDiag edits too.
void NoiseDiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Double(kLeakId, settings.NoiseLeak);
  dx.Double(kCurrentId, settings.SingleChannelCurrent);
  dx.Double(kChannelsId, settings.NumberOfChannels);
  dx.Double(kBackgroundId, settings.BackgroundNoise);
  dx.Double(kOpenNoiseId, settings.OpenChannelNoise);
  dx.Int(kIterationsId, settings.MaxIter);
  dx.Check(kFitLeakId, settings.FitLeak);
  dx.Check(kFitCurrentId, settings.FitSingleChannelCurrent);
  dx.Check(kFitChannelsId, settings.FitNumberOfChannels);
  dx.Check(kBackgroundFromCursorsId, settings.BackgroundFromRedCursors);
  dx.Check(kFitBackgroundId, settings.FitBackground);
  dx.Check(kFitOpenNoiseId, settings.FitOpenChannelNoise);
}

DiagCopyVarMeanToClipboard::DiagCopyVarMeanToClipboard() : Dialog(kResourceId, "Copy Var-Mean data to clipboard") {
  BeginGroup("var mean");
  AddRadio(kDataId, "Var Mean - data", true);
  AddRadio(kFitLineId, "Var Mean - fit line", false);
  EndGroup();
  BeginGroup("traces");
  AddRadio(kTracesId, "Mean, Variance - traces", false);
  EndGroup();
  AddCheck(kSubtractId, "Subtract background variance and leak");
  AddCheck(kExportSDId, "Export SD of variance");
}

// VarMeanCopyContent is left out here because its radio buttons are handled in OnInitDialog and
// OnOK.
void DiagCopyVarMeanToClipboard::DoDataExchange(platform::DataExchange& dx) {
  dx.Check(kSubtractId, settings.VarMeanSubtractBackground);
  dx.Check(kExportSDId, settings.ExportSDOfVariance);
}

bool DiagCopyVarMeanToClipboard::OnInitDialog() {
  Dialog::OnInitDialog();
  // The stored mode is the offset from kDataId, so the three radio ids must stay consecutive.
  // Clamping keeps a stray setting on a real button: 5 becomes 2 and checks 1003, -1 becomes 0 and
  // checks 1001. The call spans both groups, which clears the constructor's default when another
  // mode is stored.
  CheckRadioButton(kDataId, kTracesId, kDataId + std::clamp(settings.VarMeanCopyContent, 0, 2));
  return true;
}

void DiagCopyVarMeanToClipboard::OnOK() {
  // If no button is checked, the old mode stays. Should two report checked, the higher one wins.
  for (int mode = 0; mode < 3; ++mode)
    if (IsDlgButtonChecked(kDataId + mode)) settings.VarMeanCopyContent = mode;
  Dialog::OnOK();
}

DiagSpectrum::DiagSpectrum() : Dialog(kResourceId, "Spectrum Dialog") {
  AddEdit(kPointsId, "Number of points used in FFT (must be power of 2)", 10);
  AddStatic(0, "... 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144");
  AddEdit(kFromId, "From entry", 8);
  AddEdit(kToId, "To entry", 8);
  AddEdit(kDataPointsId, "Number of data points", 10);
  ReadOnlyInLayout(kDataPointsId);
  AddEdit(kBackgroundPointsId, "Number of background points", 10);
  ReadOnlyInLayout(kBackgroundPointsId);
  const char* labels[6] = {
      "Calculate background spectrum",
      "Concatenate the data stretches in one long one",
      "Overwrite old selection (in case newly selected)",
      "Take all records (else: will be selected if no selection present or if old-selection shall not be used)",
      "Use old selection",
      "Write Spectrum On File",
  };
  // Box k belongs to options[k], so the order of the labels fixes the meaning of each stored
  // option. The ids run from 1001 to 1006.
  for (int k = 0; k < 6; ++k) AddCheck(kFirstOptionId + k, labels[k]);
}

void DiagSpectrum::DoDataExchange(platform::DataExchange& dx) {
  for (int k = 0; k < 6; ++k) dx.Check(kFirstOptionId + k, options[static_cast<std::size_t>(k)]);
  dx.Int(kPointsId, fftPoints);
  // Checked only on the way back, after the line above has read the typed number. While filling,
  // an unsuitable stored length is simply shown.
  if (dx.Saving() && !IsSpectrumLength(fftPoints))
    dx.Refuse(kPointsId, "Please enter a power of two from 2 to 524288.");
  // lastEntry acts as the switch for the limits: with 1 and 40 both fields must lie in 1..40, with
  // 0 no limits are passed.
  if (lastEntry > 0) {
    dx.Int(kFromId, from, firstEntry, lastEntry);
    dx.Int(kToId, to, firstEntry, lastEntry);
  } else {
    dx.Int(kFromId, from);
    dx.Int(kToId, to);
  }
  // Equal numbers pass, giving a range of one entry: 5 to 5 is accepted, 5 to 4 is refused.
  if (dx.Saving() && to < from) dx.Refuse(kToId, "Please enter an entry not before \"From entry\".");
  // The two point counts are for display, so they are written to their fields but not read back.
  if (dx.Saving()) return;
  dx.Int(kDataPointsId, dataPoints);
  dx.Int(kBackgroundPointsId, backgroundPoints);
}

LorentzDiag::LorentzDiag() : Dialog(kResourceId, "Lorentzians") {
  // Sets all 30 flags, although only the first 12 have a box. The others keep this 1 unless the
  // code using the dialog changes them.
  fitFlags.fill(1);
  AddEdit(kFirstFreqId, "First freq to fit", 10);
  AddEdit(kLastFreqId, "Last freq to fit", 10);
  AddCheck(kWholeRangeId, "Use whole freq. range");
  AddCheck(kLogFitId, "Log fit");
  AddCheck(kAutomaticId, "Automatic calculation of initial values");
  BeginGroup("Filter");
  AddRadio(kNoFilterId, "no filter", true);
  AddRadio(kNoFilterId + 1, "Bessel", false);
  AddRadio(kNoFilterId + 2, "Butterworth", false);
  AddRadio(kNoFilterId + 3, "not implemented", false);
  DisableInLayout(kNoFilterId + 3);
  EndGroup();
  AddEdit(kFilterFreqId, "freq of filter", 10);
  AddEdit(kOrderId, "order of filter", 6);
  AddEdit(kBinWidthId, "Delta for binning", 10);
  AddEdit(kComponentsId, "Number of Lorentzians", 6);
  AddStatic(0, "The model has no constant term: white noise takes one\nLorentzian more, whose corner runs beyond the\n"
               "spectrum (shown as \"white noise\").");
  AddEdit(kIterationsId, "Number of iterations", 8);
  AddEdit(kStepId, "step size", 8);
  AddCheck(kIncludeOneOverFId, "Include 1/f");
  AddEdit(kCoefficientId, "Coefficient of 1/f", 12);
  AddCheck(kFitOneOverFId, "Fit 1/f");
  // Even k is an S value, odd k an F value, and each takes two ids. For i = 2, k = 4 gives "S3"
  // with ids 1038 and 1039, and k = 5 gives "F3" with 1040 and 1041.
  for (int i = 0; i < kShownPairs; ++i) {
    for (int k = 2 * i; k < 2 * i + 2; ++k) {
      const std::string name = (k % 2 == 0 ? "S" : "F") + std::to_string(i + 1);
      AddEdit(ValueId(k), name, 12);
      AddCheck(FitId(k), "Fit");
    }
  }
}

void LorentzDiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Double(kFirstFreqId, firstFrequency);
  dx.Double(kLastFreqId, lastFrequency);
  dx.Double(kFilterFreqId, filterFrequency);
  dx.Check(kIncludeOneOverFId, includeOneOverF);
  dx.Check(kLogFitId, logFit);
  dx.Check(kWholeRangeId, wholeRange);
  dx.Check(kAutomaticId, automatic);
  dx.Check(kFitOneOverFId, fitOneOverF);
  // The upper limit is the largest 32-bit int, so in effect only negative orders are ruled out.
  dx.Int(kOrderId, order, 0, 2147483647);
  dx.Double(kBinWidthId, settings.DeltaForBinning);
  dx.Int(kComponentsId, settings.NumberOfComponents, settings_range::kNumberOfComponents.min,
         settings_range::kNumberOfComponents.max);
  dx.Int(kIterationsId, settings.MaxIter);
  dx.Double(kStepId, settings.StepSize);
  dx.Double(kCoefficientId, coefficient);
  // Covers the 12 shown values only; entries 12 to 29 of both arrays pass through the dialog
  // unchanged.
  for (int k = 0; k < 2 * kShownPairs; ++k) {
    dx.Double(ValueId(k), values[static_cast<std::size_t>(k)]);
    dx.Check(FitId(k), fitFlags[static_cast<std::size_t>(k)]);
  }
}

bool LorentzDiag::OnInitDialog() {
  Dialog::OnInitDialog();
  // Any kind other than 1 or 2 is shown as "no filter", including 3, whose button is disabled.
  // Pressing OK then stores 0 in its place.
  const int shown = filterKind == 1 || filterKind == 2 ? filterKind : 0;
  CheckRadioButton(kNoFilterId, kNoFilterId + 3, kNoFilterId + shown);
  return true;
}

void LorentzDiag::OnOK() {
  // The disabled fourth button is not looked at. Counting down lets the lowest checked kind win,
  // and with none checked filterKind stays as it was.
  for (int kind = 2; kind >= 0; --kind)
    if (IsDlgButtonChecked(kNoFilterId + kind)) filterKind = kind;
  Dialog::OnOK();
}

// Holds explanatory text only, so there is no exchange to override and nothing to take back after
// closing.
CursorCovDialog::CursorCovDialog() : Dialog(kResourceId, "Cursors in Autocov") {
  AddStatic(0,
            "Use of cursors in Autocov\n\nThe covariance is calculated between the left green and the blue cursor. "
            "The points bewteen the green cursors are divided into the number of sections chosen. The red cursors "
            "have no function for the autocovariance.");
}
