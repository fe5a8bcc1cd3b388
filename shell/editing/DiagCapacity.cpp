/*
 * Builds three parameter dialogs and exchanges their controls with each dialog's own settings. Two
 * of them bind fields and check boxes in DoDataExchange; the Rs / Cm dialog has only radio
 * buttons, so it turns RsCmMethod into a button in OnInitDialog and back into a number in OnOK.
 * Run through EditSettings, a cancelled dialog leaves the live settings as they were.
 */
#include "shell/editing/DiagCapacity.h"

#include <cstddef>

#include "core/settings/SettingsRanges.h"

DiagCapacityAnalysis::DiagCapacityAnalysis() : Dialog(kResourceId, "Capacity Analysis") {
  AddEdit(kSkipCyclesId, "Number of cycles to skip");
  AddEdit(kOffsetPhiId, "Offset phi");
  BeginGroup("RS-Cm compensation");
  AddCheck(kCompensationId, "Rs - Cm compensation used");
  AddEdit(kCompRsId, "Rs in MOhm");
  AddEdit(kCompCmId, "Cm in pF");
  EndGroup();
}

void DiagCapacityAnalysis::DoDataExchange(platform::DataExchange& dx) {
  // A negative count would start the analysis before the segment.
  dx.Int(kSkipCyclesId, settings.CyclesToSkip, settings_range::kCyclesToSkip.min, settings_range::kCyclesToSkip.max);
  dx.Double(kOffsetPhiId, settings.OffsetPhi);
  dx.Check(kCompensationId, settings.RsCmCompensation);
  dx.Double(kCompRsId, settings.CapacityRs);
  dx.Double(kCompCmId, settings.CapacityCm);
}

DiagGetRsCm::DiagGetRsCm() : Dialog(kResourceId, "Get Cm / Rs") {
  AddRadio(kTauAndIntegralId, "Use tau and Integral", true);
  AddRadio(kInitialValueAndIntegralId, "Use initial value and Integral", false);
  AddRadio(kUnusedId, "unused", false);
  DisableInLayout(kUnusedId);
  AddStatic(0, "Put the green cursors on the region to fit the exponential");
  AddStatic(0, "Put the blue cursor on the start of integration (and backextrapolation)");
  AddStatic(0, "Put the red cursors on the region of the steady state (to subtract for the integration)");
}

// Method 0 selects tau and integral, 1 selects initial value and integral; any other stored value
// checks nothing here. The button range runs up to kUnusedId so that the disabled third button
// belongs to the same exclusive group.
bool DiagGetRsCm::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  if (settings.RsCmMethod == 0) CheckRadioButton(kTauAndIntegralId, kUnusedId, kTauAndIntegralId);
  if (settings.RsCmMethod == 1) CheckRadioButton(kTauAndIntegralId, kUnusedId, kInitialValueAndIntegralId);
  return result;
}

// If neither usable button is checked, RsCmMethod keeps its value.
void DiagGetRsCm::OnOK() {
  if (IsDlgButtonChecked(kTauAndIntegralId)) settings.RsCmMethod = 0;
  if (IsDlgButtonChecked(kInitialValueAndIntegralId)) settings.RsCmMethod = 1;
  Dialog::OnOK();
}

DiagAreaSlowComponent::DiagAreaSlowComponent() : Dialog(kResourceId, "Area of slow component") {
  const char* labels[7] = {"IMax", "tau fast (ms)", "tau slow (ms)", "Cf", "Cs", "tau act (ms)", "a act"};
  // The labels, kValueIds, kFitIds and settings.A share one order, which is needed because the
  // control ids do not follow it: i = 3 is "Cf", edit 1427, check box 1429 and A[3].
  for (std::size_t i = 0; i < 7; ++i) {
    AddEdit(kValueIds[i], labels[i]);
    AddCheck(kFitIds[i], "Fit?");
  }
  AddEdit(kArId, "Ar");
  DisableInLayout(kArId);
  AddEdit(kMaxIterId, "MaxIter");
  AddEdit(kStepSizeId, "Step Size");
  AddCheck(kAutoInitId, "Automatically determine initial values (else: manual)");
  AddEdit(kExponentId, "Exponent m");
}

void DiagAreaSlowComponent::DoDataExchange(platform::DataExchange& dx) {
  for (std::size_t i = 0; i < 7; ++i) {
    dx.Double(kValueIds[i], settings.A[i]);
    dx.Check(kFitIds[i], settings.AFit[i]);
  }
  dx.Double(kArId, settings.A[7]);
  dx.Int(kMaxIterId, settings.MaxIter);
  dx.Double(kStepSizeId, settings.StepSize);
  dx.Check(kAutoInitId, settings.SlowComponentAutoInit);
  dx.Double(kExponentId, settings.SlowComponentExponent);
}
