/*
 * Builds the general settings dialog and moves its values between the controls and a copy of the
 * settings record. The constructor lays out the controls by id and DoDataExchange binds the same
 * ids to settings fields, so a new setting needs a line in both. The filter radio buttons are left
 * out of that exchange: OnInitDialog checks the one for FilterKind, OnControlChanged keeps the
 * choice single, and OnOK turns it back into FilterKind. RunGeneralSettings opens the dialog and
 * makes the edited copy live after OK.
 */
#include "shell/frame/DiagSet.h"

#include <algorithm>
#include <array>

#include "core/settings/SettingsRanges.h"
#include "shell/frame/MainFrame.h"

namespace {

// Radio buttons in FilterKind order.
constexpr std::array<int, 4> kFilterButtons{DiagSet::kGaussianId, DiagSet::kGaussianCausalId, DiagSet::kBesselId,
                                            DiagSet::kButterworthId};
// The three "not impl." buttons of the Bessel/Butterworth group.
constexpr std::array<int, 3> kNotImplemented{1225, 1226, 1227};
// A box of the "Misc" group that is bound to no setting.
constexpr int kUnboundSpecialI = 1059;

}  // namespace

DiagSet::DiagSet() : Dialog(kResourceId, "General Settings") {
  // Groups nest and each needs its own EndGroup: the three channel boxes below lie inside "Reading
  // data files".
  BeginGroup("Display scalings / settings");
  AddEdit(1000, "Display Gain");
  AddEdit(1014, "Offset X (left)");
  AddEdit(1010, "Offset X (right)");
  AddEdit(1015, "Offset Y");
  AddEdit(1028, "Scale Var Trace");
  AddCheck(1045, "Show Time");
  AddCheck(1038, "Show Leak");
  AddCheck(1037, "Leak Subtract");
  AddCheck(1046, "Dimmed Overlay");
  AddCheck(1047, "Overlay all");
  AddCheck(1029, "Draw lines");
  AddCheck(1051, "Show overwiev window");
  AddCheck(1186, "Log Scale in Dwell time histo");
  AddCheck(1048, "Plot ampl. histo. on log scale");
  AddCheck(1050, "Plot dwell-t histo. on log scale");
  EndGroup();

  BeginGroup("Reading data files");
  BeginGroup("Channel(s) read from KoPulse files");
  AddStatic(0, "chan. 1 + factor * chan. 2");
  AddEdit(1190, "chan. 1");
  AddEdit(1191, "factor");
  AddEdit(1192, "chan. 2");
  EndGroup();
  BeginGroup("Channel read from Heka Pulse files");
  AddCheck(1033, "Use 2nd trace (reading pulse-files)");
  EndGroup();
  BeginGroup("Channel read from ABF files");
  AddEdit(1193, "(1=first channel etc)");
  AddStatic(0, "also the signal of AxoGraph files and the trace of PatchMaster files");
  AddEdit(1043, "Clampex 5.5 gain factor");
  AddCheck(1346, "Use abfio.dll");
  EndGroup();
  EndGroup();

  BeginGroup("Misc");
  AddEdit(1032, "SD Gaussian Noise/ pA");
  AddCheck(1039, "Show Stop Button");
  AddCheck(1003, "ZeroSubtract");
  AddCheck(1026, "Number entries for each series");
  AddCheck(kUnboundSpecialI, "SpecialI");
  EndGroup();

  BeginGroup("Analysis settings");
  AddEdit(1002, "Number of components");
  AddEdit(1001, "Relevant segment");
  AddCheck(1020, "Segment Volt. (else: duration)");
  AddEdit(1016, "Noise Margin (times SD)");
  AddCheck(1030, "Use SD for idealize");
  AddCheck(1022, "Convert2CloseExps");
  AddEdit(1044, "Line Frequency (Hz)");
  EndGroup();

  BeginGroup("Digital filter");
  AddEdit(1017, "Filter cut-off (Hz)");
  BeginGroup("Gauss");
  AddRadio(kGaussianId, "Gaussian", true);
  AddRadio(kGaussianCausalId, "Gaussian causal", false);
  AddEdit(1230, "Max no. of coeffs");
  EndGroup();
  BeginGroup("Bessel/Butterworth");
  AddRadio(kBesselId, "Bessel", false);
  AddRadio(kButterworthId, "Butterworth", false);
  for (int id : kNotImplemented) AddRadio(id, "not impl.", false);
  AddEdit(1229, "Order");
  EndGroup();
  EndGroup();

  BeginGroup("Write/Show what parameters");
  AddCheck(1008, "Mean");
  AddCheck(1009, "Initial value (from fit)");
  AddCheck(1058, "Final fit value");
  AddCheck(1013, "Cursor-Measure");
  AddCheck(1011, "Fast Tau");
  AddCheck(1018, "Slow Tau");
  AddCheck(1019, "Very SlowTau");
  AddCheck(1021, "Coefficients");
  AddCheck(1031, "steady state (i.e. coeff0)");
  AddCheck(1036, "Variance");
  AddCheck(1042, "IMax from data (absolute)");
  AddCheck(1024, "IMax (absolute) (from fit)");
  AddCheck(1041, "IMax (positive) (from fit)");
  AddCheck(1040, "IMin (from fit)");
  AddCheck(1025, "tmax (from fit)");
  AddCheck(1023, "Special I");
  AddCheck(1027, "params array");
  AddCheck(1053, "Erev");
  AddCheck(1054, "absolute time");
  AddCheck(1055, "Cm");
  AddCheck(1056, "Rs");
  AddCheck(1057, "Rm");
  AddCheck(1012, "Integral");
  EndGroup();

  BeginGroup("Control behavior of mouse and keyboard");
  AddCheck(1034, "Update on moving in tree");
  AddCheck(1035, "Update on change settings");
  AddCheck(1049, "Pick events with right button");
  EndGroup();

  // Only the Gaussian kinds can be chosen here; the other controls keep
  // what settings files and other commands give them.
  for (int id : {1003, 1039, 1190, 1191, 1192, kBesselId, kButterworthId}) DisableInLayout(id);
  // These buttons are missing from kFilterButtons, so checking one would select no filter kind and
  // would not clear the real ones.
  for (int id : kNotImplemented) DisableInLayout(id);
}

