// The hidden-Markov forward pass (CalcAlphaAndLogLikelihood) over one trace
// of 10^6 samples in memory mode, with and without keeping the forward
// variables, for a chain of 2 and of 8 states. The trace visits the levels
// of the chain with Gaussian noise of a quarter of the level step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

std::vector<std::int32_t> MakeTrace(int n) {
  std::vector<std::int32_t> y(kPoints);
  std::uint64_t state = 88172645463325252ull;
  auto uniform = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
  };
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

}  // namespace
