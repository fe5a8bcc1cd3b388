// The series fit: one number per entry of a record range (a per-entry
// result such as a mean current, a time constant or a fitted coefficient)
// placed over an x value that describes the entry (a segment voltage or
// duration, the entry's number or time, or a value of the external X
// table), and a polynomial, a Boltzmann curve or a user function fitted
// through the points that are not excluded. Points and fit live in the
// series' SeriesFitRecord; the analysis pane draws them.
//
//   SeriesFitRequest request;            // range, refit, how to ask and stop
//   SeriesFitOutcome out = RunSeriesFit(record, recording, settings, request);
//   if (!out.message.empty()) show out.message titled out.caption;
//   if (out.showPage) draw the page;
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/expression/UserVariables.h"
#include "fitting/BoltzmannFit.h"
#include "fitting/Simplex.h"

class EntryResults;
class Recording;
class SeriesFitRecord;
class VudSettings;
struct FitLoopIo;

// A point of a drawn curve.
struct CurvePoint {
  double x = 0.0;
  double y = 0.0;
};

namespace series_fit {
// The y choices (SeriesFitQuantity) whose slot is not simply [1].
inline constexpr int kCoefficientChoice = 7;
inline constexpr int kLastCoefficientIndex = 60;
// The simplex varies at most this many parameters of a user function.
inline constexpr int kMaxFreeParameters = Simplex::kMaxParameters;
// Polynomial coefficients, and one slot more for the copy into the
// settings, stay within the record's 100 coefficients.
inline constexpr int kMaxPolyComponents = 99;
// Points of the drawn polynomial and Boltzmann curves.
inline constexpr int kCurveSteps = 200;
}  // namespace series_fit

// The EntryResults slot of the y choice (0..16); coefficient index k of
// choice 7 outside 0..60 counts as 0; unknown choices take the mean [1].
int SeriesFitResultSlot(int quantity, int coeffIndex);
double SeriesFitYValue(const EntryResults& results, int quantity, int coeffIndex);

// Empty when entries first..last of `series` lie in the recording, else
// the message that refuses the range.
std::string CheckSeriesFitRange(const Recording& recording, int first, int last, int series);

// Replaces the points by one per entry first..last (the range checked
// before): x from the external table (the record's copy, refilled from
// mainXTable when too short) or Recording::GetXValue, y the chosen result.
// The arrays, and with them the point flags, stay when they are big enough.
void BuildSeriesFitPoints(SeriesFitRecord& record, const Recording& recording, const VudSettings& settings,
                          int first, int last, int series, std::span<const double> mainXTable);

// The included points with a finite x and y into fitX and fitY, in point
// order; their number.
int PackIncludedPoints(SeriesFitRecord& record);

// A polynomial fit has one least-squares answer for given points, asked of
// nobody: the record's polynomial of the same degree fitted again to its
// included points, as after the points were measured again. False, with no
// fit left in the record, where the record held no polynomial or the points
// cannot give one.
bool RefitPolynomialToPoints(SeriesFitRecord& record);

// The user function of a record with its variables: A[] is the record's
// parameter table, W[] the variables evaluated at the same x.
class SeriesUserFunction {
 public:
  SeriesUserFunction(const SeriesFitRecord& record, const UserVariables& variables)
      : record_(record), variables_(variables) {}
  // At the measured point (x, y): with takeRsIntoAccount the function sees
  // x - 1000 Rs y.
  double operator()(double x, double y);
  // At x without the correction.
  double At(double x);

 private:
  const SeriesFitRecord& record_;
  const UserVariables& variables_;
  std::array<double, UserVariables::kMaxVariables> w_{};
};

// The fitted curve at x by the record's fit type (0 when there is none).
double EvaluateSeriesFit(const SeriesFitRecord& record, const UserVariables& variables, double x);

// The drawn curve: 201 points over the range of the points' x for the
// polynomial, the Boltzmann curve and the user function; with Rs taken into
// account the user function at each measured point instead, in point order.
std::vector<CurvePoint> BuildSeriesFitCurve(const SeriesFitRecord& record, const UserVariables& variables);

// The free parameters of the user function: A[i], i = 0..maxParameterIndex,
// whose fit flag is set, in index order, as packed into `coefficients`.
int PackSeriesFitParameters(SeriesFitRecord& record, const std::array<int, 128>& flags);
void UnpackSeriesFitParameters(SeriesFitRecord& record, const std::array<int, 128>& flags);

struct UserFunctionFitResult {
  double residual = 0.0;
  // Whether the simplex converged before MaxIter rounds.
  FitEnd end = FitEnd::Converged;
  int freeParameters = 0;
  // Refused before anything changed (too many free parameters).
  std::string refusal;
};

// The simplex over the free parameters until it converges, for at most
// MaxIter rounds (or until `stop` answers true), from the record's
// parameter table; the table and the packed coefficients end at the best
// point, whose residual is returned with how the simplex ended. With an
// io, its progress is drawn as the fit loop draws it (ShowFitProgress).
UserFunctionFitResult FitSeriesUserFunction(SeriesFitRecord& record, const VudSettings& settings, int n,
                                            const double* x, const double* y, const std::function<bool()>& stop,
                                            const FitLoopIo* io = nullptr);

struct SeriesFitRequest {
  bool refit = false;
  int first = 0;
  int last = 0;
  int series = 0;
  // The main frame's external X table.
  std::span<const double> mainXTable;
  // Yes (true) keeps the present points; asked only for a new fit.
  std::function<bool(const std::string& question)> keepPoints;
  // The Boltzmann run's loop (keys, STOP, prompts), and where the
  // user-function fit draws its progress; null: no keys, no STOP, no
  // progress.
  FitLoopIo* io = nullptr;
  // Polled by the user-function fit at every step (STOP or s).
  std::function<bool()> stop;
};

struct SeriesFitOutcome {
  // A refusal or failure to show (nothing to show when empty).
  std::string message;
  std::string caption;
  // The points were fitted (or kept): the page is to be shown.
  bool showPage = false;
  // The residual of a Boltzmann or user-function fit, for the document.
  bool hasResidual = false;
  double residual = 0.0;
  // Of the last user-function fit.
  int freeParameters = 0;
  // A Boltzmann or user-function fit that did not converge says so
  // (FitEndWarning); the record keeps it as fitWarning for the page.
  std::string warning;
  // The object of the last Boltzmann fit (evaluates its curve).
  BoltzmannFit boltzmann;
};

// The whole series fit on the record (see SeriesFitRequest); writes
// FitResultParams and, after a user-function fit, A into the settings.
SeriesFitOutcome RunSeriesFit(SeriesFitRecord& record, const Recording& recording, VudSettings& settings,
                              const SeriesFitRequest& request);