// Serves both directions: dx fills the controls from the settings or, when saving, stores what was
// entered. The order of the lines matters where two of them share a field or an id, as the later
// one has the last word, and where the limit of one field depends on another field.
void DiagSet::DoDataExchange(platform::DataExchange& dx) {
  using namespace settings_range;
  VudSettings& s = settings;
  dx.Int(1001, s.RelevantSegment, kRelevantSegment.min, kRelevantSegment.max);
  dx.Int(1229, s.FilterOrder, kFilterOrder.min, kFilterOrder.max);
  dx.Int(1230, s.MaxFilterCoefficients, kMaxFilterCoefficients.min, kMaxFilterCoefficients.max);
  // NumberOfComponentsEdit checks against the same range constant, so the dialog and that field
  // accept the same counts.
  dx.Int(1002, s.NumberOfComponents, kNumberOfComponents.min, kNumberOfComponents.max);
  dx.Double(1000, s.DisplayGain, kDisplayGain.min, kDisplayGain.max);
  dx.Double(1028, s.ScaleVarTrace, kMagnitude.min, kMagnitude.max);
  // Each offset is bounded by the other one as it stands when its own field
  // is read, so the left one by the right one before the dialog changed it.
  dx.DoubleAsFloat(1014, s.OffsetXLeft, kOffsetX.min, kOffsetX.max - s.OffsetXRight);
  // Read after the left offset, so its limit already uses the new left value: a left offset of
  // 0.25 leaves the right one at most kOffsetX.max - 0.25.
  dx.DoubleAsFloat(1010, s.OffsetXRight, kOffsetX.min, kOffsetX.max - s.OffsetXLeft);
  dx.Double(1015, s.OffsetY, kMagnitude.min, kMagnitude.max);
  dx.Double(1016, s.NoiseMargin, kNonNegative.min, kNonNegative.max);
  dx.Double(1032, s.SDGaussianNoise, kNonNegative.min, kNonNegative.max);
  dx.Double(1043, s.Clampex55Gain, kMagnitude.min, kMagnitude.max);
  // FreqEditBox uses this same range for the cut-off; a change of the constant reaches both
  // fields.
  dx.Double(1017, s.FilterCutoff, kFrequency.min, kFrequency.max);
  dx.Double(1044, s.LineFrequency, kLineFrequency.min, kLineFrequency.max);
  dx.Check(1020, s.SegmentVoltageAxis);
  // Shares its check box with NumberEntriesPerSeries further down, so if the two flags differ on
  // loading, that later line decides what the box shows.
  dx.Check(1026, s.NumberEntriesPerSeries2);
  dx.Check(1003, s.ZeroSubtract);
  dx.Check(1037, s.LeakSubtract);
  dx.Check(1038, s.ShowLeak);
  dx.Check(1008, s.ShowMean);
  dx.Check(1009, s.ShowInitialValue);
  dx.Check(1058, s.ShowFinalFitValue);
  dx.Check(1013, s.ShowCursorMeasure);
  dx.Check(1011, s.ShowFastTau);
  dx.Check(1018, s.ShowSlowTau);
  dx.Check(1019, s.ShowVerySlowTau);
  dx.Check(1021, s.ShowCoefficients);
  dx.Check(1031, s.ShowSteadyState);
  dx.Check(1036, s.ShowVariance);
  dx.Check(1042, s.ShowIMaxFromData);
  dx.Check(1053, s.ShowErev);
  dx.Check(1054, s.ShowAbsoluteTime);
  dx.Check(1055, s.ShowCm);
  dx.Check(1056, s.ShowRs);
  dx.Check(1057, s.ShowRm);
  dx.Check(1012, s.ShowIntegral);
  dx.Check(1022, s.Convert2CloseExps);
  dx.Check(1029, s.DrawLines);
  dx.Check(1030, s.UseSDForIdealize);
  dx.Check(1024, s.ShowIMaxAbsolute);
  dx.Check(1041, s.ShowIMaxPositive);
  dx.Check(1040, s.ShowIMin);
  dx.Check(1025, s.ShowTMax);
  dx.Check(1023, s.ShowSpecialI);
  dx.Check(1027, s.ShowParamsArray);
  // One box shows both flags and sets both.
  dx.Check(1026, s.NumberEntriesPerSeries);
  dx.Check(1033, s.UseSecondTrace);
  dx.Check(1034, s.UpdateOnMovingInTree);
  dx.Check(1035, s.UpdateOnChangeSettings);
  dx.Check(1039, s.ShowStopButton);
  dx.Check(1045, s.ShowTime);
  dx.Check(1186, s.DwellLogScale);
  dx.Check(1046, s.DimmedOverlay);
  dx.Check(1047, s.OverlayAll);
  dx.Check(1048, s.AmpHistoLogScale);
  // The controls of the two channels and the factor are disabled in the layout but exchanged all
  // the same, so the dialog still shows what is stored.
  dx.Int(1190, s.KoChannel1, kCount.min, kCount.max);
  dx.Int(1192, s.KoChannel2, kCount.min, kCount.max);
  dx.Double(1191, s.KoFactor, kMagnitude.min, kMagnitude.max);
  // Two boxes show DwellLogScale; this later one decides what is kept.
  dx.Check(1050, s.DwellLogScale);
  dx.Check(1049, s.PickWithRightButton);
  dx.Int(1193, s.AbfChannel, kAbfChannel.min, kAbfChannel.max);
  dx.Check(1051, s.ShowOverviewWindow);
  dx.Check(1346, s.UseAbfLibrary);
}

