// The fields of the settings record by name, for tools and tests that set
// settings from text ("vud-dump -s LeakSubtract=0"). Every int, double and
// text field is reachable by its own name; an element of an array field by
// its name and index ("Cursor[2]").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings/VudSettings.h"

struct GatingCellSettings;

enum class SettingsFieldResult {
  Set,
  UnknownField,  // no such field, or an index outside the array
  BadValue,      // the text is no number of the field's type
};

// Sets the named field from the text: an int field takes a whole decimal
// integer, a double field a whole number, a text field the text as it is.
// Nothing changes unless the result is Set.
SettingsFieldResult SetSettingsField(VudSettings& settings, const std::string& name, const std::string& value);

// The field's value as text (doubles with 17 significant digits); nothing
// for an unknown name.
std::optional<std::string> GetSettingsField(const VudSettings& settings, const std::string& name);

// The names of all fields, in the record's order; array fields with "[]".
std::vector<std::string> SettingsFieldNames();

// A field that ClampSettingsToRanges changed: its name (an array element
// with its index, "Cursor[2]") and its value before and after, as text.
struct SettingsFieldChange {
  std::string name;
  std::string before;
  std::string after;
};

// Brings every field into the values it may hold (SettingsRanges.h): a
// number outside its range becomes the nearest limit, a real that is no
// finite number the field's default; then the two zoom offsets are limited
// to the whole trace together and each cursor pair is put in order. Returns
// what changed, in the record's order.
std::vector<SettingsFieldChange> ClampSettingsToRanges(VudSettings& settings);

// The same for the values of the gating cell that a settings file carries:
// reals finite and within kMagnitude, the fit-data mode 0 or 1.
std::vector<SettingsFieldChange> ClampGatingCellToRanges(GatingCellSettings& cell);

// The values of the record and the cell that lie outside their ranges
// (and zoom offsets that together hide more than the trace), with the
// values clamping would give them; cursor pairs out of order are not
// counted. Empty when every value may be held.
std::vector<SettingsFieldChange> SettingsOutsideRanges(const VudSettings& settings, const GatingCellSettings& cell);
