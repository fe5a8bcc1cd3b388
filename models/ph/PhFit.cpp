// The fit of the pH-gradient model's physical parameters.
#include <array>
#include <cmath>

#include "core/util/NumberText.h"
#include "fitting/Simplex.h"
#include "models/ph/PhGradients.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"

namespace {

constexpr int kFitParameters = 7;

// One fitted parameter: where it lives and whether it is fitted as its logarithm.
struct FitSlot {
  double PhGradientModel::*value;
  std::int32_t PhGradientModel::*flag;
  bool logarithmic;
};

constexpr std::array<FitSlot, kFitParameters> kSlots{{
    {&PhGradientModel::current, &PhGradientModel::fitCurrent, false},
    {&PhGradientModel::diffusion, &PhGradientModel::fitDiffusion, true},
    {&PhGradientModel::r0, &PhGradientModel::fitR0, true},
    {&PhGradientModel::offset, &PhGradientModel::fitOffset, true},
    {&PhGradientModel::pK, &PhGradientModel::fitPK, false},
    {&PhGradientModel::totalBuffer, &PhGradientModel::fitTotalBuffer, true},
    {&PhGradientModel::beta, &PhGradientModel::fitBeta, true},
}};

// Esc ends the fit whatever the keyboard settings say; the events are
// processed first so that the key reaches us.
bool EscapePressed() {
  platform::Backend& ui = platform::Current();
  ui.ProcessEvents();
  return ui.QueryKey(platform::VK_ESCAPE);
}

std::string ProgressLine(int iteration, double value, const PhGradientModel& model) {
  return std::to_string(iteration) + "        " + ShortNumberText(value, 6) + "; " + PhParameterLine(model);
}

}  // namespace

std::string PhParameterLine(const PhGradientModel& model) {
  return "I= " + ShortNumberText(model.current, 6) + " A; D = " + ShortNumberText(model.diffusion, 6) +
         std::string(16, ' ');
}

int PackFitParameters(const PhGradientModel& model, double* out) {
  int n = 0;
  for (const FitSlot& slot : kSlots) {
    if (!(model.*slot.flag)) continue;
    const double value = model.*slot.value;
    out[n++] = slot.logarithmic ? std::log(value) : value;
  }
  return n;
}

void UnpackFitParameters(PhGradientModel& model, const double* in) {
  int n = 0;
  for (const FitSlot& slot : kSlots) {
    if (!(model.*slot.flag)) continue;
    const double value = in[n++];
    model.*slot.value = slot.logarithmic ? std::exp(value) : value;
  }
}

bool FitPhGradients(PhGradientModel& model, const PhFitProgress& progress) {
  if (!model.present) return false;
  const std::string problem = PhSimulationProblem(model);
  if (!problem.empty()) {
    AlertBox("Simulation not possible: " + problem);
    return false;
  }
  std::array<double, kFitParameters> vector{};
  std::array<double, kFitParameters> best{};
  const int f = PackFitParameters(model, vector.data());
  Simplex simplex;
  if (f > 0) simplex.Init(model.stepSize, vector.data(), f);
  best = vector;
  double bestValue = 1e300;
  PhSimulationNotes notes;
  for (int i = 0;; ++i) {
    UnpackFitParameters(model, vector.data());
    const double x = SimulatePhGradients(model, &notes);
    if (EscapePressed()) break;
    if (f == 0) {
      model.fitted = 1;
      return true;
    }
    if (x < bestValue) {
      bestValue = x;
      best = vector;
      if (progress) progress(ProgressLine(i, x, model));
    }
    if (i > model.maxIter) break;
    simplex.Step(vector.data(), x);
  }
  if (f > 0) {
    UnpackFitParameters(model, best.data());
    SimulatePhGradients(model, &notes);
  }
  model.fitted = 1;
  return true;
}
