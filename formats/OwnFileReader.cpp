#include "formats/OwnFileReader.h"

#include "core/recording/AnalysisFile.h"
#include "core/recording/Recording.h"
#include "core/settings/RecordingOptions.h"

int ReadOwnAnalysisFile(ReadRequest& request) {
  // The own file says in its own messages what it met; the dispatch's line
  // after them names the file.
  int rc = LoadAnalysisFile(request.file, request.recording, AnalysisFileOptionsOf(request.settings));
  if (rc == 1) request.recording.header.converted = 0;
  else request.reason = "it is cut short or damaged";
  return rc;
}
