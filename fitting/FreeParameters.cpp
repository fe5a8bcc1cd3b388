/*
 * Packs and unpacks by the same walk over the flags, so the values return to their own elements
 * only if flags and m are unchanged between the two calls.
 */
#include "fitting/FreeParameters.h"

#include <algorithm>

#include "core/settings/VudSettings.h"

namespace {

// Keeps the loops inside the 128 elements: 200 becomes 127, and a negative m copies nothing.
int LastIndex(int m) { return std::min(m, 127); }

}  // namespace

int PackFreeParameters(const std::array<double, 128>& a, const std::array<int, 128>& flags, double* out, int m) {
  int count = 0;
  for (int i = 0; i <= LastIndex(m); ++i)
    if (flags[static_cast<std::size_t>(i)]) out[count++] = a[static_cast<std::size_t>(i)];
  return count;
}

// Elements whose flag is zero keep their values.
int UnpackFreeParameters(std::array<double, 128>& a, const std::array<int, 128>& flags, const double* in, int m) {
  int count = 0;
  for (int i = 0; i <= LastIndex(m); ++i)
    if (flags[static_cast<std::size_t>(i)]) a[static_cast<std::size_t>(i)] = in[count++];
  return count;
}

int PackFreeParameters(const VudSettings& settings, double* out, int m) {
  return PackFreeParameters(settings.A, settings.AFit, out, m);
}

int UnpackFreeParameters(VudSettings& settings, const double* in, int m) {
  return UnpackFreeParameters(settings.A, settings.AFit, in, m);
}
