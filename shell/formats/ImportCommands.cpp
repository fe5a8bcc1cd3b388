// The ASCII imports of the File menu: one column of numbers from the
// clipboard or a file, or a table of columns from the clipboard, into the
// trace clipboard as one series to paste. Nothing is changed until every
// number was read; the trace clipboard keeps what it held after any refusal.
#include <array>
#include <cmath>
#include <optional>

#include "core/recording/Recording.h"
#include "core/util/BinaryFile.h"
#include "formats/Dispatch.h"
#include "formats/ascii/AsciiColumnImport.h"
#include "platform/Clipboard.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/formats/DiagImportColumns.h"
#include "shell/formats/ExportSupport.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"

namespace import_command {
inline constexpr int kSingleColumn = 34001;     // "&File/Import single ASCII column"
inline constexpr int kMultipleColumns = 34002;  // "&File/Import multiple columns from clipboard"
}  // namespace import_command

namespace {

constexpr const char* kNumbersRead = "Numbers read. You can paste the entry now from internal buffer";

// "sampling frequency", proposing and remembering the frame's frequency.
// False on Cancel or for an answer that is no positive frequency.
bool AskSamplingFrequency(double& remembered) {
  double f = remembered;
  InputQuery query;
  if (query.AskPositive(f, "sampling frequency") != platform::IDOK) return false;
  remembered = f;
  return true;
}

// The whole file; else why it cannot be opened or read, naming it.
constexpr const char* kColumnFailure = "Error reading number column file";

std::string ReadWholeFile(const std::string& path, std::string& bytes) {
  BinaryFile file;
  if (!file.Open(path, BinaryFile::Mode::Read)) return CouldNotOpenText(path, file.LastError());
  std::string all(static_cast<std::size_t>(file.GetLength()), '\0');
  if (file.Read(all.data(), all.size()) != all.size()) return "could not read file \"" + path + "\"";
  bytes = std::move(all);
  return {};
}

// How the messages name the clipboard as the source of the numbers.
constexpr const char* kClipboard = "The clipboard";

// Numbers that cannot be scaled leave the trace clipboard as it was.
void RefuseClipboard(const std::string& why) {
  MessageBoxText("The numbers of the clipboard were not imported: " + why + ".", "Sorry");
}

void SayNonFinite(const NonFiniteSamples& nonFinite, const std::string& source) {
  if (const std::string notice = nonFinite.Notice(source, "value", "values"); !notice.empty()) AlertBox(notice);
}

constexpr std::array kCommands{
    FrameCommand{import_command::kSingleColumn, [](Splitt& f) { f.OnImportSingleAsciiColumn(); }},
    FrameCommand{import_command::kMultipleColumns, [](Splitt& f) { f.OnImportMultipleColumns(); }},
};

}  // namespace

FrameCommandList ImportCommands() { return kCommands; }

void Splitt::OnImportSingleAsciiColumn() {
  DiagImportSingleASCIIColumn dialog;
  dialog.settings = mainFrame_.live;
  if (dialog.DoModal() != platform::IDOK) return;
  mainFrame_.live = dialog.settings;

  std::vector<double> values;
  std::optional<std::string> path;
  if (mainFrame_.live.SingleColumnSource == 1) {
    path = AskImportFileName(mainFrame_, "All files (*.*)|*.*||");
    if (!path) return;
    std::string bytes;
    if (const std::string failure = ReadWholeFile(*path, bytes); !failure.empty()) return AlertBox(failure);
    if (!AskSamplingFrequency(samplingFrequency)) return;
    platform::WaitCursor wait;
    const bool comma = HasComma(bytes);
    ByteCursor file(bytes);
    const std::size_t n = CountNumbers(file, comma);
    if (n < 1) {
      AlertBox("no values found in file");
      return ShowFileRefusal(kColumnFailure, *path, "it holds no numbers");
    }
    if (!ReadNumbers(file, comma, n, values)) {
      AlertBox("Error in file access");
      return ShowFileRefusal(kColumnFailure, *path, "its numbers could not be read");
    }
  } else {
    platform::WaitCursor wait;
    std::string text;
    GetClipboardText(text);
    if (text.empty()) return AlertBox("no text in clipboard");
    const bool comma = HasComma(text);
    const std::size_t n = CountNumbers(text, comma);
    if (n == 0) return AlertBox("no values found in clipboard string");
    if (!AskSamplingFrequency(samplingFrequency)) return;
    if (!ReadNumbers(text, comma, n, values)) return AlertBox("Error in clipboard string");
  }
  ImportedRecording imported = BuildImportRecording({values}, samplingFrequency, kSingleColumnFullScale);
  if (!imported.refusal.empty()) {
    if (path) return ShowFileRefusal(kColumnFailure, *path, imported.refusal);
    return RefuseClipboard(imported.refusal);
  }
  TraceClipboard& clipboard = mainFrame_.traceClipboard;
  clipboard.recording = std::move(imported.recording);
  clipboard.clipboardHoldsOneEntry = 1;
  clipboard.pasteReminder = 1;
  SayNonFinite(imported.nonFinite, path ? QuotedFileName(*path) : kClipboard);
  MessageBoxLongDouble(static_cast<long double>(values.size()), kNumbersRead);
  tree_->ShowDataToPasteIndicator();
  RedrawPanes();
}

void Splitt::OnImportMultipleColumns() {
  DiagImportMultipleColumns dialog;
  dialog.settings = mainFrame_.live;
  if (dialog.DoModal() != platform::IDOK) return;
  mainFrame_.live = dialog.settings;
  const int organisation = mainFrame_.live.ImportColumnLayout;

  ColumnTable table;
  std::size_t lineCount = 0;
  {
    platform::WaitCursor wait;
    std::string text;
    GetClipboardText(text);
    if (text.empty()) return AlertBox("no text in clipboard");
    const std::vector<std::string> lines = TableLines(text);
    lineCount = lines.size();
    MessageBoxIntAsDouble(static_cast<int>(lineCount), "nlines");
    const int columns = lines.empty() ? 0 : CountColumns(lines.front());
    // A table without numbers leaves the trace clipboard as it was.
    if (columns == 0) return MessageBoxText("no numbers found", "Sorry");
    MessageBoxIntAsDouble(columns, " columns found");
    std::string refusal;
    if (!ReadColumnTable(lines, columns, organisation, table, refusal)) return MessageBoxText(refusal, "Sorry");
  }
  // A time column gives the frequency; without a usable one it is asked.
  if (table.frequency > 0.0) samplingFrequency = table.frequency;
  else if (!AskSamplingFrequency(samplingFrequency)) return;

  const std::size_t traces = table.traces.size();
  ImportedRecording imported =
      BuildImportRecording(table.traces, samplingFrequency, kMultiColumnFullScale, table.points);
  if (!imported.refusal.empty()) return RefuseClipboard(imported.refusal);
  TraceClipboard& clipboard = mainFrame_.traceClipboard;
  clipboard.recording = std::move(imported.recording);
  clipboard.clipboardHoldsOneEntry = traces == 1 ? 1 : 0;
  SayNonFinite(imported.nonFinite, kClipboard);
  MessageBoxLongDouble(static_cast<long double>(traces * lineCount), std::string(" ") + kNumbersRead);
  clipboard.pasteReminder = 1;
  tree_->ShowDataToPasteIndicator();
  RedrawPanes();
}
