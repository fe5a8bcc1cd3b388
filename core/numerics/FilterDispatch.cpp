#include "core/numerics/FilterDispatch.h"

#include <algorithm>
#include <limits>

#include "core/numerics/GaussianFilter.h"
#include "core/numerics/MkFilter.h"

namespace {

using namespace mkfilter;

template <typename Sample>
void Bessel(double fc, const Sample* in, Sample* out, int n, int order) {
  if (n <= 0) return;
  MkFilter<Sample> filter;
  const bool filtered = n > order && filter.Design(kBessel, kLowPass, order, fc, 0.0, -0.1) &&
                        filter.Apply(in, out, n);
  if (!filtered && in != out) std::copy(in, in + n, out);
}

// The kernel never grows beyond what the settings dialog allows, whatever
// the record holds.
int KernelLimit(const DigitalFilterSettings& settings) {
  return std::clamp(settings.coefficientLimit, 1, kMaxGaussianCoefficients);
}

}  // namespace

void BesselFilter(double fc, const double* in, double* out, int n, int order) { Bessel(fc, in, out, n, order); }

void BesselFilterInt(double fc, const int32_t* in, int32_t* out, int n, int order) {
  Bessel(fc, in, out, n, order);
}

void FilterInts(const DigitalFilterSettings& settings, double fc, const int32_t* in, int32_t* out, int n) {
  switch (settings.kind) {
    case 1: GaussianFilterInt(true, fc, in, out, n, nullptr, KernelLimit(settings), nullptr, false); return;
    case 2: BesselFilterInt(fc, in, out, n, settings.order); return;
    default: GaussianFilterInt(false, fc, in, out, n, nullptr, KernelLimit(settings), nullptr, false); return;
  }
}

void FilterDoubles(const DigitalFilterSettings& settings, double fc, const double* in, double* out, int n) {
  switch (settings.kind) {
    case 1: GaussianFilter(true, fc, in, out, n, nullptr, KernelLimit(settings), nullptr, false); return;
    case 2: BesselFilter(fc, in, out, n, settings.order); return;
    default: GaussianFilter(false, fc, in, out, n, nullptr, KernelLimit(settings), nullptr, false); return;
  }
}

FilterReach FilterReachOf(const DigitalFilterSettings& settings, double fc) {
  switch (settings.kind) {
    case 2: return {std::numeric_limits<int>::max(), 0};
    case 1: return {GaussianFilter(true, fc, nullptr, nullptr, 0, nullptr, KernelLimit(settings), nullptr, true), 0};
    default: {
      const int m = GaussianFilter(false, fc, nullptr, nullptr, 0, nullptr, KernelLimit(settings), nullptr, true);
      return {m, m};
    }
  }
}
