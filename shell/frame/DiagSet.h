// Dialog 135 "General Settings": display scaling, analysis defaults, the
// digital filter, what the result tables write and show, how channels are
// taken from some file formats, and how mouse, keyboard and the stop button
// behave. It edits a copy of the settings record; the caller copies it back
// on OK.
#pragma once

#include "platform/Dialog.h"
#include "core/settings/VudSettings.h"

class CMainFrame;

class DiagSet : public platform::Dialog {
 public:
  static constexpr int kResourceId = 135;
  // The filter kinds, in FilterKind order 0..3.
  static constexpr int kGaussianId = 1222;
  static constexpr int kGaussianCausalId = 1223;
  static constexpr int kBesselId = 1224;
  static constexpr int kButterworthId = 1220;

  DiagSet();

  VudSettings settings;

  void DoDataExchange(platform::DataExchange& dx) override;
  // Selects the radio button of FilterKind (any other kind shows Gaussian).
  bool OnInitDialog() override;
  // FilterKind from the radio buttons, then the checked exchange.
  void OnOK() override;
  // A filter button the user checks clears the others, across both groups.
  void OnControlChanged(int id) override;
};

// "&Settings/&General\tCtrl+A": the dialog on a copy of the live settings;
// on OK the copy becomes live, goes onto the undo ring, and the active
// child window is redrawn. True on OK.
bool RunGeneralSettings(CMainFrame& mainFrame);
