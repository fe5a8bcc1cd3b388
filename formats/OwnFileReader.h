// The program's own analysis file as one of the readers of the load path.
#pragma once

#include "formats/Dispatch.h"

int ReadOwnAnalysisFile(ReadRequest& request);
