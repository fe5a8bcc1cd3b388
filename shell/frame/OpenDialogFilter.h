// The filter of the open dialog, in the class library's form ("text|patterns
// |...||"): all recordings, then each family of files the load path reads,
// then "All files". A recording is found under the name the program saved
// it under as well as under its original one: the families list the names
// that Save and Save As derive from their extensions, in upper case (as
// they are written) and in lower case (as a copy or a case-folding file
// system may leave them).
#pragma once

#include <string>

// `lastPattern` ("*.abf", the extension of the file opened last) puts the
// family with that extension first; a pattern of no family gets an entry of
// its own in front.
std::string OpenDialogFilter(const std::string& lastPattern);
