/*
 * Lays out four exponentials and the histogram settings, and exchanges them with params and
 * settings. The second time constant differs from the others: three radio buttons replace its Fit
 * box, and they stand for two fields, linkTau2 and fitTau[1]. OnInitDialog turns these fields into
 * a button and OnOK turns the button back into the fields.
 */
#include "shell/singlechannel/DiagDwellTimes.h"

#include <string>

DiagDwellTimes::DiagDwellTimes() : Dialog(kResourceId, "Dwell time histograms") {
  AddEdit(kExpCountId, "# of exponentials");
  AddStatic(1102, "taus are in msec");
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i + 1);
    if (i == 1) {
      BeginGroup("tau2");
      AddEdit(TauId(i), "tau2");
      AddRadio(kTau2FitId, "Fit", true);
      AddRadio(kTau2LinkId, "=f*tau1", false);
      AddRadio(kTau2FixId, "fix", false);
      AddEdit(kFactorId, "factor");
      EndGroup();
    } else {
      AddEdit(TauId(i), "tau" + n);
      AddCheck(TauFitId(i), "Fit");
    }
    AddEdit(AmplitudeId(i), "a" + n);
    AddCheck(AmplitudeFitId(i), "Fit");
  }
  AddCheck(kLogScaleId, "logarithmic scale");
  AddEdit(kMinLogValueId, "min value for log scale");
  AddEdit(kBinWidthId, "Bin width dwellt. histo (ms)");
  AddEdit(kMinDwellId, "min dwelltime (ms)");
  AddEdit(kIterationsId, "no of iterations");
  AddEdit(kStepSizeId, "step size");
}

void DiagDwellTimes::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kExpCountId, params.expCount, 0, 4);
  for (int i = 0; i < 4; ++i) {
    const auto s = static_cast<std::size_t>(i);
    dx.Double(TauId(i), params.taus[s]);
    // Index 1 has no Fit check box, so TauFitId(1) = 1115 names no control here and must be
    // skipped.
    if (i != 1) dx.Check(TauFitId(i), params.fitTau[s]);
    dx.Double(AmplitudeId(i), params.amplitudes[s]);
    dx.Check(AmplitudeFitId(i), params.fitAmplitude[s]);
  }
  dx.Double(kFactorId, params.tauRatio);
  dx.Check(kLogScaleId, settings.DwellLogScale);
  dx.Double(kMinLogValueId, settings.MinLogValue);
  dx.Double(kBinWidthId, settings.DwellHistoBinWidth);
  dx.Double(kMinDwellId, settings.MinDwellTime);
  dx.Int(kIterationsId, settings.MaxIter);
  dx.Double(kStepSizeId, settings.StepSize);
}

bool DiagDwellTimes::OnInitDialog() {
  const bool ok = Dialog::OnInitDialog();
  // The link takes precedence: with linkTau2 = 1 and fitTau[1] = 1, "=f*tau1" is checked, not
  // "Fit".
  const int checked = params.linkTau2 ? kTau2LinkId : (params.fitTau[1] ? kTau2FitId : kTau2FixId);
  CheckRadioButton(kTau2FitId, kTau2FixId, checked);
  return ok;
}

void DiagDwellTimes::OnOK() {
  params.linkTau2 = IsDlgButtonChecked(kTau2LinkId) ? 1 : 0;
  // While tau2 is linked its fit flag keeps its former value; otherwise "Fit" gives 1 and "fix"
  // gives 0.
  if (!params.linkTau2) params.fitTau[1] = IsDlgButtonChecked(kTau2FitId) ? 1 : 0;
  Dialog::OnOK();
}
