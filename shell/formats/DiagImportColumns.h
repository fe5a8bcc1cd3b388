// The two dialogs of the ASCII column imports, each on a copy of the
// settings record: where one column comes from (dialog 217), and how the
// columns of a clipboard table are organised (dialog 225).
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

// "Import single ASCII column": SingleColumnSource 0 "Clipboard", 1 "ACII file".
class DiagImportSingleASCIIColumn : public platform::Dialog {
 public:
  static constexpr int kResourceId = 217;
  static constexpr int kClipboardId = 1374;
  static constexpr int kFileId = 1375;

  DiagImportSingleASCIIColumn();

  VudSettings settings;

  bool OnInitDialog() override;
  void OnOK() override;
};

// "Import data from clipboard": ImportColumnLayout 0, 1 or 2.
class DiagImportMultipleColumns : public platform::Dialog {
 public:
  static constexpr int kResourceId = 225;
  static constexpr int kDataOnlyId = 1428;
  static constexpr int kTimeFirstId = 1429;
  static constexpr int kTimePairsId = 1430;

  DiagImportMultipleColumns();

  VudSettings settings;

  bool OnInitDialog() override;
  void OnOK() override;
};
