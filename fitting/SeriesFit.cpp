/*
 * Builds one point per entry of a range, drops the points that cannot be fitted, and fits a
 * polynomial, a Boltzmann curve or a user function through the rest. The record carries the state
 * between the steps: x and y hold all the points, fitX and fitY the packed ones, and coefficients
 * and parameterTable the fit, which the curve functions read back by fitType. RunSeriesFit sets
 * the order: check the range, parse the function, build the points, pack them, refuse hopeless
 * data, fit, then copy the results to the settings. A refusal travels back as a message in the
 * outcome, and where old coefficients would not belong to the points the fit type is reset.
 */
#include "fitting/SeriesFit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/expression/FunctionParser.h"
#include "core/numerics/LinearSolvers.h"
#include "core/recording/Recording.h"
#include "core/recording/SeriesFitRecord.h"
#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"
#include "fitting/FitLoop.h"
#include "fitting/PolynomialTraceFit.h"

namespace {

constexpr const char* kSorry = "Sorry";
// The largest index of the record's parameter table and the settings' fit flags.
constexpr int kLastParameter = 127;

// The number of points that can be indexed in both x and y; a negative pointCount counts as 0.
std::size_t Count(const SeriesFitRecord& r) {
  const std::size_t n = r.pointCount > 0 ? static_cast<std::size_t>(r.pointCount) : 0;
  return std::min({n, r.x.size(), r.y.size()});
}

// Bounds the loops over parameterTable and the fit flags; a negative maxParameterIndex leaves
// those loops empty.
int LastFreeIndex(const SeriesFitRecord& r) { return std::min<int>(r.maxParameterIndex, kLastParameter); }

}  // namespace

// --- points ---

int SeriesFitResultSlot(int quantity, int coeffIndex) {
  // Indexed by the quantity: 3 gives slot 12 and 8 gives slot 2. The 44 at index 7 only keeps the
  // later entries in place, because the coefficient choice is answered before the table is read,
  // as 44 + k (index 5 gives slot 49).
  static constexpr int kSlots[] = {1, 3, 4, 12, 14, 15, 1, 44, 2, 5, 6, 7, 8, 11, 105, 106, 108};
  if (quantity == series_fit::kCoefficientChoice) {
    const int k = coeffIndex < 0 || coeffIndex > series_fit::kLastCoefficientIndex ? 0 : coeffIndex;
    return 44 + k;
  }
  if (quantity < 0 || quantity >= static_cast<int>(std::size(kSlots))) return 1;
  return kSlots[quantity];
}

double SeriesFitYValue(const EntryResults& results, int quantity, int coeffIndex) {
  return results[SeriesFitResultSlot(quantity, coeffIndex)];
}

// The indices are zero-based and the messages add one, so first = 0 and last = 4 read as entries 1
// to 5.
std::string CheckSeriesFitRange(const Recording& recording, int first, int last, int series) {
  const int entries = recording.GetEntryCount();
  if (series < 0 || series >= recording.GetSeriesCount())
    return "The series of the record range (" + std::to_string(series + 1) + ") is not in the recording.";
  if (first < 0 || last < first || last >= entries)
    return "The record range (entries " + std::to_string(first + 1) + " to " + std::to_string(last + 1) +
           ") does not lie within the recording's " + std::to_string(entries) + " entries.";
  return {};
}

