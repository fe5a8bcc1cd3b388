// The magic of the lab's own acquisition format ("KoPulse" files).
#pragma once

#include "core/util/BinaryFile.h"

// True when the file is longer than 9 bytes and its first 7 bytes are
// "KoPulse". Reads nothing more and shows nothing.
bool IsKoPulseFile(BinaryFile& file);
