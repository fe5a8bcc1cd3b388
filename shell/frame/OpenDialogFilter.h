// The filter of the open dialog, in the class library's form ("text|patterns
// |...||"): all recordings, then each family of files the load path reads,
// then "All files". A recording is found under the name the program saved
// it under as well as under its original one: the families list the names
// that Save and Save As derive from their extensions, in upper case (as
// they are written) and in lower case (as a copy or a case-folding file
// system may leave them).
#pragma once

#include <string>

// `lastPattern` ("*.abf", the extension of the file opened or saved last)
// and the extension of `proposedName` (the file the dialog starts on) put
// the family that lists both first; when only all recordings list them,
// they stay first, and patterns of no family get an entry of their own in
// front.
std::string OpenDialogFilter(const std::string& lastPattern, const std::string& proposedName = "");
