/*
 * Checks how a channel's unit text is split into a base, A or V, and the factor of one prefix, and
 * which base unit a recording then reports.
 */
#include "formats/ChannelUnit.h"

#include <gtest/gtest.h>

#include "core/recording/Recording.h"

TEST(ChannelUnit, AmperesAndVoltsWithOnePrefix) {
  // Micro appears as u, Latin-1 B5, and UTF-8 C2 B5 and CE BC. The literal is split before "A"
  // because A would otherwise be read as another hex digit of the escape.
  const struct {
    const char* unit;
    const char* base;
    double factor;
  } cases[] = {
      {"A", "A", 1.0},          {"V", "V", 1.0},           {"pA", "A", 1e-12},      {"nA", "A", 1e-9},
      {"mV", "V", 1e-3},        {"uV", "V", 1e-6},         {"\xB5V", "V", 1e-6},    {"\xC2\xB5" "A", "A", 1e-6},
      {"\xCE\xBCV", "V", 1e-6}, {"fA", "A", 1e-15},        {"kV", "V", 1e3},        {"  mV", "V", 1e-3},
      {"mV    ", "V", 1e-3},    {"degC", "", 1.0},         {"C", "", 1.0},          {"", "", 1.0},
      {"?", "", 1.0},           {"mmV", "", 1.0},          {"xV", "", 1.0},         {"Vm", "", 1.0},
      {"mv", "", 1.0},          {"MOhm", "", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseUnitOf(c.unit), c.base) << c.unit;
    EXPECT_EQ(PrefixFactorOf(c.unit), c.factor) << c.unit;
  }
}

TEST(ChannelUnit, RecordingKeepsAmperesForOtherUnits) {
  Recording r;
  SetRecordingUnit(r, "mV");
  EXPECT_EQ(r.header.GetUnitText(), "V");
  // The recording holds V here, so getting A shows a fallback, not a kept unit.
  SetRecordingUnit(r, "degC");
  EXPECT_EQ(r.header.GetUnitText(), "A");
  SetRecordingUnit(r, "pA");
  EXPECT_EQ(r.header.GetUnitText(), "A");
}
