// The two File-menu commands around PatchMaster files, as the child frame
// calls them: "Split Patchmaster file" and "Test Patchmaster Tree".
#pragma once

#include <functional>
#include <string>

// Asks for an integer with a prompt (the General Input question): the value
// goes in as the default and comes back changed on OK. Returns the dialog
// result (platform::IDOK or IDCANCEL).
using AskIntFunction = std::function<int(int& value, const std::string& prompt)>;

// Asks for a bundle ("*.dat") and writes its .dat, .pul and .pgf parts beside
// it. Every failure, a declined overwrite included, ends with
// "could not read header of Patchmaster file".
void SplitPatchMasterFileCommand();

// Asks for a tree file ("*.pgf"), reads its tree, then shows the raw values
// of chosen segment records until a prompt is cancelled. The numbers are
// asked with `askInt`, by default the General Input dialog.
void TestPatchMasterTreeCommand(const AskIntFunction& askInt);
void TestPatchMasterTreeCommand();
