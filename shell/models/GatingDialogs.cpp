/*
 * Builds the three gating cell dialogs in code and moves their values between the controls and a
 * private copy of the cell. The helpers come in pairs, one adding a group of controls and one
 * binding the same ids to fields, so a new field needs both halves. The kind radio buttons stand
 * outside this exchange: CheckKind sets them when a dialog opens and ReadKind reads them after
 * UpdateData has succeeded. The caller's cell is never written here; the command copies the values
 * it wants from the public cell member once the dialog has closed.
 */
#include "shell/models/GatingDialogs.h"

#include <utility>

#include "platform/MessageBoxes.h"

using namespace gating_controls;

namespace {

void AddValueWithFit(platform::Dialog& d, int edit, int fit, const char* label) {
  d.AddEdit(edit, label, 12);
  d.AddCheck(fit, "Fit");
}

// The ids are parameters because the combined dialog shows these rows twice, for the IV and for
// the tail set. They are plain ints, so the compiler does not notice two that are swapped.
void AddCellRows(platform::Dialog& d, int rs, int fitRs, int rm, int fitRm, int cm, int fitCm) {
  AddValueWithFit(d, rs, fitRs, "Rs (MOhm)");
  AddValueWithFit(d, rm, fitRm, "Rm (MOhm)");
  AddValueWithFit(d, cm, fitCm, "Cm (pF)");
}

// Works in both directions, as dx decides: the fields fill the controls, or the controls are read
// back into the fields. The ids must be given in the same order as to AddCellRows.
void BindCell(platform::DataExchange& dx, GatingDataSet& set, int rs, int fitRs, int rm, int fitRm, int cm, int fitCm) {
  dx.Double(rs, set.rs);
  dx.Check(fitRs, set.fitRs);
  dx.Double(rm, set.rm);
  dx.Check(fitRm, set.fitRm);
  dx.Double(cm, set.cm);
  dx.Check(fitCm, set.fitCm);
}

void AddRates(platform::Dialog& d) {
  AddValueWithFit(d, kAlpha0, kFitAlpha0, "alpha0 (sec-1)");
  AddValueWithFit(d, kBeta0, kFitBeta0, "beta0 (sec-1)");
  AddValueWithFit(d, kZTotal, kFitZTotal, "z Total");
  AddValueWithFit(d, kZAlpha, kFitZAlpha, "z alpha");
}

void BindRates(platform::DataExchange& dx, GatingCell& c) {
  dx.Double(kAlpha0, c.alpha0);
  dx.Check(kFitAlpha0, c.fitAlpha0);
  dx.Double(kBeta0, c.beta0);
  dx.Check(kFitBeta0, c.fitBeta0);
  dx.Double(kZTotal, c.zTotal);
  dx.Check(kFitZTotal, c.fitZTotal);
  dx.Double(kZAlpha, c.zAlpha);
  dx.Check(kFitZAlpha, c.fitZAlpha);
}

void AddKGroup(platform::Dialog& d) {
  d.BeginGroup("K");
  AddValueWithFit(d, kZK, kFitZK, "z K");
  AddValueWithFit(d, kK, kFitK, "K");
  d.AddCheck(kUseK, "Use K");
  d.EndGroup();
}

void BindK(platform::DataExchange& dx, GatingCell& c) {
  dx.Double(kZK, c.zK);
  dx.Check(kFitZK, c.fitZK);
  dx.Double(kK, c.k);
  dx.Check(kFitK, c.fitK);
  dx.Check(kUseK, c.useK);
}

// The five ids run without a gap from kDirectIV to kNotYet3, because CheckKind treats them as one
// range. The last three are placed but disabled, so the user can pick just the two kinds that
// ReadKind knows.
void AddKindGroup(platform::Dialog& d) {
  d.BeginGroup("Params for fitting data");
  d.AddRadio(kDirectIV, "Direct IV", true);
  d.AddRadio(kTail, "Tail", false);
  for (int id : {kNotYet1, kNotYet2, kNotYet3}) {
    d.AddRadio(id, "Not yet implemented", false);
    d.DisableInLayout(id);
  }
  d.EndGroup();
}

void AddLeakRows(platform::Dialog& d) {
  d.AddCheck(kLeak, "Do leak subtraction");
  d.AddEdit(kVHoldLeak, "VHold leak subtr", 10);
  d.AddEdit(kVTestLeak, "VTest leak subtr", 10);
}

void BindLeak(platform::DataExchange& dx, GatingDataSet& set) {
  dx.Check(kLeak, set.leakSubtraction);
  dx.Double(kVHoldLeak, set.vHoldLeak);
  dx.Double(kVTestLeak, set.vTestLeak);
}

// These rows are disabled, so they inform and take no input. The flag does not drop the two times,
// it moves them: with it they follow VTest, without it they come after N Pulses.
void AddDisplayRows(platform::Dialog& d, bool withTimes) {
  const std::pair<int, const char*> rows[] = {{kVHold, "VHold (mV)"}, {kVTest, "VTest (mV)"},
                                              {kTTest, "TTest (sec)"}, {kDt, "dt (sec)"},
                                              {kDeltaV, "Delta V"},      {kNPulses, "N Pulses"}};
  for (const auto& [id, label] : rows) {
    if (!withTimes && (id == kTTest || id == kDt)) continue;
    d.AddEdit(id, label, 10);
    d.DisableInLayout(id);
  }
  if (!withTimes) {
    d.AddEdit(kTTest, "TTest (sec)", 10);
    d.DisableInLayout(kTTest);
    d.AddEdit(kDt, "dt (sec)", 10);
    d.DisableInLayout(kDt);
  }
}

void CheckKind(platform::Dialog& d, int kind) {
  // For a kind other than 0 and 1 the id 0 is passed, which matches no button of the range, so
  // none is checked.
  d.CheckRadioButton(kDirectIV, kNotYet3, kind == 1 ? kTail : kind == 0 ? kDirectIV : 0);
}

// With neither button checked the kind stays as it was, so a kind the dialog cannot show survives
// OK unless the user picks one.
void ReadKind(platform::Dialog& d, GatingDataSet& set) {
  if (d.IsDlgButtonChecked(kDirectIV)) set.kind = 0;
  else if (d.IsDlgButtonChecked(kTail)) set.kind = 1;
}

}  // namespace

