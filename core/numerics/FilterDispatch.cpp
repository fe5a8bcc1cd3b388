#include "core/numerics/FilterDispatch.h"

#include <algorithm>
#include <limits>
#include <vector>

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

namespace {

// Samples of the level put ahead of a curve so that the filter has settled
// on it when the curve starts: the Gaussian's half width, or as many as the
// Bessel filter averages to start settled.
int LeadOf(const DigitalFilterSettings& settings, double fc) {
  if (settings.kind == 2) return std::clamp(settings.order, 1, 10);
  return FilterReachOf(settings, fc).before;
}

template <typename Sample>
void FilterAfterLevel(const DigitalFilterSettings& settings, double fc, Sample before, const Sample* in, Sample* out,
                      int n, void (*filter)(const DigitalFilterSettings&, double, const Sample*, Sample*, int)) {
  if (n <= 0) return;
  // The Gaussian holds the first sample ahead of the trace, so a curve that
  // starts at `before` needs no lead; the Bessel filter starts from the mean
  // of its first samples and does.
  if (settings.kind != 2 && in[0] == before) return filter(settings, fc, in, out, n);
  const int lead = LeadOf(settings, fc);
  thread_local std::vector<Sample> work;
  work.assign(static_cast<size_t>(lead), before);
  work.insert(work.end(), in, in + n);
  filter(settings, fc, work.data(), work.data(), lead + n);
  std::copy(work.begin() + lead, work.end(), out);
}

}  // namespace

void FilterIntsAfterLevel(const DigitalFilterSettings& settings, double fc, int32_t before, const int32_t* in,
                          int32_t* out, int n) {
  FilterAfterLevel(settings, fc, before, in, out, n, FilterInts);
}

void FilterDoublesAfterLevel(const DigitalFilterSettings& settings, double fc, double before, const double* in,
                             double* out, int n) {
  FilterAfterLevel(settings, fc, before, in, out, n, FilterDoubles);
}
