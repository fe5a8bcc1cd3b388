/*
 * Edits the series-fit settings on a copy of the live record and makes the copy live on OK. Plain
 * fields travel through DoDataExchange; the radio groups have their own pair, CheckRadios when the
 * dialog opens and ReadRadios on OK, which translate between button ids and stored codes.
 * RunSeriesFitSettings ties it together: copy, run modally, store back. The variables sub-dialog
 * works on the same copy, whereas the X table belongs to the main frame and is changed there
 * directly.
 */
#include "shell/fitting/DiagSeri.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "core/settings/SettingsRanges.h"
#include "shell/fitting/DiagVariables.h"
#include "shell/fitting/DiagXTable.h"
#include "shell/frame/MainFrame.h"

namespace {

// Indexed by the same code as kYValueIds. The empty text at 6 belongs to the choice without a
// button and keeps the codes 7 to 16 in step, so neither array can be shortened alone.
constexpr const char* kYValueTexts[17] = {"Mean (between green cursors)",
                                          "initial value (from fit)",
                                          "Integral",
                                          "Distance horizontal cursors",
                                          "fast tau",
                                          "slow tau",
                                          "",
                                          "coeff",
                                          "variance",
                                          "IMax (absolute) (from fit)",
                                          "IMax (positive) (from fit)",
                                          "IMin (from fit)",
                                          "IMax from data (abs.)",
                                          "Capacitance",
                                          "Erev",
                                          "Rs",
                                          "Final fit value"};

// (button, code) of the radio groups.
using Choices = std::initializer_list<std::pair<int, int>>;
// The codes are the stored values and do not follow the order of the buttons: Boltzmann comes
// first on the page but is 1, Polynomial is 0.
const Choices kFunctions{{DiagSeri::kBoltzmannId, 1}, {DiagSeri::kPolynomialId, 0}, {DiagSeri::kUserDefinedId, 2}};
const Choices kStartProbabilities{
    {DiagSeri::kVoltageProtocolId, 0}, {DiagSeri::kParameterArrayId, 1}, {DiagSeri::kStateEquationsId, 2}};

}  // namespace

// Creates the controls only; their values come later, from DoDataExchange and OnInitDialog.
DiagSeri::DiagSeri(CMainFrame& mainFrame) : Dialog(kResourceId, ""), mainFrame_(mainFrame) {
  BeginGroup("What Function");
  AddRadio(kBoltzmannId, "Boltzmann", true);
  AddRadio(kPolynomialId, "Polynomial", false);
  AddRadio(kUserDefinedId, "User defined", false);
  EndGroup();
  BeginGroup("Fit what parameter (Y values)");
  // The first button actually created opens the radio group, hence a flag rather than a test for
  // code 0.
  bool first = true;
  for (std::size_t code = 0; code < kYValueIds.size(); ++code) {
    if (!kYValueIds[code]) continue;
    AddRadio(kYValueIds[code], kYValueTexts[code], first);
    first = false;
  }
  AddEdit(kCoeffIndexId, "index", 4);
  EndGroup();
  AddCheck(kInvertYId, "Invert Y Data");
  BeginGroup("X values");
  AddRadio(kVoltsId, "Volts", true);
  AddRadio(kTimeId, "Time", false);
  AddRadio(kExternalId, "External", false);
  AddButton(kEditXTableId, "Edit External X table");
  EndGroup();
  AddEdit(kFromEntryId, "from entry");
  AddEdit(kToEntryId, "to entry");
  AddEdit(kPolyComponentsId, "# components in poly fit");
  AddEdit(kMaxIterId, "MaxIter");
  AddEdit(kStepSizeId, "StepSize");
  AddComboBox(kUserFunctionId, "user function", 60);
  AddButton(kEditVariablesId, "Edit Variables");
  AddCheck(kUseVariablesId, "Use Variables");
  AddCheck(kAllowKeysId, "Allow Keyboard Input in fit");
  AddEdit(kAmpBinWidthId, "Bin width ampl. histo (pA)");
  AddEdit(kDwellBinWidthId, "Bin width dwellt. histo (ms)");
  AddEdit(kMinDwellTimeId, "min dwelltime (ms)");
  BeginGroup("Series resistance (only User func)");
  AddCheck(kTakeRsId, "Take RS into account");
  AddEdit(kRsId, "RS (in Ohm)");
  EndGroup();
  BeginGroup("Using Markov Model as w[0]");
  AddCheck(kUseMarkovId, "Use Markov - assign prediction to w[0]");
  EndGroup();
  BeginGroup("Starting probabilities");
  AddRadio(kVoltageProtocolId, "Use voltage protocol", true);
  AddRadio(kParameterArrayId, "Assign using parameter array", false);
  AddRadio(kStateEquationsId, "Use State Equations", false);
  EndGroup();
  AddEdit(kSymbolSizeId, "Symbol Size");
  AddCheck(kFillSymbolsId, "Fill Symbols");
}

