// The recording printed whole, without a window or a question: what
// "vud --print FILE" does.
#pragma once

#include <string>

#include "platform/Printer.h"

class Splitt;

struct PrintOutcome {
  platform::PrintResult result = platform::PrintResult::Failed;
  // Not empty: there was no printer, and the pages went into this PDF file
  // (named after the document, in the home folder, never over another file).
  std::string pdfFile;
};

// The analysis pane's page as the recording opened, then the traces of each
// series on a page of its own, to the default printer or into a PDF file.
// The document's selection is left as it was.
PrintOutcome PrintRecording(Splitt& frame);
