// Recordings the noise tests build from sample tables.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/numerics/RandomNumbers.h"
#include "core/recording/Recording.h"

namespace noisetest {

// One series of records with the given samples (all on channel 0) and
// scale; dt in s.
inline Recording MakeSeries(const std::vector<std::vector<std::int32_t>>& records, double scale = 1e-12,
                            double dt = 1e-4) {
  Recording r;
  const int n = static_cast<int>(records.size());
  r.AllocTables(n, 1);
  Series& s = r.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = n;
  s.SampleTime = dt;
  s.Gain = scale;
  for (int e = 0; e < n; ++e) {
    r.GetEntry(e).SetChannelData(0, records[static_cast<std::size_t>(e)]);
    r.GetEntry(e).SetChannelScale(0, scale);
  }
  return r;
}

// A two-state telegraph current: level `amplitude` while open, 0 while
// closed; opening rate a and closing rate b (1/s), sampled exactly at dt.
inline std::vector<std::int32_t> Telegraph(std::mt19937& rng, int n, double amplitude, double a, double b, double dt) {
  const double k = a + b;
  const double p = a / k;
  const double decay = std::exp(-k * dt);
  // Transition probabilities of the sampled chain.
  const double openToClosed = (1 - p) * (1 - decay);
  const double closedToOpen = p * (1 - decay);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  bool open = u(rng) < p;
  std::vector<std::int32_t> x(static_cast<std::size_t>(n));
  for (auto& v : x) {
    v = open ? static_cast<std::int32_t>(amplitude) : 0;
    const double r = u(rng);
    open = open ? r >= openToClosed : r < closedToOpen;
  }
  return x;
}

// The same telegraph with the program's own random numbers (seeded by the
// caller), plus Gaussian noise of SD `noise` units on every sample; with
// `quiet` the channel stays closed and only the noise is drawn.
inline std::vector<std::int32_t> NoisyTelegraph(int n, double amplitude, double a, double b, double dt, double noise,
                                                bool quiet = false) {
  const double k = a + b;
  const double p = a / k;
  const double decay = std::exp(-k * dt);
  const double openToClosed = (1 - p) * (1 - decay);
  const double closedToOpen = p * (1 - decay);
  bool open = !quiet && UniformRandom() < p;
  std::vector<std::int32_t> x(static_cast<std::size_t>(n));
  for (auto& v : x) {
    v = static_cast<std::int32_t>(std::lround((open ? amplitude : 0.0) + noise * GaussRandom()));
    if (quiet) continue;
    const double r = UniformRandom();
    open = open ? r >= openToClosed : r < closedToOpen;
  }
  return x;
}

}  // namespace noisetest
