// The hidden-Markov forward pass (CalcAlphaAndLogLikelihood) over one trace
// of 10^6 samples in memory mode, with and without keeping the forward
// variables, for a chain of 2 and of 8 states. The trace visits the levels
// of the chain with Gaussian noise of a quarter of the level step.
//
// The fit (HiddenMarkov::Fit) of a three-state channel C1 <-> O <-> C2 on
// 10^6 samples at 20 kHz through a 4 kHz Gaussian filter, four free rates,
// beside an independent reference on the same samples: a plain forward
// likelihood (a Gaussian density per sample and state, one normalisation
// per sample, the one-step matrix from a Pade exponential of its own)
// minimised by a Nelder-Mead simplex on the logarithms of the rates.
// With VUD_HMM_SAMPLES=path the samples are also written there (int32,
// little-endian) for bench/hmmfit_scipy.py.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/numerics/GaussianFilter.h"
#include "models/markov/HiddenMarkov.h"
#include "models/model/Model.h"

namespace {

constexpr int kPoints = 1000000;
constexpr double kGain = 1e-13;  // 0.1 pA per sample unit

// States 0 .. n-1 in a chain, state k carrying -k pA with 0.25 pA noise.
void BuildChain(Model& m, int n) {
  for (int k = 0; k < n; ++k) {
    ModelState s;
    s.current.SetTextUnparsed(std::to_string(-k));
    s.sigma.SetTextUnparsed("0.25");
    m.AddState(s);
  }
  for (int k = 0; k + 1 < n; ++k) {
    m.SetRate(k, k + 1, "300", 0, 1);
    m.SetRate(k + 1, k, "500", 0, 1);
  }
}

// Uniform numbers in (0, 1) by xorshift64 from a fixed seed.
struct Uniform {
  std::uint64_t state = 88172645463325252ull;
  double operator()() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  }
};

std::vector<std::int32_t> MakeTrace(int n) {
  std::vector<std::int32_t> y(kPoints);
  Uniform uniform;
  int level = 0;
  for (int i = 0; i < kPoints; ++i) {
    if (uniform() < 0.03) level = (level + (uniform() < 0.5 ? n - 1 : 1)) % n;
    const double noise = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::lround(-10.0 * level + 2.5 * noise));
  }
  return y;
}

