/*
 * Asks for one whole number in a modal dialog, passing it through the dialog as text and parsing
 * it only after OK.
 */
#include "formats/pclamp/CountQuestion.h"

#include "core/util/NumberText.h"
#include "platform/Dialog.h"

namespace {

constexpr int kGeneralInputDialog = 140;
constexpr int kValueField = 1021;
constexpr int kPromptField = 1022;

class CountDialog : public platform::Dialog {
 public:
  CountDialog(std::string value, std::string prompt)
      : Dialog(kGeneralInputDialog, "General Input"), value_(std::move(value)), prompt_(std::move(prompt)) {
    AddEdit(kValueField, "");
    AddEdit(kPromptField, "");
    // The prompt sits in an edit field too, disabled so that it cannot be typed over.
    DisableInLayout(kPromptField);
  }
  void DoDataExchange(platform::DataExchange& dx) override {
    dx.Text(kValueField, value_);
    dx.Text(kPromptField, prompt_);
  }
  bool OnInitDialog() override {
    Dialog::OnInitDialog();
    GotoDlgCtrl(kValueField);
    // As in MFC, false says the focus was set here, so the value field keeps it.
    return false;
  }
  const std::string& Value() const { return value_; }

 private:
  std::string value_;
  std::string prompt_;
};

}  // namespace

int AskCount(int& value, const std::string& prompt) {
  CountDialog dialog(std::to_string(value), prompt);
  const int result = dialog.DoModal();
  // Cancelling skips this, so the caller's value stays as it was.
  if (result == platform::IDOK) value = ParseInt(dialog.Value());
  return result;
}
