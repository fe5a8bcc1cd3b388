// Pieces of frame behaviour that both backends share, so that the scripted
// frames route and enable commands exactly as the Qt ones.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Frames.h"

namespace platform {

// Offers the command to the active pane, the child window's owner, the
// frame's owner and the fallback, in this order; true when one took it.
bool RouteCommand(int id, Window* activePane, Window* childOwner, Window& frameOwner,
                  const std::function<bool(int)>& fallback);

// Whether a menu item, accelerator or toolbar button issues `id` and is
// enabled. A menu item decides when there is one.
bool CommandEnabled(int id, const Menu* menu, const std::vector<Accelerator>& accelerators,
                    const std::vector<ToolbarButton>* toolbar);

// The accelerator that a key with these modifiers (Accelerator::kShift,
// kControl, kAlt) matches, or nullptr.
const Accelerator* FindAccelerator(const std::vector<Accelerator>& accelerators, int virtualKey, int modifiers);

// Line ends of multi-line edit texts: any of CR LF, LF or CR becomes CR LF.
std::string ToCrLf(const std::string& text);
// CR LF and lone CR become LF.
std::string ToLf(const std::string& text);
// A position in the CR LF text to the same place in its LF form, and back.
int CrLfToLfPosition(const std::string& crlfText, int position);
int LfToCrLfPosition(const std::string& lfText, int position);
// The lines of a CR LF text (an empty text has one empty line).
std::vector<std::string> SplitLines(const std::string& crlfText);
// Where line `index` of a CR LF text starts; -1 beyond its last line.
int LineStart(const std::string& crlfText, int index);

}  // namespace platform
