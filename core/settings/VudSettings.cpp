/*
 * Fills array defaults of the settings record and moves its cursors, levels and channel. Both
 * nudges change the value at the active index and finish in ClampCursors.
 */
#include "core/settings/VudSettings.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/expression/FilteredFitDefault.h"

VudSettings::VudSettings() {
  DefaultFilteredFitFunction();
  // The initializers of these two arrays leave zeros, so their ones are filled in here; segments
  // 24 to 999 stay 0.
  MinLevelTime.fill(1);
  std::fill(SegmentSelected.begin(), SegmentSelected.begin() + 24, 1);
}

VudSettings::VudSettings(const VudSettings&) = default;
VudSettings::VudSettings(VudSettings&&) noexcept = default;
VudSettings& VudSettings::operator=(const VudSettings&) = default;
VudSettings& VudSettings::operator=(VudSettings&&) noexcept = default;
VudSettings::~VudSettings() = default;

void VudSettings::ClampCursors() {
  // ActiveCursor comes from files and dialogs too; an index outside the five
  // cursors moves nothing.
  if (ActiveCursor >= 0 && ActiveCursor < static_cast<int>(Cursor.size())) {
    double& active = Cursor[static_cast<std::size_t>(ActiveCursor)];
    active = std::clamp(active, 0.0, 1.0);
  }
  // Ordering follows the limiting: with red cursors at 0.1 and 0.2, moving cursor 1 by -0.3 gives
  // -0.1, limited to 0, and the swap leaves 0 and 0.1.
  if (Cursor[1] < Cursor[0]) std::swap(Cursor[0], Cursor[1]);
  if (Cursor[3] < Cursor[2]) std::swap(Cursor[2], Cursor[3]);
}

void VudSettings::CycleActiveCursor() {
  // An index outside 0 to 3 restarts at 0, so an invalid one recovers here.
  ActiveCursor = (ActiveCursor >= 0 && ActiveCursor < 4) ? ActiveCursor + 1 : 0;
  ActiveLevel = ActiveLevel == 0 ? 1 : 0;
}

void VudSettings::NudgeCursor(double delta) {
  if (ActiveCursor >= 0 && ActiveCursor < static_cast<int>(Cursor.size()))
    Cursor[static_cast<std::size_t>(ActiveCursor)] += delta;
  ClampCursors();
}

void VudSettings::NudgeLevel(int delta) {
  if (ActiveLevel >= 0 && ActiveLevel < static_cast<int>(Level.size())) {
    // Saturating, so that a cursor at the end of the range cannot wrap around.
    const long long moved = static_cast<long long>(Level[static_cast<std::size_t>(ActiveLevel)]) + delta;
    // With the sum held in 64 bits, 2147483600 + 100 stops at 2147483647.
    Level[static_cast<std::size_t>(ActiveLevel)] = static_cast<int>(std::clamp<long long>(
        moved, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  ClampCursors();
}

bool VudSettings::SetChannel(int channel) {
  if (channel < 0) return false;
  CurrentChannel = channel;
  return true;
}
