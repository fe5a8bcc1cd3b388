// The pH-gradient analysis of a recording: the measured pH profiles built
// from a train of current pulses (one series per electrode distance), their
// simulation by proton diffusion outside the cell, and the simplex fit of
// the physical parameters to the measured profiles.
//
//   PhGradientModel model;                    // parameters from the dialog
//   if (ConstructFromPulseTrain(model, recording, channel))
//     FitPhGradients(model, [](const std::string& line) { ... });
#pragma once

#include <functional>
#include <string>

#include "core/recording/PhGradientModel.h"

class ProtonDiffusion;
class Recording;

// Builds the model's profiles from the series whose pH "Take" flag is set:
// the first of them fixes the pulse protocol, each gives the mean electrode
// voltage in the analysed part of every pulse period as pH (shifted so that
// the first point is the initial pH). Failures are shown in the alert box
// and give false; the model then keeps what the steps before set.
bool ConstructFromPulseTrain(PhGradientModel& model, const Recording& recording, int settingsChannel);

// The message when "Calc pK from beta, T" finds no pK.
inline constexpr const char* kNoPkForBetaMessage =
    "No pK gives this beta with this total buffer (beta > T / (4 H0)); pK left as it was";

// Derives totalBuffer (relation 0), pK (1) or beta (2) from the other two
// and writes it into the model. Relation 1 solves beta = K T / (K + H0)^2
// for K and takes the root nearer the model's pK; without a root it gives
// false and leaves pK as it was.
bool ApplyBufferRelation(PhGradientModel& model);

// Why the model's physical parameters are out of their range: D not above
// 0, a radius, offset or concentration below 0 (r0 not above 0), or one
// that is not a number. With `fitting`, also a parameter flagged for the
// fit that is fitted as its logarithm and is not above 0. Empty when they
// are in range.
std::string PhParameterProblem(const PhGradientModel& model, bool fitting);

// Why the model's parameters, grid, time step or protocol cannot be
// simulated; empty when they can.
std::string PhSimulationProblem(const PhGradientModel& model);

// The fit's end when none of its simulations gave a finite value.
inline constexpr const char* kPhNotFiniteMessage =
    "Not converged: no simulation gave a finite sum of squares; the parameters are as they were";

// The diffusion engine's parameters from the model (pK as K, the pulse
// limit pulseCount - 1, ...); the engine is not set up yet.
void SetUpDiffusion(const PhGradientModel& model, ProtonDiffusion& engine);

// Messages a run of simulations has shown, so that a fit shows each once.
struct PhSimulationNotes {
  bool relationReported = false;
  bool problemReported = false;
};

// Applies the buffer relation, runs the diffusion over the whole protocol,
// fills every profile's simulated pH at the times of its points and returns
// the sum of squared differences to the measured pH. A model that cannot be
// simulated gives NaN (after its message) and keeps its simulated values.
double SimulatePhGradients(PhGradientModel& model, PhSimulationNotes* notes = nullptr);

// The fit-flagged parameters in the order current, diffusion, r0, offset,
// pK, totalBuffer, beta; the positive ones (all but current and pK) as
// natural logarithms. `out` has room for 7; returns how many were written.
int PackFitParameters(const PhGradientModel& model, double* out);
void UnpackFitParameters(PhGradientModel& model, const double* in);

// The fit: simplex over the packed parameters (at most maxIter + 2
// simulations, Esc stops it), then the best parameters simulated once more.
// Without a flagged parameter it is one simulation. Each improvement is
// reported as a progress line. False when the model holds no profiles, has
// parameters out of range or cannot be simulated (said in the alert box),
// and when no simulation of the fit gave a finite value (kPhNotFiniteMessage;
// the model is then as it was before the fit); otherwise the model is marked
// fitted. A simulation without a finite value counts as worse than any.
using PhFitProgress = std::function<void(const std::string& line)>;
bool FitPhGradients(PhGradientModel& model, const PhFitProgress& progress = {});

// "I= 1e-06 A; D = 5e-10" and sixteen blanks: the line page 13 and the
// fit's progress show.
std::string PhParameterLine(const PhGradientModel& model);
