// Conversion of the float headers of the older pCLAMP acquisition programs
// (Fetchex and Clampex data files) into the ABF 1.x layout.
#pragma once

#include "core/util/BinaryFile.h"
#include "formats/abf/AbfHeader.h"

// Reads the old header of a file whose kind the probe found (Fetchex or
// Clampex) and fills `header` with its ABF 1.x form. 0, or the reading's
// code: 1 short read, 2 seek failure, 4 not supported, 6/7 tag count.
int ConvertOldPclampHeader(BinaryFile& file, int kind, bool msbin, AbfHeader& header);
