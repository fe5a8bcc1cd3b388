#include "formats/OwnFileReader.h"

#include "core/recording/AnalysisFile.h"
#include "core/recording/Recording.h"

int ReadOwnAnalysisFile(ReadRequest& request) {
  // The own file shows its own messages; the dispatch adds none.
  int rc = LoadAnalysisFile(request.file, request.recording, AnalysisFileOptions{});
  if (rc == 1) request.recording.header.converted = 0;
  return rc;
}