// ---------------------------------------------------------------- 210

DiagGatingCharge::DiagGatingCharge(const GatingCell& source, const double* coefficients)
    : Dialog(kResourceId, "Dialog"), cell(source), coefficients_(coefficients) {
  AddCellRows(*this, kRs, kFitRs, kRm, kFitRm, kCm, kFitCm);
  AddDisplayRows(*this, true);
  AddRates(*this);
  AddValueWithFit(*this, kQMax, kFitQMax, "Q max (C)");
  AddKGroup(*this);
  AddButton(kGetParams, "Get Params from Coeffs");
  AddKindGroup(*this);
  AddLeakRows(*this);
  AddEdit(kMaxIterations, "Max no. iterations", 8);
  AddEdit(kStepSize, "Step size", 8);
  AddButton(kFitNow, "Fit now");
  AddButton(platform::IDOK, "Take Params, but dont'fit now");
  AddButton(platform::IDCANCEL, "Cancel");
}

// The kind is not exchanged here, so the UpdateData(false) after "Get Params from Coeffs" leaves
// the radio buttons as the user set them.
void DiagGatingCharge::DoDataExchange(platform::DataExchange& dx) {
  GatingDataSet& s = cell.dataSet;
  BindCell(dx, s, kRs, kFitRs, kRm, kFitRm, kCm, kFitCm);
  if (!dx.Saving()) {
    // Shown only: the command sets them from the recording.
    dx.Double(kVHold, s.vHold);
    dx.Double(kVTest, cell.testVoltage);
    dx.Double(kTTest, cell.testDuration);
    dx.Double(kDt, s.dt);
    dx.Double(kDeltaV, s.deltaV);
    dx.Int(kNPulses, s.traceCount);
  }
  BindRates(dx, cell);
  dx.Double(kQMax, cell.qMax);
  dx.Check(kFitQMax, cell.fitQMax);
  BindK(dx, cell);
  BindLeak(dx, s);
  dx.Int(kMaxIterations, cell.maxIterations);
  dx.Double(kStepSize, cell.stepSize);
}

bool DiagGatingCharge::OnInitDialog() {
  Dialog::OnInitDialog();
  CheckKind(*this, cell.dataSet.kind);
  return true;
}

// Common first step of both ways to close with values. If UpdateData refuses an entry the dialog
// stays open and the kind is not read.
bool DiagGatingCharge::TakeOver() {
  if (!UpdateData(true)) return false;
  ReadKind(*this, cell.dataSet);
  return true;
}

// Ends with its own result code, by which FitGatingCell tells taking the parameters from fitting
// at once.
void DiagGatingCharge::OnOK() {
  if (TakeOver()) EndDialog(kResultTakeParams);
}

