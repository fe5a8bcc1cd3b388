/*
 * Turns a stored export type into a checked button and back again. A type is an index into both
 * the id table and the name table, so the two must keep the same order. The caller fills settings
 * and sets the mode flags before the dialog opens, because OnInitDialog reads them once;
 * DoDataExchange carries the options, and OnOK finds the type from the buttons.
 */
#include "shell/formats/DiagExport.h"

namespace {

constexpr std::array<const char*, 13> kFormatNames{
    "ASCII (time/s, trace-1/A, ..., trace-n/A)",
    "BIOPATCH ASCII",
    "abf",
    "Pulse (not implemented)",
    "ASCII autocovariance",
    "ASCII in pA and ms",
    "ASCII averaged between cursors",
    "ASCII in \xC2\xB5" "A and ms",
    "binary 2byte/point, trace after trace",
    "binary double in Amp",
    "binary double in microAmp",
    "binary double in picoAmp",
    "ASCII raw data",
};

// The order in which OnOK looks for the checked button, as types.
constexpr std::array<int, 13> kOkOrder{0, 1, 2, 3, 5, 7, 4, 6, 8, 9, 10, 11, 12};

}  // namespace

DiagExport::DiagExport() : Dialog(kResourceId, "Export Dialog") {
  BeginGroup("What format");
  for (std::size_t type = 0; type < kFormatIds.size(); ++type) AddRadio(kFormatIds[type], kFormatNames[type], type == 0);
  EndGroup();
  AddCheck(kBetweenGreenCursorsId, "Only between green cursors");
  AddCheck(kFilteredId, "Export filtered data");
  DisableInLayout(kFilteredId);
  AddCheck(kIncludeTimeId, "Include Time");
  AddEdit(kScalingId, "Scaling Factor");
}

bool DiagExport::IsAsciiFormat(int type) { return type == 0 || type == 4 || type == 5 || type == 7 || type == 12; }

void DiagExport::DoDataExchange(platform::DataExchange& dx) {
  dx.Check(kBetweenGreenCursorsId, settings.ExportBetweenGreenCursors);
  dx.Check(kFilteredId, settings.ExportFiltered);
  dx.Check(kIncludeTimeId, settings.WriteTimeColumn);
  // Every exported value is multiplied by the factor: 0, or a number too
  // small to be told from it, would write a file of zeros.
  double scaling = settings.ExportScaling;
  dx.Double(kScalingId, scaling);
  // Refused only while saving, so a stored 0 can still be shown and corrected.
  if (dx.Saving() && scaling == 0) dx.Refuse(kScalingId, platform::kNonZeroMessage);
  settings.ExportScaling = scaling;
}

bool DiagExport::OnInitDialog() {
  const bool result = Dialog::OnInitDialog();
  // All buttons are cleared first, so that exactly one is checked at the end.
  for (int id : kFormatIds) CheckDlgButton(id, false);
  int type = settings.ExportType;
  if (asciiOnly_) {
    for (int t = 0; t < static_cast<int>(kFormatIds.size()); ++t)
      if (!IsAsciiFormat(t)) EnableControl(kFormatIds[static_cast<std::size_t>(t)], false);
    // A stored type 9, a binary format, becomes 0 here and is written back to settings.
    if (type >= 0 && type < static_cast<int>(kFormatIds.size()) && !IsAsciiFormat(type)) type = 0;
    settings.ExportType = type;
  }
  if (greenCursorDisabled_) EnableControl(kBetweenGreenCursorsId, false);
  // kNoFormat, 9999, shows as button 0, while settings.ExportType keeps 9999 until OnOK.
  if (type < 0 || type >= static_cast<int>(kFormatIds.size())) type = 0;
  CheckDlgButton(kFormatIds[static_cast<std::size_t>(type)], true);
  return result;
}

void DiagExport::OnOK() {
  settings.ExportType = kNoFormat;
  for (int type : kOkOrder)
    if (IsDlgButtonChecked(kFormatIds[static_cast<std::size_t>(type)])) {
      settings.ExportType = type;
      break;
    }
  Dialog::OnOK();
}
