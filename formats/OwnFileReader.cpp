#include "formats/OwnFileReader.h"

#include "core/recording/AnalysisFile.h"
#include "core/recording/Recording.h"
#include "core/settings/RecordingOptions.h"

int ReadOwnAnalysisFile(ReadRequest& request) {
  // The own file shows its own messages; the dispatch adds none.
  int rc = LoadAnalysisFile(request.file, request.recording, AnalysisFileOptionsOf(request.settings));
  if (rc == 1) request.recording.header.converted = 0;
  return rc;
}
