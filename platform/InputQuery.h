// Asking the user for one value: InputQuery runs the "General Input"
// dialog with the caller's prompt and the current value, and converts the
// answer back. Callers go on only when the result is IDOK (1).
//
// A number prompt keeps the dialog open until its text is a number within
// the caller's limits: text that is no number, or a number outside them, is
// refused with a message that names the prompt.
#pragma once

#include <limits>
#include <string>

#include "platform/Dialog.h"

// Dialog 140 "General Input": the value (edit 1021) under the prompt (edit
// 1022, disabled).
class IODiag : public platform::Dialog {
 public:
  static constexpr int kResourceId = 140;
  static constexpr int kValueId = 1021;
  static constexpr int kPromptId = 1022;

  enum class Kind { Text, Integer, Real };

  IODiag();

  std::string value;
  std::string prompt;
  // What OK takes: any text, or a number within min..max (above min when
  // aboveMin is set).
  Kind kind = Kind::Text;
  double min = -std::numeric_limits<double>::max();
  double max = std::numeric_limits<double>::max();
  bool aboveMin = false;
  // A real that must not be 0 (a factor values are multiplied by).
  bool nonZero = false;

  void DoDataExchange(platform::DataExchange& dx) override;
  // The value field takes the focus.
  bool OnInitDialog() override;
  // Messages name the field by the prompt.
  std::string FieldName(int id) const override;

 private:
  void CheckNumber(platform::DataExchange& dx) const;
};

class InputQuery {
 public:
  static constexpr int kAnyInt = std::numeric_limits<int>::max();

  std::string value;
  std::string prompt;

  // Runs the dialog; on OK its text replaces `value`. IDOK or IDCANCEL.
  int Run();
  // On Cancel the caller's value stays as it was.
  int AskString(std::string& text, const std::string& promptText);
  // OK takes only a whole integer within min..max.
  int AskInt(int& number, const std::string& promptText, int min = -kAnyInt - 1, int max = kAnyInt);
  int AskLong(long& number, const std::string& promptText);
  // The value is shown with 10 significant digits and read back from that
  // text, so Cancel gives the value rounded to 10 digits. OK takes only a
  // number within min..max.
  int AskDouble(double& number, const std::string& promptText, double min = -std::numeric_limits<double>::max(),
                double max = std::numeric_limits<double>::max());
  // A number greater than 0 (an interval, a width, a frequency).
  int AskPositive(double& number, const std::string& promptText);
  // A number other than 0, of either sign (a scale factor: 0, or a number
  // too small to be told from it, would turn every value into 0).
  int AskFactor(double& number, const std::string& promptText);

 private:
  int RunNumber(IODiag::Kind kind, double min, double max, bool aboveMin, bool nonZero = false);
  int AskReal(double& number, const std::string& promptText, double min, double max, bool aboveMin,
              bool nonZero = false);
};
