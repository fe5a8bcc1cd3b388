// File Print, the direct print and Print Preview: the active pane on paper.
// The trace pane prints its traces when it is the active pane; otherwise the
// analysis pane prints its current page (the tree pane has nothing to print).
// And the recording printed whole, as "vud --print" prints it.
#include <array>
#include <filesystem>
#include <string>

#include "platform/Backend.h"
#include "platform/FileDialog.h"
#include "platform/Frames.h"
#include "platform/MessageBoxes.h"
#include "platform/Printer.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/PrintCommands.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

constexpr const char* kCaption = "Print";

Pane& PaneToPrint(Splitt& frame) {
  platform::MdiChild* child = frame.GetChildWindow();
  if (child && child->ActivePane() == frame.GetLowerView()) return *frame.GetLowerView();
  return *frame.GetMainView();
}

std::string DocumentTitle(Splitt& frame) {
  if (platform::MdiChild* child = frame.GetChildWindow(); child && !child->Title().empty()) return child->Title();
  const std::string path = frame.GetDoc()->GetPathName();
  return path.empty() ? "vud" : std::filesystem::path(path).filename().string();
}

// Ends the job however the printing ends, so that the trace pane's printing
// flag never outlives it (a cancelled dialog included).
class PrintingScope {
 public:
  explicit PrintingScope(Pane& pane) : pane_(pane) {}
  ~PrintingScope() { pane_.OnEndPrinting(); }
  PrintingScope(const PrintingScope&) = delete;
  PrintingScope& operator=(const PrintingScope&) = delete;

 private:
  Pane& pane_;
};

void Report(platform::PrintResult result, const platform::PrintJob& job) {
  using platform::PrintResult;
  const std::string file = "\"" + job.pdfFile + "\"";
  switch (result) {
    case PrintResult::Printed:
      if (!job.pdfFile.empty())
        MessageBoxText("No printer is installed. The page was saved as the PDF file " + file + ".", kCaption);
      break;
    case PrintResult::Cancelled: break;
    case PrintResult::NoPrinter: MessageBoxText("No printer is installed.", kCaption); break;
    case PrintResult::Failed:
      if (!job.pdfFile.empty())
        MessageBoxText("No printer is installed, and the PDF file " + file + " could not be written.", kCaption);
      else
        MessageBoxText("The page could not be printed: the printer or the file could not be opened.", kCaption);
      break;
  }
}

// A PDF file named after the document in `folder` that does not exist yet:
// "name.pdf", else "name (2).pdf", and so on.
std::string FreePdfPath(const std::string& folder, const std::string& title) {
  std::string base = title.empty() ? "vud" : title;
  for (char& c : base)
    if (c == '/') c = '_';
  for (int n = 1;; ++n) {
    const std::string name = n == 1 ? base : base + " (" + std::to_string(n) + ")";
    const std::filesystem::path path = std::filesystem::path(folder) / (name + ".pdf");
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return path.string();
  }
}

// Without a printer a direct print still leaves the pages somewhere the
// user is told of.
void UsePdfWithoutPrinter(platform::PrintJob& job, platform::PrintMode mode) {
  if (mode == platform::PrintMode::Direct && !platform::Current().HasPrinter())
    job.pdfFile = FreePdfPath(platform::HomeFolder(), job.title);
}

void Print(Splitt& frame, platform::PrintMode mode) {
  Pane& pane = PaneToPrint(frame);
  platform::PrintJob job;
  job.title = DocumentTitle(frame);
  const PrintingScope scope(pane);
  if (!pane.OnPreparePrinting(job)) return;
  bool begun = false;
  job.drawPage = [&pane, &begun](platform::Canvas& page, int index) {
    if (!begun) pane.OnBeginPrinting();
    begun = true;
    pane.OnPrint(page, index);
  };
  UsePdfWithoutPrinter(job, mode);
  Report(platform::Current().Print(job, mode), job);
}

// The document's selection, put back when the job is done.
class SelectionScope {
 public:
  explicit SelectionScope(CVudDoc& doc)
      : doc_(doc), series_(doc.seriesSelected), entry_(doc.entrySelected), index_(doc.selectedIndex) {}
  ~SelectionScope() {
    doc_.seriesSelected = series_;
    doc_.entrySelected = entry_;
    doc_.selectedIndex = index_;
  }
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;

 private:
  CVudDoc& doc_;
  int series_, entry_, index_;
};

void OnFilePrint(Splitt& frame) { Print(frame, platform::PrintMode::Dialog); }
void OnFilePrintDirect(Splitt& frame) { Print(frame, platform::PrintMode::Direct); }
void OnFilePrintPreview(Splitt& frame) { Print(frame, platform::PrintMode::Preview); }

constexpr std::array kPrintCommands{
    FrameCommand{view_command::kFilePrint, &OnFilePrint},
    FrameCommand{view_command::kFilePrintDirect, &OnFilePrintDirect},
    FrameCommand{view_command::kFilePrintPreview, &OnFilePrintPreview},
};

}  // namespace

FrameCommandList PrintCommands() { return kPrintCommands; }

PrintOutcome PrintRecording(Splitt& frame) {
  CVudDoc& doc = *frame.GetDoc();
  Pane& view = *frame.GetMainView();
  Pane& traces = *frame.GetLowerView();
  platform::PrintJob job;
  job.title = DocumentTitle(frame);
  const PrintingScope viewScope(view);
  const PrintingScope tracesScope(traces);
  platform::PrintJob tracesJob;
  if (!view.OnPreparePrinting(job) || !traces.OnPreparePrinting(tracesJob)) return {};
  const int series = doc.recording.GetSeriesCount();
  job.pageCount = 1 + series;
  const SelectionScope selection(doc);
  job.drawPage = [&](platform::Canvas& page, int index) {
    if (index == 0) {
      view.OnBeginPrinting();
      traces.OnBeginPrinting();
      view.OnPrint(page, 0);
      return;
    }
    doc.seriesSelected = 1;
    doc.entrySelected = 0;
    doc.selectedIndex = index - 1;
    traces.OnPrint(page, 0);
  };
  UsePdfWithoutPrinter(job, platform::PrintMode::Direct);
  PrintOutcome outcome;
  outcome.result = platform::Current().Print(job, platform::PrintMode::Direct);
  outcome.pdfFile = job.pdfFile;
  return outcome;
}
