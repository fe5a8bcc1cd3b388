// The dialogs of the model window: the parameter array (A[0..35] shown of
// the model's 500, with copy to and paste from the clipboard), the initial
// probabilities of states 0 to 23, and the value of a variable at a
// voltage. Each works on its own copies; the opener takes them back on OK.
#pragma once

#include <array>
#include <string>

#include "models/model/Model.h"
#include "platform/Dialog.h"

// Dialog 190 "Dialog": A[0] .. A[35] with their fit flags.
class ADiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 190;
  static constexpr int kShown = 36;
  static constexpr int kCopyButton = 1300;
  static constexpr int kPasteButton = 1301;
  static constexpr int ValueId(int i) { return 1100 + i; }
  static constexpr int FitId(int i) { return 1200 + i; }

  ADiag();

  std::array<double, Model::kMaxParameters> values{};
  std::array<int, Model::kMaxParameters> fitFlags{};

  void DoDataExchange(platform::DataExchange& dx) override;
  void OnCommand(int id) override;
  // The 36 stored values, one per line, 10 significant digits each.
  void OnCopyToClipboard();
  // The leading number of each clipboard line (up to the first empty line)
  // into values 0, 1, ...; a line without one keeps its value. All fields
  // are filled again from the stored values and flags.
  void OnPasteFromClipboard();

 private:
  // The texts the fields showed: a field left as it was keeps its value
  // exactly instead of the 15 digits it shows.
  std::array<std::string, kShown> shown_;
};

// Dialog 227 "Initial probabilities": states 0 .. 23, each between 0 and 1.
class DiagInitProb : public platform::Dialog {
 public:
  static constexpr int kResourceId = 227;
  static constexpr int kShown = 24;
  static constexpr int ValueId(int i) { return 1400 + i; }
  static constexpr int FitId(int i) { return 1430 + i; }

  DiagInitProb();

  std::array<double, Model::kMaxStates> probabilities{};
  std::array<int, Model::kMaxStates> fitFlags{};
  // The model's states: OK takes only probabilities of these that sum to 1.
  int states = 0;

  void DoDataExchange(platform::DataExchange& dx) override;
};

// Dialog 192 "Variable to show": which variable, at which voltage (mV).
class DiagShowVariable : public platform::Dialog {
 public:
  static constexpr int kResourceId = 192;
  static constexpr int kIndexId = 1000;
  static constexpr int kVoltageId = 1001;

  DiagShowVariable();

  int index = 0;
  double voltage = 0.0;

  void DoDataExchange(platform::DataExchange& dx) override;
};
