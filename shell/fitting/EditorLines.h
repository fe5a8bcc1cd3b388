// The lines of a multi-line edit control of a dialog, as the variables and
// X-table dialogs read them.
#pragma once

#include <string>
#include <vector>

namespace platform {
class Dialog;
}

// Longest line read from an editor; the rest of a longer line is cut off.
inline constexpr std::size_t kMaxEditorLineLength = 10000;

// Fills `lines` with the lines of the control (CR LF, LF or CR separate
// them; a text ending in a line break has an empty last line). An empty
// control shows "empty" in an alert box and leaves `lines` empty.
void ReadEditorLines(platform::Dialog& dialog, int controlId, std::vector<std::string>& lines);

// The lines of an editor text, as above, without the message.
std::vector<std::string> SplitEditorText(const std::string& text);

// The editor text of lines: joined with CR LF.
std::string JoinEditorLines(const std::vector<std::string>& lines);
