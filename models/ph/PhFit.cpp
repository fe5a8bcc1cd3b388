// The fit of the pH-gradient model's physical parameters.
#include <array>
#include <cmath>
#include <string>

#include "core/util/NumberText.h"
#include "fitting/Simplex.h"
#include "models/ph/PhGradients.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"

namespace {

constexpr int kFitParameters = 7;
// The value of a point that has none: above every sum of squares.
constexpr double kNoValue = 1e300;

// The range a physical parameter must lie in.
enum class Range { AnyNumber, NotNegative, Positive };

// One fitted parameter: where it lives, whether it is fitted as its
// logarithm, its name in messages and its physical range.
struct FitSlot {
  double PhGradientModel::*value;
  std::int32_t PhGradientModel::*flag;
  bool logarithmic;
  const char* name;
  Range range;
};

constexpr std::array<FitSlot, kFitParameters> kSlots{{
    {&PhGradientModel::current, &PhGradientModel::fitCurrent, false, "I", Range::AnyNumber},
    {&PhGradientModel::diffusion, &PhGradientModel::fitDiffusion, true, "D (buffer)", Range::Positive},
    {&PhGradientModel::r0, &PhGradientModel::fitR0, true, "r0 (oocyte radius)", Range::Positive},
    {&PhGradientModel::offset, &PhGradientModel::fitOffset, true, "Offset distance", Range::NotNegative},
    {&PhGradientModel::pK, &PhGradientModel::fitPK, false, "pK", Range::AnyNumber},
    {&PhGradientModel::totalBuffer, &PhGradientModel::fitTotalBuffer, true, "Total conc. buffer", Range::NotNegative},
    {&PhGradientModel::beta, &PhGradientModel::fitBeta, true, "beta", Range::NotNegative},
}};

std::string RangeProblem(const FitSlot& slot, double value) {
  const std::string name = slot.name;
  if (!std::isfinite(value)) return name + " must be a number";
  if (slot.range == Range::Positive && !(value > 0.0)) return name + " must be a positive number";
  if (slot.range == Range::NotNegative && value < 0.0) return name + " must not be negative";
  return {};
}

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

std::string PhParameterProblem(const PhGradientModel& model, bool fitting) {
  for (const FitSlot& slot : kSlots) {
    const double value = model.*slot.value;
    if (std::string problem = RangeProblem(slot, value); !problem.empty()) return problem;
    // Its logarithm is what the simplex moves.
    if (fitting && model.*slot.flag && slot.logarithmic && !(value > 0.0))
      return std::string(slot.name) + " must be greater than 0 to be fitted";
  }
  return {};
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
  std::string problem = PhParameterProblem(model, true);
  if (problem.empty()) problem = PhSimulationProblem(model);
  if (!problem.empty()) {
    AlertBox("Simulation not possible: " + problem);
    return false;
  }
  const PhGradientModel start = model;
  std::array<double, kFitParameters> vector{};
  std::array<double, kFitParameters> best{};
  const int f = PackFitParameters(model, vector.data());
  Simplex simplex;
  if (f > 0) simplex.Init(model.stepSize, vector.data(), f);
  best = vector;
  double bestValue = kNoValue;
  bool anyFinite = false;
  PhSimulationNotes notes;
  for (int i = 0;; ++i) {
    UnpackFitParameters(model, vector.data());
    double x = SimulatePhGradients(model, &notes);
    // A point without a finite value is worse than any other, for the
    // simplex too.
    if (std::isfinite(x))
      anyFinite = true;
    else
      x = kNoValue;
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
    // No point had a finite value: there is no result to keep.
    if (!anyFinite) {
      model = start;
      AlertBox(kPhNotFiniteMessage);
      return false;
    }
    UnpackFitParameters(model, best.data());
    SimulatePhGradients(model, &notes);
  }
  model.fitted = 1;
  return true;
}
