// The fit loop's desktop: keys, the STOP button, texts in the main window
// and the prompts of the 'i' key, all through the platform layer.
#pragma once

#include "fitting/FitLoop.h"

class VudSettings;

// Keys through PollKey while settings.AllowKeyboardInput is on (pending
// events are processed first, so that a key typed during the fit arrives),
// STOP through platform::PollStop, texts and prompts through the platform.
FitLoopIo PlatformFitLoopIo(VudSettings& settings);
