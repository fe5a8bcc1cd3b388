// Whether our ABF library (the reader of file type 14) takes a file: the
// probe the file-type detection runs when "Use abfio.dll" is on.
#pragma once

#include <string>

class VudSettings;

bool AbfLibraryAccepts(const std::string& path, const VudSettings& settings);
