// The single-number question of the old readers ("How many"), asked in the
// program's "General Input" dialog.
#pragma once

#include <string>

// Shows the prompt with the value; on OK the value becomes the number typed
// (text that is no number gives 0). Returns platform::IDOK or IDCANCEL.
int AskCount(int& value, const std::string& prompt);
