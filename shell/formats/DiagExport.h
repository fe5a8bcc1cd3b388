// Dialog 142 "Export Dialog": the format of a trace export and its options,
// on a copy of the settings record. The file export offers all thirteen
// formats; the clipboard exports put it in an ASCII-only mode that leaves
// the text formats 0, 4, 5, 7 and 12.
#pragma once

#include <array>

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class DiagExport : public platform::Dialog {
 public:
  static constexpr int kResourceId = 142;
  static constexpr int kBetweenGreenCursorsId = 1036;
  static constexpr int kFilteredId = 1037;
  static constexpr int kIncludeTimeId = 1045;
  static constexpr int kScalingId = 1432;
  // ExportType when no format button is checked.
  static constexpr int kNoFormat = 9999;
  // The format buttons, in ExportType order 0..12.
  static constexpr std::array<int, 13> kFormatIds{1030, 1031, 1032, 1033, 1034, 1035, 1038,
                                                  1039, 1040, 1041, 1042, 1043, 1044};

  DiagExport();

  VudSettings settings;

  void SetAsciiOnly() { asciiOnly_ = true; }
  void DisableGreenCursorOption() { greenCursorDisabled_ = true; }

  void DoDataExchange(platform::DataExchange& dx) override;
  // Checks the button of ExportType (type 0 for any other value; in
  // ASCII-only mode a non-text type becomes 0).
  bool OnInitDialog() override;
  // ExportType from the first checked button, kNoFormat when none is.
  void OnOK() override;

  static bool IsAsciiFormat(int type);

 private:
  bool asciiOnly_ = false;
  bool greenCursorDisabled_ = false;
};
