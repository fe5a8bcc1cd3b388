/*
 * Shows amperes as pA and volts as mV: 2e-12 A becomes 2.
 */
#include "core/recording/ShownUnit.h"

ShownUnit ShownUnitOf(const std::string& unit) {
  if (unit == "A") return {"pA", 1e12};
  if (unit == "V") return {"mV", 1e3};
  return {unit, 1.0};
}
