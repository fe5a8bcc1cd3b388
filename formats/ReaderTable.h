// The table of readers, one line per file type; each format family adds its
// reader here.
#pragma once

#include <span>
#include <string>

#include "formats/Dispatch.h"

std::span<const ReaderEntry> ReaderTable();

// The filter of the open dialog in the class library's form ("text|patterns
// |...||"): all recordings, then each family of files the load path reads
// with its extensions, then "All files". `lastPattern` ("*.abf", the
// extension of the file opened last) puts the family with that extension
// first; a pattern of no family gets an entry of its own in front.
std::string OpenDialogFilter(const std::string& lastPattern);