void BuildSeriesFitPoints(SeriesFitRecord& r, const Recording& recording, const VudSettings& s, int first,
                          int last, int series, std::span<const double> mainXTable) {
  // Cleared here and set again below as soon as one entry reports a voltage as its x.
  r.xIsVoltage = 0;
  r.pointCount = last - first + 1;
  r.AllocPoints();
  if (!r.valid) r.valid = 1;
  const bool external = s.UseXTable != 0;
  // Must run before the loop, which reads xTable; entries beyond the table's end get x = 0.
  r.FillXFromTable(external, mainXTable);
  const XValueChoice choice{s.RelevantSegment, s.SegmentVoltageAxis != 0};
  for (int i = 0; i < r.pointCount; ++i) {
    const int e = first + i;
    const auto k = static_cast<std::size_t>(i);
    if (external) {
      r.x[k] = k < r.xTable.size() ? r.xTable[k] : 0.0;
    } else {
      int voltage = 0;
      r.x[k] = recording.GetXValue(e, first, series, choice, &voltage);
      if (voltage) r.xIsVoltage = 1;
    }
    const double y = SeriesFitYValue(recording.GetResults(e), s.SeriesFitQuantity, s.SeriesFitIndex);
    r.y[k] = s.InvertYData ? -y : y;
  }
  r.firstEntry = first;
  r.lastEntry = last;
  const int segments = recording.GetSeries(series).GetSegmentCount();
  // The values -2 and -1 stand for the entry time and the entry number, so they pass the clamp. In
  // a series of 3 segments a setting of 7 is stored as 2. The inner max keeps the upper bound from
  // falling below the lower one, which std::clamp requires.
  r.relevantSegment = std::clamp(s.RelevantSegment, -2, std::max(segments - 1, -2));
}

int PackIncludedPoints(SeriesFitRecord& r) {
  const std::size_t n = Count(r);
  // The arrays only grow, so they can be longer than the packed points; callers must use the
  // returned number, not the size.
  r.fitX.resize(std::max(r.fitX.size(), n));
  r.fitY.resize(std::max(r.fitY.size(), n));
  int packed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // A nonzero flag leaves the point out, contrary to what the name suggests. Points beyond the
    // end of the flags are included.
    if (i < r.includeFlags.size() && r.includeFlags[i]) continue;
    // An entry without the quantity (or without a finite x) has no place on
    // the page, and one such value would make every coefficient NaN.
    if (!std::isfinite(r.x[i]) || !std::isfinite(r.y[i])) continue;
    r.fitX[static_cast<std::size_t>(packed)] = r.x[i];
    r.fitY[static_cast<std::size_t>(packed)] = r.y[i];
    ++packed;
  }
  return packed;
}

// --- curves ---

double SeriesUserFunction::operator()(double x, double y) {
  // The correction uses the measured y, not the function's own result, so no iteration is needed.
  // With a resistance of 0.01 and y = 2, the function is evaluated at x - 20.
  if (record_.takeRsIntoAccount) x -= 1000.0 * record_.seriesResistance * y;
  return At(x);
}

double SeriesUserFunction::At(double x) {
  const std::span<const double> a(record_.parameterTable);
  // The variables come first, because the function reads their values from w_. Both see the
  // parameter table as it is at this call, so a fit can change the table between calls and keep
  // the same object.
  variables_.EvaluateAll(x, a, w_);
  ExprTables tables;
  tables.a = a;
  tables.w = w_;
  return record_.userFunction.function.Evaluate(x, tables);
}

double EvaluateSeriesFit(const SeriesFitRecord& r, const UserVariables& variables, double x) {
  switch (r.fitType) {
    case SeriesFitRecord::kPolynomialFit: {
      // The cap keeps the index within the allowed coefficients. The loop is Horner's scheme from
      // the highest power down: coefficients 1, 2, 3 at x = 2 give (3 * 2 + 2) * 2 + 1 = 17. A
      // negative degree gives 0.
      const int d = std::min(r.polyDegree, series_fit::kMaxPolyComponents - 1);
      double y = 0.0;
      for (int k = d; k >= 0; --k) y = y * x + r.coefficients[static_cast<std::size_t>(k)];
      return y;
    }
    case SeriesFitRecord::kBoltzmannFit:
      return BoltzmannFit::Value(x, r.coefficients.data());
    case SeriesFitRecord::kUserFunctionFit:
      // No measured y belongs to an arbitrary x, so the resistance correction is left out here.
      return SeriesUserFunction(r, variables).At(x);
    default:
      return 0.0;
  }
}

