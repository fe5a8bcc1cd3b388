// The dialogs of leak subtraction: the series and scaling of "series ..
// series" (also the buffer commands, with the series locked), the range
// and leak series of Average and subtract leak, the entries of the linear
// leak fitted from an IV, and the entry and exponentials of the fitted
// single leak trace.
#pragma once

#include "core/settings/VudSettings.h"
#include "platform/Dialog.h"

class CMainFrame;

// Dialog 141: data and leak series (1-based), the multiplier m of
// "result = data - m*leak" or auto scale, and the unused addend.
class SeriesLeak : public platform::Dialog {
 public:
  static constexpr int kResourceId = 141;
  static constexpr int kAutoScaleId = 1023;
  static constexpr int kUseMultiplierId = 1024;
  static constexpr int kMultiplierId = 1025;
  static constexpr int kAddendId = 1026;
  static constexpr int kDataSeriesId = 1027;
  static constexpr int kLeakSeriesId = 1028;

  SeriesLeak();

  int dataSeries = 1;
  int leakSeries = 1;
  double addend = 0.0;
  double multiplier = 1.0;
  bool autoScale = true;
  // The buffer commands show their series as 999 and keep them locked.
  bool lockSeries = false;

  bool OnInitDialog() override;
  void DoDataExchange(platform::DataExchange& dx) override;
  void OnOK() override;
};

// SeriesLeak with the settings' data and leak series (shown 1-based),
// multiplier, addend and scaling; OK stores them back (series 0-based) and
// pushes the settings undo ring. False on Cancel.
bool AskSeriesLeak(CMainFrame& mainFrame);

// Dialog 179: first, last and leak series of Average and subtract leak,
// as the numbers the user types (1-based), and whether the leak is
// subtracted; bound to a copy of the settings.
class DiagAverageAndSubtractLeak : public platform::Dialog {
 public:
  static constexpr int kResourceId = 179;
  static constexpr int kFirstSeriesId = 1201;
  static constexpr int kLastSeriesId = 1202;
  static constexpr int kSubtractLeakId = 1203;
  static constexpr int kLeakSeriesId = 1204;

  DiagAverageAndSubtractLeak();

  VudSettings settings;

  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 205: which entries of the range the IV of the linear leak is
// fitted to (LinearLeakEntries 0..7).
class DiagLinearLeak : public platform::Dialog {
 public:
  static constexpr int kResourceId = 205;
  // The buttons top to bottom, with the choice each stands for.
  struct Choice {
    int id;
    int value;
    const char* label;
  };
  static constexpr Choice kChoices[] = {
      {1318, 7, "First (assume Eleak = 0)"}, {1311, 6, "First 2"}, {1312, 5, "First 3"},
      {1313, 4, "First 4"},  {1314, 3, "Last 4"}, {1315, 2, "Last 3"}, {1316, 1, "Last 2"},
      {1317, 0, "Last (assume Eleak = 0)"},
  };

  DiagLinearLeak();

  VudSettings settings;

  bool OnInitDialog() override;
  void OnOK() override;
};

// Dialog 224: the entry (1-based) whose leak trace is fitted, and the
// number of exponentials (NumberOfExponentials of the settings copy).
class DiagUseSingleLeakTrace : public platform::Dialog {
 public:
  static constexpr int kResourceId = 224;
  static constexpr int kEntryId = 1427;
  static constexpr int kExponentialsId = 1428;

  DiagUseSingleLeakTrace();

  VudSettings settings;
  int entry = 1;

  void DoDataExchange(platform::DataExchange& dx) override;
};