void BM_CalcAlphaAndLogLikelihood(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool store = state.range(1) != 0;
  Model model;
  BuildChain(model, n);
  const std::vector<std::int32_t> trace = MakeTrace(n);
  HiddenMarkov hmm;
  hmm.SetSingleTrace(&model, 0.0, kPoints, trace.data(), kGain, 1e-4);
  double logL = 0.0;
  for (auto _ : state) {
    hmm.CalcAlphaAndLogLikelihood(0, logL, store);
    benchmark::DoNotOptimize(logL);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["logL"] = logL;
}

BENCHMARK(BM_CalcAlphaAndLogLikelihood)
    ->ArgsProduct({{2, 8}, {0, 1}})
    ->ArgNames({"states", "store"})
    ->Unit(benchmark::kMillisecond);

// ---- the fit of a three-state channel

constexpr int kFitPoints = 1000000;
constexpr double kFitDt = 5e-5;        // 20 kHz
constexpr double kFitGain = 1e-14;     // 0.01 pA per sample unit
constexpr double kFilterFc = 4000.0;   // Hz
constexpr double kRawNoise = 0.8;      // pA before the filter
constexpr double kOpen = -2.0;         // pA
// C1->O, O->C1, O->C2, C2->O (1/s): the truth and the fits' start.
constexpr std::array<double, 4> kTruth{300.0, 1000.0, 200.0, 50.0};
constexpr std::array<double, 4> kFitStart{150.0, 2000.0, 100.0, 25.0};

using Square = std::array<std::array<double, 3>, 3>;

Square Generator(const std::array<double, 4>& r) {
  return {{{-r[0], r[0], 0.0}, {r[1], -(r[1] + r[2]), r[2]}, {0.0, r[3], -r[3]}}};
}

Square Multiply(const Square& a, const Square& b) {
  Square c{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// exp(q t) by a Taylor series of 20 terms after halving q t below 1/8 in
// norm, squared back.
Square Exponential(const Square& q, double t) {
  double norm = 0.0;
  for (const auto& row : q)
    norm = std::max(norm, std::fabs(row[0] * t) + std::fabs(row[1] * t) + std::fabs(row[2] * t));
  int halvings = 0;
  while (norm > 0.125) {
    norm /= 2;
    t /= 2;
    ++halvings;
  }
  Square term{}, sum{};
  for (int i = 0; i < 3; ++i) term[i][i] = sum[i][i] = 1.0;
  for (int k = 1; k <= 20; ++k) {
    Square next = Multiply(term, q);
    for (auto& row : next)
      for (double& v : row) v *= t / k;
    term = next;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) sum[i][j] += term[i][j];
  }
  for (int h = 0; h < halvings; ++h) sum = Multiply(sum, sum);
  return sum;
}

struct ChannelTrace {
  std::vector<std::int32_t> samples;
  double sd = 0.0;  // pA, of the filtered noise
};

const ChannelTrace& FilteredChannel() {
  static const ChannelTrace trace = [] {
    ChannelTrace out;
    const Square P = Exponential(Generator(kTruth), kFitDt);
    Uniform uniform;
    std::vector<double> signal(kFitPoints), noise(kFitPoints);
    int s = 0;
    for (int t = 0; t < kFitPoints; ++t) {
      const double u = uniform();
      s = u < P[s][0] ? 0 : u < P[s][0] + P[s][1] ? 1 : 2;
      signal[t] = s == 1 ? kOpen : 0.0;
      noise[t] = kRawNoise * std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    }
    GaussianFilterDefault(kFilterFc * kFitDt, signal.data(), signal.data(), kFitPoints, false);
    GaussianFilterDefault(kFilterFc * kFitDt, noise.data(), noise.data(), kFitPoints, false);
    double squares = 0.0;
    for (double v : noise) squares += v * v;
    out.sd = std::sqrt(squares / kFitPoints);
    out.samples.resize(kFitPoints);
    for (int t = 0; t < kFitPoints; ++t)
      out.samples[t] = static_cast<std::int32_t>(std::lround((signal[t] + noise[t]) * 1e-12 / kFitGain));
    if (const char* path = std::getenv("VUD_HMM_SAMPLES")) {
      if (std::FILE* f = std::fopen(path, "wb")) {
        std::fwrite(out.samples.data(), sizeof(std::int32_t), out.samples.size(), f);
        std::fclose(f);
      }
      std::printf("samples written to %s; noise SD %.17g pA\n", path, out.sd);
    }
    return out;
  }();
  return trace;
}

void BM_HiddenMarkovFit(benchmark::State& state) {
  const ChannelTrace& trace = FilteredChannel();
  Model model;
  char sd[32];
  std::snprintf(sd, sizeof sd, "%.17g", trace.sd);
  for (const char* current : {"0", "-2", "0"}) {
    ModelState s;
    s.current.SetTextUnparsed(current);
    s.sigma.SetTextUnparsed(sd);
    model.AddState(s);
  }
  model.SetRate(0, 1, "A[0]", 0, 1);
  model.SetRate(1, 0, "A[1]", 0, 1);
  model.SetRate(1, 2, "A[2]", 0, 1);
  model.SetRate(2, 1, "A[3]", 0, 1);
  for (int k = 0; k < 4; ++k) model.fitFlags[k] = 1;
  HiddenMarkov hmm;
  hmm.SetSingleTrace(&model, 0.0, kFitPoints, trace.samples.data(), kFitGain, kFitDt);
  double logL = 0.0;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) model.A[k] = kFitStart[k];
    hmm.Fit(1000, 0.2, logL, {});
  }
  const HiddenMarkov::FitReport& report = hmm.LastFit();
  state.counters["logL"] = logL;
  state.counters["iterations"] = report.iterations;
  state.counters["passes"] = report.evaluations;
  state.counters["converged"] = report.end == FitEnd::Converged;
  for (int k = 0; k < 4; ++k) state.counters["rate" + std::to_string(k)] = model.A[k];
}

