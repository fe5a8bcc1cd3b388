/*
 * Shows the binomial model, its parameters and the data points, and reads them back on OK. A valid
 * record first overwrites the matching settings, which DoDataExchange then ties to the edit fields
 * and check boxes. The model radio buttons are not part of that exchange: OnInitDialog sets them
 * and OnOK reads them. The record is held by reference, so the copy button and the data box work
 * on the caller's object, not on a copy.
 */
#include "shell/singlechannel/DiagBionomFit.h"

#include "core/recording/AmpHistoRecord.h"
#include "core/recording/BinomialRecord.h"
#include "platform/MessageBoxes.h"
#include "singlechannel/BinomialFit.h"

DiagBionomFit::DiagBionomFit(AmpHistoRecord& histogram, BinomialRecord& binomial)
    : Dialog(kResourceId, "Binomial Fit"), histogram_(histogram), binomial_(binomial) {
  BeginGroup("Fit Type");
  AddRadio(kModel0Id, "1 type of independent channel", true);
  AddRadio(kModel0Id + 1, "Channel can be in two \"modes\"", false);
  AddRadio(kModel0Id + 2, "Slow -- Fast gate", false);
  EndGroup();
  AddEdit(kIterationsId, "no of iterations");
  AddEdit(kStepSizeId, "step size");
  AddEdit(kNId, "N channels");
  AddCheck(kFitNId, "Fit?");
  AddEdit(kPId, "p / p1 / pfast");
  AddCheck(kFitPId, "Fit?");
  AddEdit(kP2Id, "p2 / pslow");
  AddCheck(kFitP2Id, "Fit?");
  AddEdit(kN2Id, "channels with p2");
  AddCheck(kFitN2Id, "Fit?");
  AddButton(kCopyFromHistogramId, "Copy Data From Amplitude Histogram");
  AddStatic(1321, "HIT Ctrl+RETURN for a new line");
  AddMultiLineEdit(kDataId, "", 12, 40);
}

void DiagBionomFit::DoDataExchange(platform::DataExchange& dx) {
  dx.Int(kIterationsId, settings.MaxIter);
  dx.Double(kStepSizeId, settings.StepSize);
  dx.Double(kNId, settings.BinomN);
  dx.Check(kFitNId, settings.FitBinomN);
  dx.Double(kPId, settings.BinomP1);
  dx.Check(kFitPId, settings.FitBinomP1);
  dx.Double(kP2Id, settings.BinomP2);
  dx.Check(kFitP2Id, settings.FitBinomP2);
  dx.Double(kN2Id, settings.BinomNP2);
  dx.Check(kFitN2Id, settings.FitBinomNP2);
}

bool DiagBionomFit::OnInitDialog() {
  if (binomial_.valid) {
    settings.BinomialFitType = binomial_.model;
    settings.BinomP1 = binomial_.p;
    settings.FitBinomP1 = binomial_.fitP;
    settings.BinomP2 = binomial_.p2;
    settings.FitBinomP2 = binomial_.fitP2;
    settings.BinomN = binomial_.nChannels;
    settings.FitBinomN = binomial_.fitN;
    settings.BinomNP2 = binomial_.nChannels2;
    settings.FitBinomNP2 = binomial_.fitN2;
  }
  const bool ok = Dialog::OnInitDialog();
  // A stored type other than 1 or 2 falls back to model 0: type 2 checks button 1303, while 7 or
  // -1 checks 1301.
  const int model = settings.BinomialFitType == 1 || settings.BinomialFitType == 2 ? settings.BinomialFitType : 0;
  CheckRadioButton(kModel0Id, kModel0Id + 2, kModel0Id + model);
  // A record without points is filled from the histogram before the box is written, so the box
  // shows the copied data at once.
  if (binomial_.count <= 0) CopyFromHistogram();
  FillDataBox();
  return ok;
}

void DiagBionomFit::OnCommand(int id) {
  if (id != kCopyFromHistogramId) return;
  CopyFromHistogram();
  FillDataBox();
}

void DiagBionomFit::CopyFromHistogram() {
  // The note appears only after a copy that succeeded, and only if there is one.
  if (CopyBinomialDataFromHistogram(histogram_, binomial_) && !histogramNote.empty()) AlertBox(histogramNote);
}

void DiagBionomFit::FillDataBox() { SetDlgItemText(kDataId, BinomialDataText(binomial_)); }

void DiagBionomFit::OnOK() {
  // The last checked button wins, as the window's own buttons would report it.
  for (int m = 0; m < 3; ++m)
    if (IsDlgButtonChecked(kModel0Id + m)) settings.BinomialFitType = m;
  // The box is parsed before the base class handles OK, so unreadable data shows the message and
  // leaves the dialog open.
  const std::string failure = ReadBinomialData(GetDlgItemText(kDataId), binomial_);
  if (!failure.empty()) {
    MessageBoxText(failure, "Sorry");
    return;
  }
  Dialog::OnOK();
}