void DiagGatingCharge::OnCommand(int id) {
  if (id == kFitNow) {
    if (TakeOver()) EndDialog(kResultFitNow);
    return;
  }
  if (id != kGetParams) return;
  if (!coefficients_) {
    AlertBox("Coeffs not provided");
    return;
  }
  // Same order as the eight result slots FitGatingCell fills: index 0 is alpha0, 4 is qMax, 5 to 7
  // are Rs, Rm and Cm of the data set. The values go into the dialog's copy, so Cancel still
  // discards them.
  double* const targets[8] = {&cell.alpha0, &cell.beta0, &cell.zTotal, &cell.zAlpha,
                              &cell.qMax,   &cell.dataSet.rs, &cell.dataSet.rm, &cell.dataSet.cm};
  for (int i = 0; i < 8; ++i) *targets[i] = coefficients_[i];
  UpdateData(false);
}

// ---------------------------------------------------------------- 211

DiagAddTracesToGatingCell::DiagAddTracesToGatingCell(const GatingCell& source)
    : Dialog(kResourceId, "Add traces to gating cell"), cell(source) {
  AddCellRows(*this, kRs, kFitRs, kRm, kFitRm, kCm, kFitCm);
  AddKindGroup(*this);
  AddLeakRows(*this);
  AddDisplayRows(*this, false);
}

void DiagAddTracesToGatingCell::DoDataExchange(platform::DataExchange& dx) {
  BindCell(dx, cell.dataSet, kRs, kFitRs, kRm, kFitRm, kCm, kFitCm);
  BindLeak(dx, cell.dataSet);
}

bool DiagAddTracesToGatingCell::OnInitDialog() {
  Dialog::OnInitDialog();
  CheckKind(*this, cell.dataSet.kind);
  return true;
}

// The kind read here decides in AddTraces which set is replaced, so it has to be in the cell
// before the dialog ends.
void DiagAddTracesToGatingCell::OnOK() {
  if (!UpdateData(true)) return;
  ReadKind(*this, cell.dataSet);
  EndDialog(platform::IDOK);
}

// ---------------------------------------------------------------- 212

DiagIVAndTailGating::DiagIVAndTailGating(const GatingCell& source, bool modelMode)
    : Dialog(kResourceId, "IV and Tail - Gating cell"), cell(source), modelMode_(modelMode) {
  BeginGroup("IV");
  AddCellRows(*this, kRs, kFitRs, kRm, kFitRm, kCm, kFitCm);
  EndGroup();
  BeginGroup("tail");
  AddCellRows(*this, kTailRs, kTailFitRs, kTailRm, kTailFitRm, kTailCm, kTailFitCm);
  EndGroup();
  AddRates(*this);
  AddKGroup(*this);
  AddEdit(kMaxIterations, "Max no. iterations", 8);
  AddEdit(kStepSize, "Step size", 8);
  AddEdit(kBestSD, "Best SD", 12);
  AddValueWithFit(*this, kQMax, kFitQMax, "Q max (C) // NTransporter (for Markov model)");
}

// Binds the two sets of the combined fit, not dataSet, which belongs to the single-family dialog.
// The tail set needs its own ids, or both sets would share one value.
void DiagIVAndTailGating::DoDataExchange(platform::DataExchange& dx) {
  BindCell(dx, cell.ivSet, kRs, kFitRs, kRm, kFitRm, kCm, kFitCm);
  BindCell(dx, cell.tailSet, kTailRs, kTailFitRs, kTailRm, kTailFitRm, kTailCm, kTailFitCm);
  BindRates(dx, cell);
  BindK(dx, cell);
  dx.Int(kMaxIterations, cell.maxIterations);
  dx.Double(kStepSize, cell.stepSize);
  dx.Double(kBestSD, cell.bestSD);
  dx.Double(kQMax, cell.qMax);
  dx.Check(kFitQMax, cell.fitQMax);
}

bool DiagIVAndTailGating::OnInitDialog() {
  Dialog::OnInitDialog();
  // In model mode the two-state rates and their "Fit" boxes are shown but locked. qMax stays open,
  // since the Markov fit uses that field as the number of transporters, as its label says.
  if (modelMode_)
    for (int id : {kAlpha0, kFitAlpha0, kBeta0, kFitBeta0, kZTotal, kFitZTotal, kZAlpha, kFitZAlpha})
      EnableControl(id, false);
  return true;
}