// The reference's likelihood: the sum over samples 1 .. N-1 of the log of
// the forward variables' growth, the first sample's state from the
// equilibrium (a row of exp(Q t) after 100 s).
double ReferenceLogLikelihood(const std::array<double, 4>& rates, const ChannelTrace& trace) {
  const Square q = Generator(rates);
  const Square P = Exponential(q, kFitDt);
  const Square far = Exponential(q, 100.0);
  const double sd = trace.sd * 1e-12;
  const double means[3] = {0.0, kOpen * 1e-12, 0.0};
  const double norm = 1.0 / (std::sqrt(2.0 * 3.141592653589793) * sd);
  double a[3] = {far[0][0], far[0][1], far[0][2]};
  double total = 0.0;
  for (std::size_t t = 1; t < trace.samples.size(); ++t) {
    const double x = trace.samples[t] * kFitGain;
    double b[3], sum = 0.0;
    for (int j = 0; j < 3; ++j) {
      const double z = (x - means[j]) / sd;
      b[j] = (a[0] * P[0][j] + a[1] * P[1][j] + a[2] * P[2][j]) * std::exp(-0.5 * z * z) * norm;
      sum += b[j];
    }
    total += std::log(sum);
    for (int j = 0; j < 3; ++j) a[j] = b[j] / sum;
  }
  return total;
}

// Nelder-Mead (reflection 1, expansion 2, contraction and shrink 1/2) on
// the logarithms of the rates, the start simplex 0.2 apart in each, until
// the values agree to 1e-6 and the vertices to 1e-7 (or 5000 evaluations).
std::array<double, 4> ReferenceFit(const ChannelTrace& trace, double& logL, int& evaluations) {
  using Point = std::array<double, 4>;
  auto f = [&](const Point& u) {
    ++evaluations;
    Point r;
    for (int k = 0; k < 4; ++k) r[k] = std::exp(u[k]);
    return -ReferenceLogLikelihood(r, trace);
  };
  std::array<Point, 5> x;
  std::array<double, 5> v;
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 4; ++k) x[i][k] = std::log(kFitStart[k]) + (i == k + 1 ? 0.2 : 0.0);
    v[i] = f(x[i]);
  }
  evaluations = 5;
  while (evaluations < 5000) {
    std::array<int, 5> order{0, 1, 2, 3, 4};
    std::sort(order.begin(), order.end(), [&v](int a, int b) { return v[a] < v[b]; });
    std::array<Point, 5> xs;
    std::array<double, 5> vs;
    for (int i = 0; i < 5; ++i) {
      xs[i] = x[order[i]];
      vs[i] = v[order[i]];
    }
    x = xs;
    v = vs;
    double spread = 0.0;
    for (int i = 1; i < 5; ++i)
      for (int k = 0; k < 4; ++k) spread = std::max(spread, std::fabs(x[i][k] - x[0][k]));
    if (v[4] - v[0] <= 1e-6 && spread <= 1e-7) break;
    Point centre{};
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) centre[k] += x[i][k] / 4;
    auto along = [&](double t) {
      Point p;
      for (int k = 0; k < 4; ++k) p[k] = centre[k] + t * (x[4][k] - centre[k]);
      return p;
    };
    const Point reflected = along(-1.0);
    const double vr = f(reflected);
    if (vr < v[0]) {
      const Point expanded = along(-2.0);
      const double ve = f(expanded);
      if (ve < vr) {
        x[4] = expanded;
        v[4] = ve;
      } else {
        x[4] = reflected;
        v[4] = vr;
      }
      continue;
    }
    if (vr < v[3]) {
      x[4] = reflected;
      v[4] = vr;
      continue;
    }
    const Point contracted = vr < v[4] ? along(-0.5) : along(0.5);
    const double vc = f(contracted);
    if (vc < std::min(vr, v[4])) {
      x[4] = contracted;
      v[4] = vc;
      continue;
    }
    for (int i = 1; i < 5; ++i) {
      for (int k = 0; k < 4; ++k) x[i][k] = x[0][k] + 0.5 * (x[i][k] - x[0][k]);
      v[i] = f(x[i]);
    }
  }
  logL = -v[0];
  std::array<double, 4> rates;
  for (int k = 0; k < 4; ++k) rates[k] = std::exp(x[0][k]);
  return rates;
}

void BM_HiddenMarkovFitReference(benchmark::State& state) {
  const ChannelTrace& trace = FilteredChannel();
  double logL = 0.0;
  int evaluations = 0;
  std::array<double, 4> rates{};
  for (auto _ : state) {
    evaluations = 0;
    rates = ReferenceFit(trace, logL, evaluations);
  }
  state.counters["logL"] = logL;
  state.counters["evaluations"] = evaluations;
  for (int k = 0; k < 4; ++k) state.counters["rate" + std::to_string(k)] = rates[k];
}

BENCHMARK(BM_HiddenMarkovFit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HiddenMarkovFitReference)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