std::vector<CurvePoint> BuildSeriesFitCurve(const SeriesFitRecord& r, const UserVariables& variables) {
  std::vector<CurvePoint> curve;
  const std::size_t n = Count(r);
  // A polynomial with a negative degree, as a refused fit can leave it, counts as not fitted and
  // draws nothing.
  const bool fitted = r.fitType == SeriesFitRecord::kBoltzmannFit || r.fitType == SeriesFitRecord::kUserFunctionFit ||
                      (r.fitType == SeriesFitRecord::kPolynomialFit && r.polyDegree >= 0);
  if (n == 0 || !fitted) return curve;
  if (r.fitType == SeriesFitRecord::kUserFunctionFit && r.takeRsIntoAccount) {
    SeriesUserFunction f(r, variables);
    // The corrected function needs the measured y of each point, so it cannot be drawn on an even
    // grid of x.
    for (std::size_t i = 0; i < n; ++i) curve.push_back({r.x[i], f(r.x[i], r.y[i])});
    return curve;
  }
  // The range comes from all points, not the packed ones, so the curve also spans points excluded
  // from the fit. From -80 to 40 the step is 0.6, and the inclusive loop end puts the last point
  // at 40.
  const auto [lo, hi] = std::minmax_element(r.x.begin(), r.x.begin() + static_cast<std::ptrdiff_t>(n));
  const double step = (*hi - *lo) / series_fit::kCurveSteps;
  for (int j = 0; j <= series_fit::kCurveSteps; ++j) {
    const double x = *lo + j * step;
    curve.push_back({x, EvaluateSeriesFit(r, variables, x)});
  }
  return curve;
}

// --- user function ---

int PackSeriesFitParameters(SeriesFitRecord& r, const std::array<int, 128>& flags) {
  // Slots are handed out in index order: with flags set at 0, 2 and 5, A[0], A[2] and A[5] go to
  // coefficients 0, 1 and 2.
  int slot = 0;
  for (int i = 0; i <= LastFreeIndex(r); ++i)
    if (flags[static_cast<std::size_t>(i)] && slot < static_cast<int>(r.coefficients.size()))
      r.coefficients[static_cast<std::size_t>(slot++)] = r.parameterTable[static_cast<std::size_t>(i)];
  return slot;
}

// The inverse of the packing. Both loops must use the same flags, the same bounds and the same
// maxParameterIndex, or values land in the wrong parameters. Parameters without a flag keep their
// table value.
void UnpackSeriesFitParameters(SeriesFitRecord& r, const std::array<int, 128>& flags) {
  int slot = 0;
  for (int i = 0; i <= LastFreeIndex(r); ++i)
    if (flags[static_cast<std::size_t>(i)] && slot < static_cast<int>(r.coefficients.size()))
      r.parameterTable[static_cast<std::size_t>(i)] = r.coefficients[static_cast<std::size_t>(slot++)];
}

namespace {

// The sum of squared deviations for the coefficients now in the record. It writes them into the
// parameter table first, so after each call the table holds the values just tried.
double UserFunctionError(SeriesFitRecord& r, const VudSettings& s, int n, const double* x, const double* y) {
  UnpackSeriesFitParameters(r, s.AFit);
  SeriesUserFunction f(r, s.Variables);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = f(x[i], y[i]) - y[i];
    sum += d * d;
  }
  return sum;
}

}  // namespace

UserFunctionFitResult FitSeriesUserFunction(SeriesFitRecord& r, const VudSettings& s, int n, const double* x,
                                            const double* y, const std::function<bool()>& stop, const FitLoopIo* io) {
  UserFunctionFitResult result;
  // The variables can use parameters that the function itself does not name, so the larger index
  // counts. It has to be set before LastFreeIndex is used for counting and packing.
  r.maxParameterIndex = std::max(r.userFunction.function.MaxParameterIndex(), s.Variables.MaxParameterIndex());
  int free = 0;
  for (int i = 0; i <= LastFreeIndex(r); ++i) free += s.AFit[static_cast<std::size_t>(i)] != 0;
  result.freeParameters = free;
  // With nothing to vary the table stays as it is, and the result reports a residual of 0 and a
  // converged end.
  if (free == 0) return result;
  if (free > series_fit::kMaxFreeParameters) {
    result.refusal = "The user function has " + std::to_string(free) + " free parameters; the series fit varies at most " +
                     std::to_string(series_fit::kMaxFreeParameters) + ".";
    return result;
  }

  PackSeriesFitParameters(r, s.AFit);
  double* p = r.coefficients.data();
  Simplex simplex;
  // The progress: the phase, then the evaluation at which the error last
  // fell, with how to stop the fit.
  int evaluation = 0;
  double lowest = 0.0;
  if (io) ShowFitProgress(*io, "series fit");
  const auto error = [&](const double*) {
    const double value = UserFunctionError(r, s, n, x, y);
    // The first evaluation is shown whatever its value, so lowest needs no meaningful start value;
    // after that only an improvement updates the progress.
    if (io && (evaluation == 0 || value < lowest)) {
      lowest = value;
      ShowFitProgress(*io, "series fit: evaluation " + std::to_string(evaluation));
    }
    ++evaluation;
    return value;
  };
  // The simplex's point is the record's packed coefficients, which the
  // error unpacks.
  const FitResult run =
      MinimiseBySimplex(simplex, p, free, std::fabs(s.StepSize), s.MaxIter, error, [&] { return stop && stop(); });
  result.end = run.end;
  // The last point the simplex tried need not be its best. Evaluating once more unpacks the final
  // coefficients, so the table and the residual belong to the same point.
  result.residual = UserFunctionError(r, s, n, x, y);
  return result;
}

