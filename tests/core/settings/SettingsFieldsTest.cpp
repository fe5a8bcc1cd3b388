/*
 * Checks the name-based access to settings fields and the range clamping that guards them. The
 * tests walk the list from SettingsFieldNames, write values as text with SetSettingsField and read
 * them back with GetSettingsField, then push fields out of range and look at the changes that
 * ClampSettingsToRanges reports. Each case starts from a fresh VudSettings, so a reported change
 * comes from that case alone. This works only while the defaults themselves lie in range, which
 * has its own test.
 */
#include "core/settings/SettingsFields.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/settings/GatingCellSettings.h"
#include "core/util/NumberText.h"

namespace {

// Every field of the table can be set by its name and reads back, and
// setting one field changes no other.
TEST(SettingsFields, EveryFieldIsSetByItsName) {
  std::vector<std::string> names;
  // An array is listed once with empty brackets, so "Level[]" is tried as "Level[1]". Element 1
  // rather than 0 also shows an index that is ignored; it needs arrays of at least two elements.
  for (const std::string& listed : SettingsFieldNames())
    names.push_back(listed.ends_with("[]") ? listed.substr(0, listed.size() - 2) + "[1]" : listed);
  // Without a lower bound the loop below would pass on an empty or badly shortened list.
  EXPECT_GE(names.size(), 230u);
  const VudSettings fresh;
  std::vector<std::string> defaults;
  for (const std::string& name : names) defaults.push_back(*GetSettingsField(fresh, name));

  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    VudSettings s;
    // The value has to differ from the default, or a call that stored nothing would still read
    // back correctly. A field whose default prints as "3" therefore gets "4".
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
  // An array needs an index and a single value takes none, and index 5 is one past the five
  // cursors. 99999999999 is refused because it does not fit a 32-bit integer. Blanks around a
  // number are accepted, but letters after it are not.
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
  // The result code does not tell which element was written, so the record is read directly. 0.75
  // is exact in binary, which allows the plain comparison.
  VudSettings s;
  SetSettingsField(s, "Cursor[4]", "0.75");
  EXPECT_EQ(s.Cursor[4], 0.75);
}


// Each case puts one field outside what it may hold; clamping brings back
// the nearest limit (a real that is no number: the default) and names the
// field with its values before and after. Every field has a range; the
// horizontal cursors' is every sample value.
TEST(SettingsFields, ClampingBringsEachFieldIntoItsRange) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* field;
    std::function<void(VudSettings&)> set;
    const char* before;
    const char* after;  // nullptr: unchanged
  };
  // The before and after texts are compared character by character, so they also fix how numbers
  // are printed, such as the three-digit exponent in "1e-015". FilterOrder 99, for instance, must
  // be reported as "99" and "10".
  const std::vector<Case> cases = {
      {"MaxFilterCoefficients", [](VudSettings& s) { s.MaxFilterCoefficients = 2147483647; }, "2147483647", "100000"},
      {"MaxFilterCoefficients", [](VudSettings& s) { s.MaxFilterCoefficients = 0; }, "0", "1"},
      {"FilterOrder", [](VudSettings& s) { s.FilterOrder = 99; }, "99", "10"},
      {"RelevantSegment", [](VudSettings& s) { s.RelevantSegment = -5; }, "-5", "-2"},
      {"NumberOfComponents", [](VudSettings& s) { s.NumberOfComponents = 40; }, "40", "12"},
      {"PolyComponents", [](VudSettings& s) { s.PolyComponents = 0; }, "0", "1"},
      {"ViewType", [](VudSettings& s) { s.ViewType = 77; }, "77", "13"},
      {"ActiveCursor", [](VudSettings& s) { s.ActiveCursor = -1; }, "-1", "0"},
      {"SpectrumHalfLength", [](VudSettings& s) { s.SpectrumHalfLength = 1 << 30; }, "1073741824", "262144"},
      {"LinearLeakEntries", [](VudSettings& s) { s.LinearLeakEntries = 8; }, "8", "7"},
      {"Cursor[4]", [](VudSettings& s) { s.Cursor[4] = 1.5; }, "1.5", "1"},
      {"BinomP2", [](VudSettings& s) { s.BinomP2 = -0.25; }, "-0.25", "0"},
      {"DisplayGain", [](VudSettings& s) { s.DisplayGain = kNaN; }, "nan", "1"},
      {"A[7]", [](VudSettings& s) { s.A[7] = -kInf; }, "-inf", "0"},
      {"LeakSubtract", [](VudSettings& s) { s.LeakSubtract = 5; }, "5", "1"},
      {"DisplayGain", [](VudSettings& s) { s.DisplayGain = -3896; }, "-3896", "1e-015"},
      {"OffsetY", [](VudSettings& s) { s.OffsetY = -5e32; }, "-5e+032", "-1e+015"},
      {"SDGaussianNoise", [](VudSettings& s) { s.SDGaussianNoise = -4e226; }, "-4e+226", "0"},
      {"LineFrequency", [](VudSettings& s) { s.LineFrequency = -50; }, "-50", "0.001"},
      {"SeriesFitValues[3]", [](VudSettings& s) { s.SeriesFitValues[3] = 1e200; }, "1e+200", "1e+100"},
      {"Level[0]", [](VudSettings& s) { s.Level[0] = -2000000000; }, "-2000000000", nullptr},
  };
  for (const Case& c : cases) {
    VudSettings s;
    c.set(s);
    const std::vector<SettingsFieldChange> changes = ClampSettingsToRanges(s);
    // For Level even -2000000000 is a legal sample value, so no change may be reported and there
    // is no clamped value to compare.
    if (!c.after) {
      EXPECT_TRUE(changes.empty()) << c.field;
      continue;
    }
    ASSERT_EQ(changes.size(), 1u) << c.field;
    EXPECT_EQ(changes[0].name, c.field);
    EXPECT_EQ(changes[0].before, c.before) << c.field;
    EXPECT_EQ(changes[0].after, c.after) << c.field;
    // Here both texts are parsed first, so the field may spell its value differently from the
    // change report.
    EXPECT_EQ(ParseNumber(*GetSettingsField(s, c.field)), ParseNumber(c.after)) << c.field;
  }
}