void DiagSeri::DoDataExchange(platform::DataExchange& dx) {
  VudSettings& s = settings;
  dx.Int(kCoeffIndexId, s.SeriesFitIndex);
  dx.Check(kInvertYId, s.InvertYData);
  // Entries are numbered from 1, as the tree and the range dialog show them.
  int from = s.FirstRecord < INT_MAX ? s.FirstRecord + 1 : s.FirstRecord;
  // The comparison with INT_MAX, here and for the first entry, keeps the addition from
  // overflowing. A stored 0 is shown as 1, and a typed 5 is stored as 4.
  int to = s.LastRecord < INT_MAX ? s.LastRecord + 1 : s.LastRecord;
  dx.Int(kFromEntryId, from);
  dx.Int(kToEntryId, to);
  // The shifted numbers live in locals and go back into the record only when saving, so filling
  // the controls does not alter it.
  if (dx.Saving()) {
    s.FirstRecord = from > INT_MIN ? from - 1 : from;
    s.LastRecord = to > INT_MIN ? to - 1 : to;
  }
  dx.Int(kPolyComponentsId, s.PolyComponents, settings_range::kPolyComponents.min, settings_range::kPolyComponents.max);
  dx.Int(kMaxIterId, s.MaxIter);
  dx.Double(kStepSizeId, s.StepSize);
  dx.Check(kUseVariablesId, s.UseVariables);
  dx.Check(kAllowKeysId, s.AllowKeyboardInput);
  dx.Double(kAmpBinWidthId, s.AmpHistoBinWidth);
  dx.Double(kDwellBinWidthId, s.DwellHistoBinWidth);
  dx.Double(kMinDwellTimeId, s.MinDwellTime);
  dx.Check(kTakeRsId, s.TakeRsIntoAccount);
  dx.Double(kRsId, s.SeriesResistance);
  dx.Check(kUseMarkovId, s.UseMarkov);
  dx.Int(kSymbolSizeId, s.MarkerSize);
  dx.Check(kFillSymbolsId, s.FillSymbols);
}

// The radios and the user-function box are not part of DoDataExchange, so they are filled here,
// after the base class has done its part.
bool DiagSeri::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  CheckRadios();
  platform::ControlState& function = State(kUserFunctionId);
  function.text = settings.UserFunction;
  // Cleared first so that the list holds the frame's remembered functions just once.
  function.items.clear();
  for (int i = 0; i < mainFrame_.GetUserFunctionCount(); ++i) function.items.push_back(mainFrame_.GetUserFunction(i));
  return result;
}

// Every radio is switched off first, then one per group is switched on. An unknown code falls back
// to a default button: Polynomial, the first Y value or the voltage protocol.
void DiagSeri::CheckRadios() {
  const VudSettings& s = settings;
  for (const platform::ControlDesc& c : Controls())
    if (c.kind == platform::ControlKind::Radio) CheckDlgButton(c.id, false);
  CheckDlgButton(s.SeriesFitFunction == 1 ? kBoltzmannId : s.SeriesFitFunction == 2 ? kUserDefinedId : kPolynomialId,
                 true);
  const int q = s.SeriesFitQuantity;
  // The range tests must come before the array access: a negative code cast to std::size_t would
  // become a huge index. Code 6 passes the range tests but has id 0, so it counts as having no
  // button.
  const bool hasButton = q >= 0 && q < static_cast<int>(kYValueIds.size()) && kYValueIds[static_cast<std::size_t>(q)];
  CheckDlgButton(hasButton ? kYValueIds[static_cast<std::size_t>(q)] : kYValueIds[0], true);
  const int p = s.StartProbabilities;
  CheckDlgButton(p == 1 ? kParameterArrayId : p == 2 ? kStateEquationsId : kVoltageProtocolId, true);
  // The external table takes precedence; SegmentVoltageAxis decides between Volts and Time only
  // when UseXTable is 0.
  CheckDlgButton(s.UseXTable ? kExternalId : s.SegmentVoltageAxis ? kVoltsId : kTimeId, true);
}

// The reverse of CheckRadios. Because that method may have checked a default button, OK replaces
// an unknown stored code with the default's: a quantity of 6 becomes 0.
void DiagSeri::ReadRadios() {
  VudSettings& s = settings;
  for (const auto& [id, code] : kFunctions)
    if (IsDlgButtonChecked(id)) s.SeriesFitFunction = code;
  for (std::size_t code = 0; code < kYValueIds.size(); ++code)
    if (kYValueIds[code] && IsDlgButtonChecked(kYValueIds[code])) s.SeriesFitQuantity = static_cast<int>(code);
  for (const auto& [id, code] : kStartProbabilities)
    if (IsDlgButtonChecked(id)) s.StartProbabilities = code;
  if (IsDlgButtonChecked(kVoltsId)) {
    s.UseXTable = 0;
    s.SegmentVoltageAxis = 1;
  } else if (IsDlgButtonChecked(kTimeId)) {
    s.UseXTable = 0;
    s.SegmentVoltageAxis = 0;
  } else if (IsDlgButtonChecked(kExternalId)) {
    // SegmentVoltageAxis keeps its value, so the earlier choice between Volts and Time is still
    // there when the external table is switched off.
    s.UseXTable = 1;
  }
}

void DiagSeri::OnOK() {
  ReadRadios();
  // A reference into the control's state, so a text that is too long is shortened in the box as
  // well as in the settings.
  std::string& text = State(kUserFunctionId).text;
  if (text.size() > kMaxFunctionLength) text.resize(kMaxFunctionLength);
  settings.UserFunction = text;
  Dialog::OnOK();
}

void DiagSeri::OnCommand(int id) {
  if (id == kEditVariablesId) {
    // Points at the variables of the dialog's own copy: what is edited there reaches the live
    // settings only if this dialog is closed with OK too.
    DiagVariables dialog(&settings.Variables);
    dialog.DoModal();
  } else if (id == kEditXTableId) {
    // Works on the frame's table, so a change accepted there stays even if this dialog is
    // cancelled.
    DiagXTable dialog(mainFrame_);
    dialog.DoModal();
  }
}

bool RunSeriesFitSettings(CMainFrame& mainFrame) {
  DiagSeri dialog(mainFrame);
  dialog.settings = mainFrame.live;
  if (dialog.DoModal() != platform::IDOK) return false;
  mainFrame.live = dialog.settings;
  // Called after the assignment because neither this nor the next call is given the dialog's
  // record; the frame must already hold the new settings.
  mainFrame.PushSettingsUndo();
  mainFrame.RememberUserFunction();
  return true;
}