// --- the whole fit ---

namespace {

void Refuse(SeriesFitOutcome& out, std::string message, const char* caption = kSorry) {
  out.message = std::move(message);
  out.caption = caption;
}

// The keep questions of a new fit: true when the present points stay.
bool KeepPresentPoints(SeriesFitRecord& r, const SeriesFitRequest& request) {
  bool keep = false;
  // A flag that is not set asks nothing. A no, or a request without a keepPoints callback, clears
  // the flag. Both questions are put even after a yes, and one yes is enough to keep the points.
  auto ask = [&](std::int32_t& flag, const char* question) {
    if (!flag) return;
    if (request.keepPoints && request.keepPoints(question)) keep = true;
    else flag = 0;
  };
  ask(r.pasted, "Values have been pasted; Keep these ?");
  ask(r.rsCorrected, "Values have been corrected for series resistance; Keep these ?");
  return keep;
}

// Points that all share one x say nothing about how y depends on x (a line
// through them is vertical): the refusal says why the x values do not
// vary, or is empty when they do.
std::string SameXRefusal(const SeriesFitRecord& r, const VudSettings& s, int n) {
  // Looks at the packed points only, so excluded ones cannot supply a second x. Fewer than two
  // points are left to the fit itself, and the early return also protects the read of fitX[0].
  if (n < 2) return {};
  const double x = r.fitX[0];
  for (int i = 1; i < n; ++i)
    if (r.fitX[static_cast<std::size_t>(i)] != x) return {};
  // Only an x taken from a segment can be cured by choosing another segment; table values, pasted
  // values, entry numbers and times get the general message.
  if (r.relevantSegment >= 0 && !s.UseXTable && !r.pasted) {
    const bool voltage = r.xIsVoltage != 0;
    return "Segment " + std::to_string(r.relevantSegment) + " has the same " + (voltage ? "voltage" : "duration") +
           " (" + ShortNumberText(x, 5) + (voltage ? " mV" : " ms") +
           ") in every entry, so there is no x to fit over. Choose the segment that steps with the "
           "\"relevant segment\" buttons.";
  }
  return "Every point has the same x value (" + ShortNumberText(x, 5) + "), so there is no x to fit over.";
}

// What the points' x values are, as the messages name it.
std::string XSource(const SeriesFitRecord& r, const VudSettings& s) {
  // The external table goes first because it overrides the segment choice when the points are
  // built.
  if (s.UseXTable) return "x from the external X table";
  if (r.relevantSegment == -1) return "x: the entry number";
  if (r.relevantSegment == -2) return "x: the entry time";
  return std::string("x: the ") + (r.xIsVoltage ? "voltage" : "duration") + " of segment " +
         std::to_string(r.relevantSegment);
}

// The page shows two points or more; with fewer that have a finite x and y
// there is nothing to fit or to show, and the refusal says which range and
// segment gave them. Empty when there are enough.
std::string TooFewPointsRefusal(const SeriesFitRecord& r, const Recording& recording, const VudSettings& s) {
  const std::size_t n = Count(r);
  int finite = 0;
  // Exclusion flags are not consulted: this is about what the entries gave, not about what the
  // user left out.
  for (std::size_t i = 0; i < n; ++i) finite += std::isfinite(r.x[i]) && std::isfinite(r.y[i]);
  if (finite >= 2) return {};
  const std::string found = finite == 0 ? "no point" : "only one point";
  const std::string need = " with a finite x and y; a series fit needs two or more.";
  // Pasted values do not come from the entries, so naming a range or a segment would mislead.
  if (r.pasted) return "The pasted values give " + found + need;
  return "Entries " + std::to_string(r.firstEntry + 1) + " to " + std::to_string(r.lastEntry + 1) + " of series " +
         std::to_string(recording.FindSeriesOfEntry(r.firstEntry) + 1) + " (" + XSource(r, s) + ") give " + found +
         need;
}

// Fits the record's polynomial to the n packed points; why not, or empty.
std::string FitPolynomialOfDegree(SeriesFitRecord& r, int n) {
  return PolynomialRefusal(
      PolynomialFit(r.polyDegree + 1, n, r.fitX.data(), r.fitY.data(), r.coefficients.data()), r.polyDegree + 1, n);
}

bool FitPolynomial(SeriesFitRecord& r, const VudSettings& s, int n, SeriesFitOutcome& out) {
  r.fitType = SeriesFitRecord::kPolynomialFit;
  r.polyDegree = s.PolyComponents - 1;
  if (r.polyDegree < 0) {
    Refuse(out, "Degree of poly less than 0.");
    return false;
  }
  // The largest accepted number, 99, gives degree 98 and leaves room for the extra value that
  // RunSeriesFit copies.
  if (s.PolyComponents > series_fit::kMaxPolyComponents) {
    r.polyDegree = 0;
    Refuse(out, "Too many components in poly fit: at most " + std::to_string(series_fit::kMaxPolyComponents) + ".");
    return false;
  }
  const std::string refusal = FitPolynomialOfDegree(r, n);
  if (!refusal.empty()) {
    // The coefficients of an earlier fit do not belong to these points.
    r.fitType = SeriesFitRecord::kNoFit;
    Refuse(out, refusal);
    return false;
  }
  return true;
}

bool FitBoltzmann(SeriesFitRecord& r, const VudSettings& s, int n, const SeriesFitRequest& request,
                  SeriesFitOutcome& out) {
  r.fitType = SeriesFitRecord::kBoltzmannFit;
  BoltzmannFit fit(n, r.fitX.data(), r.fitY.data(), nullptr, s.StepSize);
  if (!fit.Usable()) {
    Refuse(out, "No Boltzmann fit: " + fit.Refusal() + ", so there are no start values.");
    return false;
  }
  FitLoopIo none;
  // Only the magnitude of MaxIter counts here. Without a loop from the request, a default one is
  // passed.
  out.residual = fit.RunBothSlopeSigns(std::abs(s.MaxIter), request.io ? *request.io : none);
  out.hasResidual = true;
  out.warning = fit.EndWarning();
  // The parameters must be copied before the next line moves the fit away. EvaluateSeriesFit later
  // draws the curve from this copy.
  std::copy(fit.Params().begin(), fit.Params().end(), r.coefficients.begin());
  out.boltzmann = std::move(fit);
  return true;
}

bool FitUserFunction(SeriesFitRecord& r, VudSettings& s, int n, const SeriesFitRequest& request,
                     SeriesFitOutcome& out) {
  r.fitType = SeriesFitRecord::kUserFunctionFit;
  const UserFunctionFitResult fit = FitSeriesUserFunction(r, s, n, r.fitX.data(), r.fitY.data(), request.stop, request.io);
  out.freeParameters = fit.freeParameters;
  if (!fit.refusal.empty()) {
    Refuse(out, fit.refusal);
    return false;
  }
  out.residual = fit.residual;
  out.hasResidual = true;
  out.warning = FitEndWarning(fit.end, s.MaxIter);
  // The next user-function fit takes its start values from the settings, so it continues from this
  // result. A refused fit returns earlier and leaves A alone.
  s.A = r.parameterTable;
  return true;
}

}  // namespace