TEST(SettingsFields, DefaultsLieInTheirRanges) {
  VudSettings s;
  EXPECT_TRUE(ClampSettingsToRanges(s).empty());
  GatingCellSettings cell;
  EXPECT_TRUE(ClampGatingCellToRanges(cell).empty());
}

// The zoom offsets together hide at most the whole trace, and each cursor
// pair starts with its smaller value.
TEST(SettingsFields, ClampingKeepsTheRecordsInvariants) {
  // The offsets sum to 1.3. The left one is kept and the right one is cut to 1 - 0.7, which is 0.3
  // only up to rounding, hence the tolerant comparison. The cursor pairs 0.5, 0.2 and 0.8, 0.3 are
  // swapped, while the fifth cursor has no partner and stays.
  VudSettings s;
  s.OffsetXLeft = 0.7;
  s.OffsetXRight = 0.6;
  s.Cursor = {0.5, 0.2, 0.8, 0.3, 0.1};
  const std::vector<SettingsFieldChange> changes = ClampSettingsToRanges(s);
  EXPECT_DOUBLE_EQ(s.OffsetXLeft, 0.7);
  EXPECT_DOUBLE_EQ(s.OffsetXRight, 0.3);
  EXPECT_EQ(s.Cursor, (std::array<double, 5>{0.2, 0.5, 0.3, 0.8, 0.1}));
  // A swap changes both cursors of a pair, so both are named.
  std::vector<std::string> names;
  for (const SettingsFieldChange& c : changes) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"OffsetXRight", "Cursor[0]", "Cursor[1]", "Cursor[2]", "Cursor[3]"}));

  GatingCellSettings cell;
  // Kind 3 goes to its nearest limit, but NaN has no nearest limit and falls back to the default.
  cell.dataSet.kind = 3;
  cell.qMax = std::numeric_limits<double>::quiet_NaN();
  const std::vector<SettingsFieldChange> cellChanges = ClampGatingCellToRanges(cell);
  EXPECT_EQ(cell.dataSet.kind, 1);
  EXPECT_EQ(cell.qMax, GatingCellSettings{}.qMax);
  EXPECT_EQ(cellChanges.size(), 2u);
}

}  // namespace

// Every number field refuses the most negative value of its type: a
// settings file has no header, so only these limits tell garbage from
// settings. The horizontal cursors alone take every sample value.
TEST(SettingsFields, EveryNumberFieldHasARange) {
  int checked = 0;
  for (std::string name : SettingsFieldNames()) {
    // The user function is text, and Level accepts the whole integer range, so neither has a value
    // to refuse here.
    if (name == "UserFunction" || name == "Level[]") continue;
    if (name.size() > 2 && name.substr(name.size() - 2) == "[]") name.replace(name.size() - 2, 2, "[0]");
    VudSettings s;
    // A real field takes -1e300. An integer field answers BadValue, which is how the loop
    // recognises it without knowing types, and then gets the smallest 32-bit integer instead.
    if (SetSettingsField(s, name, "-1e300") == SettingsFieldResult::BadValue)
      ASSERT_EQ(SetSettingsField(s, name, "-2147483648"), SettingsFieldResult::Set) << name;
    // The check has to come before the clamping, which repairs the record and would leave nothing
    // to find.
    EXPECT_FALSE(SettingsOutsideRanges(s, GatingCellSettings{}).empty()) << name << " takes any value";
    EXPECT_FALSE(ClampSettingsToRanges(s).empty()) << name;
    ++checked;
  }
  EXPECT_GT(checked, 200);
}
