/*
 * Collects the settings for both Hidden Markov commands, with idealizeMode choosing between the
 * two uses. The caller fills the public fields before DoModal and reads them after OK; the range
 * buttons are handled outside the data exchange.
 */
#include "shell/models/HMIdealizeDiag.h"

HMIdealizeDiag::HMIdealizeDiag() : Dialog(kResourceId, "Hidden Markov Idealization") {
  AddEdit(kFrom, "from", 8);
  AddEdit(kTo, "to", 8);
  BeginGroup("Range");
  AddRadio(kWholeTrace, "whole trace", true);
  AddRadio(kBetweenGreenCursors, "only between green cursors", false);
  EndGroup();
  AddCheck(kAllEntries, "All entries of series");
  AddEdit(kVoltage, "Voltage (mV)", 10);
  AddCheck(kConcatenate, "Concatenate entries (otherwise each entry separately)");
  AddEdit(kMaxIterations, "Max no. of iterations (per cycle)", 8);
  AddEdit(kStepSize, "Step Size", 8);
}

void HMIdealizeDiag::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kFrom, first);
  dx.Int(kTo, last);
  dx.Check(kAllEntries, allEntries);
  dx.Double(kVoltage, voltage);
  dx.Check(kConcatenate, concatenate);
  dx.Int(kMaxIterations, maxIterations);
  dx.Double(kStepSize, stepSize);
}

bool HMIdealizeDiag::OnInitDialog() {
  Dialog::OnInitDialog();
  CheckRadioButton(kWholeTrace, kBetweenGreenCursors, betweenCursors ? kBetweenGreenCursors : kWholeTrace);
  // Idealizing runs no simplex, so its two settings are locked; fit mode leaves them open and
  // changes the title.
  if (idealizeMode) {
    EnableControl(kMaxIterations, false);
    EnableControl(kStepSize, false);
  } else {
    SetWindowText("Hidden Markov Fit");
  }
  return true;
}

void HMIdealizeDiag::OnOK() {
  // Read before the base class closes the dialog, since DoDataExchange does not carry this choice.
  betweenCursors = IsDlgButtonChecked(kBetweenGreenCursors);
  Dialog::OnOK();
}
