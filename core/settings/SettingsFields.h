// The fields of the settings record by name, for tools and tests that set
// settings from text ("vud-dump -s LeakSubtract=0"). Every int, double and
// text field is reachable by its own name; an element of an array field by
// its name and index ("Cursor[2]").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings/VudSettings.h"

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