// The base class call comes first; the radio buttons are set afterwards because DoDataExchange
// does not handle them.
bool DiagSet::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  // Clearing all four first leaves exactly one checked at the end, whatever the layout or the base
  // class had set.
  for (int id : kFilterButtons) CheckDlgButton(id, false);
  const int kind = settings.FilterKind;
  // FilterKind 1 checks "Gaussian causal". A kind outside 0 to 3 has no button and is shown as
  // Gaussian, so OK then stores 0 unless another button was chosen.
  CheckDlgButton(kind >= 0 && kind < static_cast<int>(kFilterButtons.size())
                     ? kFilterButtons[static_cast<std::size_t>(kind)]
                     : kGaussianId,
                 true);
  return result;
}

void DiagSet::OnOK() {
  // A later checked button overrides an earlier one. A disabled button
  // (Bessel, Butterworth) can only be checked by the kind the dialog opened
  // with, which is therefore kept.
  for (int kind = 0; kind < static_cast<int>(kFilterButtons.size()); ++kind)
    if (IsDlgButtonChecked(kFilterButtons[static_cast<std::size_t>(kind)])) settings.FilterKind = kind;
  // Sets the buttons again from the kind just found, so that no more than one stays checked even
  // if two were when OK was pressed.
  for (int id : kFilterButtons) CheckDlgButton(id, false);
  const int kind = settings.FilterKind;
  if (kind >= 0 && kind < static_cast<int>(kFilterButtons.size()))
    CheckDlgButton(kFilterButtons[static_cast<std::size_t>(kind)], true);
  // Called last, when FilterKind is already stored in the settings copy that the caller reads
  // after OK.
  Dialog::OnOK();
}

// A button that is now unchecked is ignored, so clearing one cannot clear the button just chosen.
// If the dialog opened with Bessel and the user picks Gaussian, the loop clears Bessel and OnOK
// finds kind 0 alone.
void DiagSet::OnControlChanged(int id) {
  // The filter buttons sit in two group boxes but choose one kind together.
  if (std::find(kFilterButtons.begin(), kFilterButtons.end(), id) == kFilterButtons.end() || !IsDlgButtonChecked(id))
    return;
  for (int other : kFilterButtons)
    if (other != id) CheckDlgButton(other, false);
}

bool RunGeneralSettings(CMainFrame& mainFrame) {
  DiagSet dialog;
  dialog.settings = mainFrame.live;
  // The dialog worked on its own copy, so any result other than OK leaves the live settings as
  // they were.
  if (dialog.DoModal() != platform::IDOK) return false;
  mainFrame.live = dialog.settings;
  // Pushed after the new settings became live, because an undo step holds the new state and Undo
  // returns to the step before it.
  mainFrame.PushSettingsUndo();
  mainFrame.RedrawActiveChild();
  return true;
}
