// Stochastic simulation of independent channels: each channel dwells an
// exponential time in its state, then jumps by the rates; three voltage
// segments; the sampled current of all channels, optionally the state of a
// single channel per sample and its dwell events.
#include <chrono>
#include <cmath>
#include <memory>

#include "core/numerics/RandomNumbers.h"
#include "models/model/Model.h"
#include "platform/MessageBoxes.h"

namespace {

constexpr int kMax = Model::kMaxSimulatedStates;

// What one voltage segment needs per state (or group) j and target b.
struct SegmentTable {
  double exit[kMax];             // sum of the rates out of j
  double current[kMax];
  double sd[kMax];
  double rate[kMax][kMax];
  double cumulative[kMax][kMax];  // (rate[j][0] + .. + rate[j][b]) / exit[j]
  double pulse[kMax][kMax];       // current (pA) of the charge of a jump j -> b spread over one sample
};

void SeedSimulation(const std::optional<std::uint32_t>& seed) {
  if (seed) {
    SeedMersenneTwister(*seed);
    return;
  }
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  SeedMersenneTwister(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

// An exponential dwell; infinite where nothing leaves the state.
double DrawDwell(double exitRate) {
  if (!(exitRate > 0.0)) return HUGE_VAL;
  return -std::log(PositiveUniformRandom()) / exitRate;
}

int DrawStart(const double* start, int k) {
  const double u = UniformRandom();
  double sum = 0.0;
  for (int b = 0; b < k; ++b) {
    sum += start[b];
    if (u <= sum) return b;
  }
  return k - 1;
}

int DrawTarget(const SegmentTable& t, int from, int k) {
  const double u = UniformRandom();
  for (int b = 0; b < k; ++b)
    if (t.rate[from][b] > 0.0 && u <= t.cumulative[from][b]) return b;
  for (int b = k - 1; b >= 0; --b)
    if (t.rate[from][b] > 0.0) return b;
  return from;
}

}  // namespace

bool Model::SimulateTrace(double dt, int nPoints, int nChannels, bool perState, const double* start,
                          const double voltages[3], const double durations[2], double* trace, bool recordEvents,
                          std::vector<SimulationEvent>* events, int* stateTrace) {
  if (!(dt >= 1e-50)) {
    AlertBox("Sample time too small; <1e-50");
    return false;
  }
  if (nPoints < 1) {
    AlertBox("NPoints<1");
    return false;
  }
  if (nChannels < 1) {
    AlertBox("NChannels<1");
    return false;
  }
  const int k = perState ? nStates_ : nGroups_;
  if (k > kMax) {
    AlertBox("too  many states");
    return false;
  }
  if (!IsReady() || !evaluated_ || k < 1) return false;
  if (nChannels > 1 || !events) recordEvents = false;

  int ends[3];
  auto samples = [dt, nPoints](double t) {
    const double n = std::trunc(t / dt);
    return n > 0 ? static_cast<int>(std::min<double>(n, nPoints)) : 0;
  };
  ends[0] = samples(durations[0]);
  ends[1] = std::min(nPoints, ends[0] + samples(durations[1]));
  ends[2] = nPoints;

  const bool pulses = useGatingCurrent && autoGatingCurrent;
  const double pulseScale = kElementaryCharge / dt * 1e12;
  auto tables = std::make_unique<SegmentTable[]>(3);
  for (int s = 0; s < 3; ++s) {
    if (!SetVoltage(voltages[s], true)) return false;
    SegmentTable& t = tables[static_cast<std::size_t>(s)];
    for (int j = 0; j < k; ++j) {
      const auto uj = static_cast<std::size_t>(j);
      t.current[j] = perState ? states_[uj].currentValue : groups_[uj].current;
      t.sd[j] = perState ? states_[uj].sigmaValue : groups_[uj].sigma;
      t.exit[j] = 0.0;
      for (int b = 0; b < k; ++b) {
        t.rate[j][b] = b == j ? 0.0 : perState ? StateRate(j, b, voltages[s]) : GroupRate(voltages[s], j, b);
        t.exit[j] += t.rate[j][b];
      }
      double sum = 0.0;
      for (int b = 0; b < k; ++b) {
        sum += t.rate[j][b];
        t.cumulative[j][b] = t.exit[j] > 0.0 ? sum / t.exit[j] : 0.0;
      }
      for (int b = 0; b < k; ++b) {
        double charge = 0.0;
        if (pulses && b != j) {
          if (perState) {
            charge = Charge(j, b);
          } else if (t.rate[j][b] > 0.0) {
            // A jump between groups carries the mean charge of the state
            // transitions that make it, weighted by how often each occurs.
            const FastEquilibriumGroup& from = groups_[uj];
            const FastEquilibriumGroup& to = groups_[static_cast<std::size_t>(b)];
            for (int m = 0; m < from.memberCount; ++m)
              for (int n = 0; n < to.memberCount; ++n) {
                const int a = from.members[static_cast<std::size_t>(m)];
                const int c = to.members[static_cast<std::size_t>(n)];
                charge += from.fractions[static_cast<std::size_t>(m)] * StateRate(a, c, voltages[s]) * Charge(a, c);
              }
            charge /= t.rate[j][b];
          }
        }
        t.pulse[j][b] = charge * pulseScale;
      }
    }
  }

  SeedSimulation(simulationSeed);
  std::fill(trace, trace + nPoints, 0.0);
  if (stateTrace) std::fill(stateTrace, stateTrace + nPoints, 0);
  if (recordEvents) events->clear();
  const bool writeStates = stateTrace && nChannels == 1;

  for (int channel = 0; channel < nChannels; ++channel) {
    int u = DrawStart(start, k);
    int i = 0, s = 0;
    double tS = 0.0;
    double dwellStart = 0.0;
    double tE = DrawDwell(tables[0].exit[u]);
    for (;;) {
      const SegmentTable& t = tables[static_cast<std::size_t>(s)];
      while (tS <= tE && i < ends[s]) {
        if (useChannelCurrent) trace[i] += t.sd[u] != 0.0 ? t.current[u] + GaussRandom() * t.sd[u] : t.current[u];
        if (writeStates) stateTrace[i] = u;
        ++i;
        tS = i * dt;
      }
      if (tS <= tE) {
        // The segment ended first: the dwell goes on under the next
        // segment's rates (memoryless, so a fresh draw from here).
        if (++s == 3) {
          if (recordEvents) events->push_back({u, tS - dwellStart});
          break;
        }
        tE = tS + DrawDwell(tables[static_cast<std::size_t>(s)].exit[u]);
        continue;
      }
      if (recordEvents) events->push_back({u, tE - dwellStart});
      dwellStart = tE;
      const int b = DrawTarget(t, u, k);
      if (pulses && i < nPoints) trace[i] += t.pulse[u][b];
      u = b;
      tE += DrawDwell(t.exit[u]);
    }
  }
  if (currentScale != 0.0 && currentScale != 1.0)
    for (int i = 0; i < nPoints; ++i) trace[i] /= currentScale;
  return true;
}

bool Model::SimulateTraceAtVoltage(double dt, int nPoints, int nChannels, bool perState, const double* start,
                                   double V, double T1, double* trace, bool recordEvents,
                                   std::vector<SimulationEvent>* events, int* stateTrace) {
  const double voltages[3] = {V, V, V};
  const double durations[2] = {T1, 0.0};
  return SimulateTrace(dt, nPoints, nChannels, perState, start, voltages, durations, trace, recordEvents, events,
                       stateTrace);
}
