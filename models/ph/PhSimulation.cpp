// The simulated profiles of the pH-gradient model.
#include <cmath>
#include <limits>

#include "models/ph/PhGradients.h"
#include "models/ph/ProtonDiffusion.h"
#include "platform/MessageBoxes.h"

namespace {

// More time steps than this would keep the program busy for hours.
constexpr double kMaxSteps = 1e7;

double ProtocolDuration(const PhGradientModel& m) {
  return (m.offDuration + m.onDuration) * m.pulseCount + m.tailDuration;
}

// K of beta = K T / (K + H0)^2 nearest to the model's pK, in pK units. The
// quadratic beta K^2 + (2 beta H0 - T) K + beta H0^2 = 0 has real roots only
// for T >= 4 beta H0; both are then positive.
bool PkFromBeta(double beta, double T, double H0, double currentPk, double& pK) {
  if (!(beta > 0.0) || !(T > 0.0)) return false;
  const double discriminant = T * (T - 4.0 * beta * H0);
  if (!(discriminant >= 0.0)) return false;
  const double root = std::sqrt(discriminant);
  const double b = T - 2.0 * beta * H0;  // minus the linear coefficient
  // The larger root by the formula, the smaller from the product H0^2 of
  // the roots, which keeps its digits where b and root nearly cancel.
  const double large = (b + root) / (2.0 * beta);
  const double small = H0 * H0 / large;
  const double pLarge = -std::log10(large);
  const double pSmall = -std::log10(small);
  pK = std::fabs(pLarge - currentPk) <= std::fabs(pSmall - currentPk) ? pLarge : pSmall;
  return std::isfinite(pK);
}

// The pH at the electrode of `profile`: the shell its distance falls in.
double PhAtElectrode(const PhProfile& profile, const PhGradientModel& m, const ProtonDiffusion& engine) {
  const double shell = std::trunc(std::fabs((profile.distance * 1e-6 + m.offset) / m.dr));
  if (!(shell < engine.LastShell())) return 0.0;
  return -std::log10(engine.H()[static_cast<std::size_t>(shell)]);
}

}  // namespace

void SetUpDiffusion(const PhGradientModel& m, ProtonDiffusion& engine) {
  engine.r0 = m.r0;
  engine.rmax = m.rmax;
  engine.dr = m.dr;
  engine.DB = m.diffusion;
  engine.pH0 = m.initialPh;
  engine.T = m.totalBuffer;
  engine.K = std::pow(10.0, -m.pK);
  engine.I = m.current;
  engine.offDuration = m.offDuration;
  engine.onDuration = m.onDuration;
  engine.pulseLimit = m.pulseCount - 1;
  engine.dt = m.dt;
}

bool ApplyBufferRelation(PhGradientModel& m) {
  const double H0 = std::pow(10.0, -m.initialPh);
  const double K = std::pow(10.0, -m.pK);
  switch (m.bufferRelation) {
    case 1: {
      double pK = m.pK;
      if (!PkFromBeta(m.beta, m.totalBuffer, H0, m.pK, pK)) return false;
      m.pK = pK;
      return true;
    }
    case 2: m.beta = K * m.totalBuffer / ((K + H0) * (K + H0)); return true;
    default: m.totalBuffer = m.beta * (K + H0) * (K + H0) / K; return true;
  }
}

std::string PhSimulationProblem(const PhGradientModel& m) {
  if (std::string problem = PhParameterProblem(m, false); !problem.empty()) return problem;
  if (!(m.dr > 0.0) || !std::isfinite(m.dr)) return "dr must be a positive number";
  if (!(m.dt > 0.0) || !std::isfinite(m.dt)) return "dt must be a positive number";
  if (!(m.rmax > m.r0) || !std::isfinite(m.rmax) || !std::isfinite(m.r0)) return "rmax must be larger than r0";
  if ((m.rmax - m.r0) / m.dr > ProtonDiffusion::kMaxShells) return "Too many shells: (rmax - r0) / dr above 1000000";
  const double duration = ProtocolDuration(m);
  if (!std::isfinite(duration)) return "Pulse protocol has no valid duration";
  if (duration / m.dt > kMaxSteps) return "Too many time steps: protocol duration / dt above 10000000";
  return {};
}

double SimulatePhGradients(PhGradientModel& m, PhSimulationNotes* notes) {
  PhSimulationNotes ownNotes;
  PhSimulationNotes& said = notes ? *notes : ownNotes;
  if (!ApplyBufferRelation(m) && !said.relationReported) {
    said.relationReported = true;
    AlertBox(kNoPkForBetaMessage);
  }
  const std::string problem = PhSimulationProblem(m);
  ProtonDiffusion engine;
  SetUpDiffusion(m, engine);
  if (!problem.empty() || !engine.Setup()) {
    if (!said.problemReported) AlertBox("Simulation not possible: " + (problem.empty() ? "grid not valid" : problem));
    said.problemReported = true;
    return std::numeric_limits<double>::quiet_NaN();
  }
  const int points = m.pointsPerProfile;
  m.ResizeProfiles(points);
  if (points > 0) {
    const double spacing = ProtocolDuration(m) / points;
    for (int j = 0;;) {
      if (j * spacing <= engine.Time()) {
        for (PhProfile& profile : m.profiles)
          profile.simulated[static_cast<std::size_t>(j)] = PhAtElectrode(profile, m, engine);
        if (++j == points) break;
      }
      engine.Step();
    }
  }
  double sum = 0.0;
  for (const PhProfile& profile : m.profiles)
    for (std::size_t j = 0; j < profile.measured.size(); ++j) {
      const double d = profile.measured[j] - profile.simulated[j];
      sum += d * d;
    }
  return sum;
}
