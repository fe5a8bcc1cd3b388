#include "formats/abf/AbfLibraryProbe.h"

// Until the library reader exists no file is handed to it.
bool AbfLibraryAccepts(const std::string& /*path*/, const VudSettings& /*settings*/) { return false; }
