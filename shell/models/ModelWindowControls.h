// The state editor's entry fields and model text window, made of the
// shell's generic controls (Text and MyEditCtrl) for the model window.
#pragma once

#include "shell/models/EditorControls.h"

EditorControlFactory ModelWindowControls();
