// The magic of AxoGraph X files.
#pragma once

#include "core/util/BinaryFile.h"

// True when the first 4 bytes are "axgx".
bool IsAxographFile(BinaryFile& file);
