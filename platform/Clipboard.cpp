/*
 * Forwards to the backend current at the call, so a scripted backend sees it.
 */
#include "platform/Clipboard.h"

#include "platform/Backend.h"

void CopyTextToClipboard(const std::string& text) { platform::Current().SetClipboardText(text); }

void GetClipboardText(std::string& text) {
  if (auto clip = platform::Current().GetClipboardText()) text += *clip;
}
