// Plain text on the clipboard.
#pragma once

#include <string>

void CopyTextToClipboard(const std::string& text);
// Appends the clipboard's text to `text`; nothing when it holds no text.
void GetClipboardText(std::string& text);
