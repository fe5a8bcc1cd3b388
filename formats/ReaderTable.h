// The table of readers, one line per file type; each format family adds its
// reader here.
#pragma once

#include <span>

#include "formats/Dispatch.h"

std::span<const ReaderEntry> ReaderTable();

