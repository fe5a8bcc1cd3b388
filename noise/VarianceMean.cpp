#include "noise/VarianceMean.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/recording/Series.h"
#include "core/recording/VarMeanRecord.h"
#include "core/util/NumberText.h"
#include "fitting/Simplex.h"
#include "noise/NoiseTraces.h"

namespace {

constexpr int kExportDigits = 8;
constexpr double kNoFit = 1e300;

std::size_t Index(int i) { return static_cast<std::size_t>(i); }

VarMeanParams ParamsOf(const VarMeanRecord& r) {
  return {r.singleChannelCurrent, r.numberOfChannels, r.leak, r.background, r.openChannels};
}

// The free parameters in their fixed order: i, ln|N|, leak, background, r.
class Packing {
 public:
  explicit Packing(const VarMeanFitOptions& o)
      : on_{o.fitI, o.fitN, o.fitLeak, o.fitBackground && !o.backgroundFromCursors, o.fitR} {}

  int Pack(const VarMeanRecord& r, double* x) const {
    const std::array<double, 5> values{r.singleChannelCurrent, std::log(std::abs(r.numberOfChannels)), r.leak,
                                       r.background, r.openChannels};
    int n = 0;
    for (std::size_t k = 0; k < values.size(); ++k)
      if (on_[k]) x[n++] = values[k];
    return n;
  }
  void Unpack(const double* x, VarMeanRecord& r) const {
    std::array<double*, 5> targets{&r.singleChannelCurrent, &r.numberOfChannels, &r.leak, &r.background,
                                   &r.openChannels};
    int n = 0;
    for (std::size_t k = 0; k < targets.size(); ++k)
      if (on_[k]) *targets[k] = k == 1 ? std::exp(x[n++]) : x[n++];
  }

 private:
  std::array<bool, 5> on_;
};

void AppendLine(std::string& text, const std::vector<double>& columns) {
  if (!text.empty()) text += '\r';
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (k > 0) text += '\t';
    text += SignificantText(columns[k], kExportDigits);
  }
}

}  // namespace

double VarMeanParabola(double mean, const VarMeanParams& p) {
  const double d = mean - p.leak;
  return p.i * (1 + p.r * p.r) * d - d * d / p.N + p.background;
}

void LoadVarMeanPoints(VarMeanRecord& record, const Series& series, int s, double c, double background) {
  using namespace noise_field;
  const int m = std::max(0, series.secondNoiseCount);
  record.pointCount = m;
  record.AllocPoints();
  record.valid = 1;
  record.series = s;
  double sum = 0;
  for (int k = 0; k < m; ++k) {
    const std::size_t j = Index(k);
    record.means[j] = c * series.noiseArrays[kSegmentMean][j];
    record.variances[j] = c * c * series.noiseArrays[kSegmentVariance][j];
    record.values3[j] = c * c * series.noiseArrays[kSegmentSD][j];
    sum += record.means[j];
  }
  record.background = background;
  if (m > 0 && sum / m < 0)
    for (double& mean : record.means) mean = -mean;
}

double VarMeanObjective(VarMeanRecord& record) {
  const VarMeanParams p = ParamsOf(record);
  double sum = 0;
  for (int k = 0; k < record.pointCount; ++k) {
    const std::size_t j = Index(k);
    record.values4[j] = VarMeanParabola(record.means[j], p);
    const double d = record.values4[j] - record.variances[j];
    sum += d * d;
  }
  return sum;
}

std::string VarMeanStartRefusal(double i, double N) {
  if (!(N > 0) || !std::isfinite(N)) return "The number of channels must be greater than 0";
  if (!(i != 0) || !std::isfinite(i)) return "The single channel current must not be 0";
  return {};
}

VarMeanFit FitVarianceMean(VarMeanRecord& record, const VarMeanFitOptions& options) {
  VarMeanFit fit;
  fit.refusal = VarMeanStartRefusal(record.singleChannelCurrent, record.numberOfChannels);
  if (!fit.refusal.empty()) {
    fit.end = FitEnd::Stalled;
    return fit;
  }
  const Packing packing(options);
  std::array<double, 5> x{};
  const int n = packing.Pack(record, x.data());
  if (n > 0) {
    Simplex simplex;
    const FitResult result = MinimiseBySimplex(simplex, x.data(), n, std::abs(options.step),
                                               std::max(options.iterations, 1), [&](const double* v) {
                                                 packing.Unpack(v, record);
                                                 return VarMeanObjective(record);
                                               });
    fit.value = result.value;
    fit.end = result.end;
    packing.Unpack(x.data(), record);
  }
  // The stored curve belongs to the parameters the page shows.
  VarMeanObjective(record);
  return fit;
}

std::string VarMeanPointsText(const VarMeanRecord& record, int mode, bool withSD, bool subtract) {
  std::string text;
  const double leak = subtract ? record.leak : 0.0;
  const double background = subtract ? record.background : 0.0;
  for (int k = 0; k < record.pointCount; ++k) {
    const std::size_t j = Index(k);
    std::vector<double> columns{record.means[j] - leak};
    if (mode == 1) {
      columns.push_back(record.values4[j] - background);
    } else {
      columns.push_back(record.variances[j] - background);
      if (withSD) columns.push_back(record.values3[j]);
    }
    AppendLine(text, columns);
  }
  return text;
}

std::string VarMeanTracesText(const Series& series, int n, double c, const VarMeanRecord& record, bool subtract) {
  using namespace noise_field;
  std::string text;
  const double dt = series.SampleTime * 1000.0;
  const auto& mean = series.noiseArrays[kMean];
  const auto& variance = series.noiseArrays[kVariance];
  n = std::min({n, static_cast<int>(mean.size()), static_cast<int>(variance.size())});
  const double leak = subtract ? record.leak : 0.0;
  const double background = subtract ? record.background : 0.0;
  for (int k = 0; k < n; ++k)
    AppendLine(text, {k * dt, c * mean[Index(k)] - leak, c * c * variance[Index(k)] - background});
  return text;
}
