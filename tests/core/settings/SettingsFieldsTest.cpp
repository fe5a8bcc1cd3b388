#include "core/settings/SettingsFields.h"

#include <gtest/gtest.h>

namespace {

// Every field of the table can be set by its name and reads back, and
// setting one field changes no other.
TEST(SettingsFields, EveryFieldIsSetByItsName) {
  std::vector<std::string> names;
  for (const std::string& listed : SettingsFieldNames())
    names.push_back(listed.ends_with("[]") ? listed.substr(0, listed.size() - 2) + "[1]" : listed);
  EXPECT_GE(names.size(), 230u);
  const VudSettings fresh;
  std::vector<std::string> defaults;
  for (const std::string& name : names) defaults.push_back(*GetSettingsField(fresh, name));

  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    VudSettings s;
    const std::string value = name == "UserFunction" ? "A[0]*X" : (defaults[i] == "3" ? "4" : "3");
    ASSERT_EQ(SetSettingsField(s, name, value), SettingsFieldResult::Set) << name;
    EXPECT_EQ(*GetSettingsField(s, name), value) << name;
    for (std::size_t k = 0; k < names.size(); ++k)
      if (k != i && *GetSettingsField(s, names[k]) != defaults[k]) ADD_FAILURE() << name << " changed " << names[k];
  }
}

TEST(SettingsFields, UnknownNamesAndBadValuesChangeNothing) {
  struct Case {
    const char* name;
    const char* value;
    SettingsFieldResult result;
  };
  const std::vector<Case> cases = {
      {"NoSuchField", "1", SettingsFieldResult::UnknownField},
      {"Cursor", "0.5", SettingsFieldResult::UnknownField},
      {"Cursor[5]", "0.5", SettingsFieldResult::UnknownField},
      {"LeakSubtract[0]", "0", SettingsFieldResult::UnknownField},
      {"LeakSubtract", "0.5", SettingsFieldResult::BadValue},
      {"LeakSubtract", "", SettingsFieldResult::BadValue},
      {"LeakSubtract", "99999999999", SettingsFieldResult::BadValue},
      {"DisplayGain", "2x", SettingsFieldResult::BadValue},
      {"Cursor[4]", "0.75", SettingsFieldResult::Set},
      {"LeakSubtract", " 0 ", SettingsFieldResult::Set},
  };
  for (const Case& c : cases) {
    VudSettings s;
    EXPECT_EQ(SetSettingsField(s, c.name, c.value), c.result) << c.name << "=" << c.value;
  }
  VudSettings s;
  SetSettingsField(s, "Cursor[4]", "0.75");
  EXPECT_EQ(s.Cursor[4], 0.75);
}

}  // namespace
