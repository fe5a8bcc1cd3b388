// The uses of our ABF library outside its own reader: the probe of the
// file-type detection and the channel-0 scale the pCLAMP 5.5 reader takes
// from it. Both act only when the settings' "Use abfio.dll" is on.
#pragma once

#include <string>

class VudSettings;

// True when "Use abfio.dll" is on, the library is bound and it opens the
// file (the file is closed again), or the file is an ABF 2 file that the
// library refuses: its reader then reports the failure. Where it refuses
// another file, `refusal` (when given) gets why, naming the field, or is
// left empty where the library has no words for it (a file that is no ABF
// file).
bool AbfLibraryAccepts(const std::string& path, const VudSettings& settings, std::string* refusal = nullptr);

// The series scale of a pCLAMP 5.5 file as our library sees it: the scaled
// scale of physical channel 0 times the settings' "Clampex 5.5 gain factor".
// False, with `gain` untouched, when the setting is off or the library does
// not open the file.
bool AbfLibraryPclampGain(const std::string& path, const VudSettings& settings, double& gain);