bool RefitPolynomialToPoints(SeriesFitRecord& r) {
  const bool polynomial = r.fitType == SeriesFitRecord::kPolynomialFit && r.polyDegree >= 0 &&
                          r.polyDegree < series_fit::kMaxPolyComponents;
  // The degree is checked first, so nothing is packed or fitted for a record without a usable
  // polynomial. Both a wrong fit type and a refused fit end in the reset below.
  if (polynomial && FitPolynomialOfDegree(r, PackIncludedPoints(r)).empty()) return true;
  r.fitType = SeriesFitRecord::kNoFit;
  return false;
}

SeriesFitOutcome RunSeriesFit(SeriesFitRecord& r, const Recording& recording, VudSettings& s,
                              const SeriesFitRequest& request) {
  SeriesFitOutcome out;
  // There are no points to fit again; the outcome has neither a message nor a page.
  if (request.refit && !r.valid) return out;
  // A refit works on the record's own points and never reads the requested range, so only a new
  // fit checks it.
  if (!request.refit) {
    const std::string bad = CheckSeriesFitRange(recording, request.first, request.last, request.series);
    if (!bad.empty()) {
      Refuse(out, bad);
      return out;
    }
  }
  // Building the points marks the record valid, so this has to come before it. Later runs on a
  // valid record keep these two values even if the settings have changed.
  if (!r.valid) {
    r.rsVoltage = s.RsCorrectionValue;
    r.rsReversal = s.RsReversalPotential;
  }
  if (s.SeriesFitFunction == SeriesFitRecord::kUserFunctionFit) {
    // Parsed before the points are rebuilt, so an invalid function leaves the record's points and
    // its previous function in place.
    std::unique_ptr<ExprNode> tree = FunctionParser().Parse(s.UserFunction);
    if (!tree) {
      Refuse(out, "Function not valid");
      return out;
    }
    r.SetUserFunction(s.UserFunction, std::move(tree));
    r.parameterTable = s.A;
  }
  // The order of the conditions matters: a refit must not ask the keep questions, and the answers
  // clear the flags before new points are built.
  if (!request.refit && !KeepPresentPoints(r, request))
    BuildSeriesFitPoints(r, recording, s, request.first, request.last, request.series, request.mainXTable);
  // Both values must be in the record before the fit, because SeriesUserFunction reads them there.
  r.seriesResistance = s.SeriesResistance;
  r.takeRsIntoAccount = s.TakeRsIntoAccount;

  const int n = PackIncludedPoints(r);
  // Cleared before the checks, so a refusal does not leave the warning of an earlier fit on the
  // record.
  r.fitWarning.clear();
  if (std::string few = TooFewPointsRefusal(r, recording, s); !few.empty()) {
    r.fitType = SeriesFitRecord::kNoFit;
    Refuse(out, std::move(few));
    return out;
  }
  if (std::string same = SameXRefusal(r, s, n); !same.empty()) {
    // The page shows the new points, without a curve of an earlier fit.
    r.fitType = SeriesFitRecord::kNoFit;
    Refuse(out, std::move(same));
    out.showPage = true;
    return out;
  }
  bool fitted = true;
  switch (s.SeriesFitFunction) {
    case SeriesFitRecord::kPolynomialFit:
      fitted = FitPolynomial(r, s, n, out);
      break;
    case SeriesFitRecord::kBoltzmannFit:
      fitted = FitBoltzmann(r, s, n, request, out);
      break;
    case SeriesFitRecord::kUserFunctionFit:
      fitted = FitUserFunction(r, s, n, request, out);
      break;
    // Any other function choice fits nothing; the page is still shown and the record's fit type
    // stays as it was.
    default:
      break;
  }
  if (!fitted) return out;
  r.fitWarning = out.warning;
  // m is the number of coefficients, and one value more is copied: degree 2 gives m = 3 and copies
  // 4 values, while the Boltzmann and user functions copy 5. The settings receive them only after
  // a fit that was not refused.
  const int m = s.SeriesFitFunction == SeriesFitRecord::kPolynomialFit ? r.polyDegree + 1 : 4;
  std::copy(r.coefficients.begin(), r.coefficients.begin() + m + 1, s.SeriesFitValues.begin());
  out.showPage = true;
  return out;
}
