/*
 * Answers for a desktop when none is installed, and keeps the pointer that decides which backend
 * answers. Current() reads that pointer on each call and falls back to one static console object,
 * so a caller that holds on to the reference misses a later Install or ScopedBackend. Installing
 * also routes numerical errors into the message box of whichever backend is then current.
 */
#include "platform/Backend.h"

#include <chrono>
#include <stdexcept>
#include <cstdio>
#include <cctype>

#include "core/util/NrUtils.h"
#include "platform/Dialog.h"
#include "platform/FileDialog.h"
#include "platform/Menu.h"
#include "platform/Printer.h"

namespace platform {

namespace {

Backend gConsole;
Backend* gCurrent = nullptr;
std::string gConsoleClipboard;
// Tells a clipboard set to an empty string from one never set.
bool gConsoleHasClipboard = false;

// The answer named here must stay the one MessageBox returns for the same buttons.
const char* ButtonsText(Buttons b) {
  switch (b) {
    case Buttons::OK: return "";
    case Buttons::OKCancel: return " [OK/Cancel: OK]";
    case Buttons::YesNo: return " [Yes/No: Yes]";
    case Buttons::YesNoCancel: return " [Yes/No/Cancel: Yes]";
  }
  return "";
}

}  // namespace

// The cast keeps a negative char out of toupper, where it is undefined; 'a' (97) gives 65.
int KeyCodeOfChar(char c) { return std::toupper(static_cast<unsigned char>(c)); }

// Without a desktop (command-line tools) every message goes to standard
// error and every question gets its default answer.
int Backend::MessageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon, bool) {
  std::fprintf(stderr, "%s: %s%s\n", caption.c_str(), text.c_str(), ButtonsText(buttons));
  switch (buttons) {
    case Buttons::OK:
    case Buttons::OKCancel: return IDOK;
    case Buttons::YesNo:
    case Buttons::YesNoCancel: return IDYES;
  }
  return IDOK;
}

int Backend::RunModal(Dialog& dialog) {
  dialog.BeginModal();
  // A dialog may end itself while initialising; its own result then stands and OK is not clicked.
  if (!dialog.OnInitDialog() && dialog.Ended()) return dialog.Result();
  if (!dialog.Ended()) dialog.Click(IDOK);
  // A dialog whose values do not validate cannot be confirmed here.
  return dialog.Ended() ? dialog.Result() : IDCANCEL;
}

int Backend::TrackPopupMenu(const Menu&, int, int) { return 0; }

std::optional<std::string> Backend::FileDialog(const FileDialogRequest&) { return std::nullopt; }

PrintResult Backend::Print(const PrintJob&, PrintMode) { return PrintResult::NoPrinter; }

void Backend::SetClipboardText(const std::string& text) {
  gConsoleClipboard = text;
  gConsoleHasClipboard = true;
}

std::optional<std::string> Backend::GetClipboardText() {
  if (!gConsoleHasClipboard) return std::nullopt;
  return gConsoleClipboard;
}

bool Backend::QueryKey(int) { return false; }

int Backend::StartTimer(int, std::function<void()>) { return 0; }

double Backend::NowMilliseconds() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

WindowFactory& Backend::Windows() { throw std::logic_error("no window system in this program"); }

Backend& Current() { return gCurrent ? *gCurrent : gConsole; }

namespace {

void ShowNumericalError(const std::string& text) {
  Current().MessageBox(text, "Error in nrutils", Buttons::OK, Icon::Error, false);
}

}  // namespace

void Install(Backend* backend) {
  gCurrent = backend;
  // The reporter calls Current() when an error occurs, so it follows later switches without being
  // set again.
  SetNumericalErrorReporter(&ShowNumericalError);
}

// previous_ is read before gCurrent changes; nested scopes must end in reverse order.
ScopedBackend::ScopedBackend(Backend& backend) : previous_(gCurrent) {
  gCurrent = &backend;
  SetNumericalErrorReporter(&ShowNumericalError);
}

ScopedBackend::~ScopedBackend() { gCurrent = previous_; }

}  // namespace platform
