/*
 * Fits one of four channel models by maximum likelihood to histograms of current levels, or of
 * differences between records, one slice of sample points at a time. FitSlice builds the
 * histogram, runs a simplex over the model's parameters and writes the best ones into the shared
 * NoiseStatsParams, from which the next slice starts. SearchNumberOfChannels sums these fits over
 * the slices for each trial N, and RunFinalPass fits each slice with the parameters it is handed
 * and collects the rows that ResultsFileTable turns into text.
 */
#include "noise/SliceFits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/numerics/SpecialFunctions.h"
#include "core/recording/Recording.h"
#include "core/util/NumberText.h"
#include "fitting/ConvergingSimplex.h"
#include "platform/WaitCursor.h"

namespace {

// A score must be below this to count at all; when none is, the start vector stays the best.
constexpr double kStartBest = 1e299;
constexpr double kSliceStep = 0.3;
// A mean at or above N would start p at 1 or more, where ln(1 - p) is no longer finite.
constexpr double kMaxStartProbability = 0.999;
// A slice's simplex has converged when its likelihoods agree to this
// fraction and its parameters to this one; the search for N, over a whole
// number, when its vertices agree to a thousandth of a channel.
constexpr double kValueTolerance = 1e-10;
constexpr double kParameterTolerance = 1e-7;
// SearchNumberOfChannels divides this by the start N, because the simplex compares parameters by
// fraction: for N = 50 the fraction is 0.00002, which is again 0.001 channel.
constexpr double kChannelTolerance = 1e-3;
const std::string kCrLf = "\r\n";
// Overwrites the previous best values.
const std::string kBlankLine(62, ' ');

// trunc(v) held inside the int range (NaN: 0).
int TruncToInt(double v) {
  // NaN is the one value unequal to itself. It has to go first, since clamp would let it through
  // and converting it to int is undefined.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// One answer picks the histogram, the scaling of the expected counts and the slice statistics, so
// that the three agree on what a level means.
bool IsDifferenceModel(NoiseStatsModel model) {
  return model == NoiseStatsModel::BinomDifferences || model == NoiseStatsModel::PfPsDiff;
}

std::string Text8(double v) { return ShortNumberText(v, 8); }
std::string FileNumber(double v) { return SignificantText(v, 10) + " "; }

// One point of the model's parameter space.
struct Candidate {
  // The pf/ps models fill pf and ps, the binomial ones p; the fields a model does not use stay 0.
  int N = 0;
  double pf = 0.0;
  double ps = 0.0;
  double p = 0.0;
};

// The state of one slice's fit. Histogram and parameters are held by reference, so both must
// outlive it, and a change to the parameters shows through at once. Start has to run before
// Decode, because it sets product_, and Score before LnProb, because it fills table_.
class SliceFit {
 public:
  SliceFit(NoiseStatsModel model, const LevelCounts& h, const NoiseStatsParams& params)
      : model_(model), h_(h), params_(params) {}

  // The start vector; returns the number of parameters.
  int Start(int slice, std::array<double, 3>& x) {
    const double N = params_.channels;
    const bool fitN = !params_.sameN;
    switch (model_) {
      case NoiseStatsModel::PfPs: {
        // The mean is 2 N pf ps, so X is the product pf ps. With mean 4 and N = 10, X is 0.2, and
        // a ps of 0.5 means pf = 0.4. The fit moves ln ps and ln X instead of pf itself.
        const double X = h_.mean / (2 * N);
        const double ps = PfPsStartValue(params_.ps, X, slice);
        x = {std::log(ps), std::log(X), N};
        return fitN ? 3 : 2;
      }
      case NoiseStatsModel::PBinom:
        x = {std::log(std::min(h_.mean / N, kMaxStartProbability)), N, 0.0};
        return fitN ? 2 : 1;
      // Only p is varied here: a free N follows from the mean in Decode, and with a fixed N the
      // start value is already the answer.
      case NoiseStatsModel::BinomDifferences:
        x = {std::log(std::min(h_.mean / N, kMaxStartProbability)), 0.0, 0.0};
        return 1;
      case NoiseStatsModel::PfPsDiff: {
        // With the same N for all slices the product stays fixed and ps alone is fitted; otherwise
        // its logarithm becomes the second parameter.
        product_ = h_.mean / (2 * N);
        const double ps = PfPsStartValue(params_.ps, product_, slice);
        x = {std::log(ps), std::log(product_), 0.0};
        return fitN ? 2 : 1;
      }
    }
    return 0;
  }

  // Turns a simplex point into model parameters. The exponentials keep the probabilities above 0
  // but do not hold them below 1, so a point outside the model can come out and is left for Score
  // to reject.
  Candidate Decode(const std::array<double, 3>& x) const {
    Candidate c;
    c.N = params_.channels;
    const bool fitN = !params_.sameN;
    switch (model_) {
      case NoiseStatsModel::PfPs:
        c.ps = std::exp(x[0]);
        // x[1] is the logarithm of the product pf ps, so dividing by ps gives pf.
        c.pf = std::exp(x[1]) / c.ps;
        if (fitN) c.N = TruncToInt(x[2]);
        break;
      case NoiseStatsModel::PBinom:
        c.p = std::exp(x[0]);
        if (fitN) c.N = TruncToInt(x[1]);
        break;
      case NoiseStatsModel::BinomDifferences:
        c.p = std::exp(x[0]);
        // N is tied to the mean: with mean 4 and p = 0.3, 4 / 0.3 = 13.3 gives N = 13.
        if (fitN) c.N = TruncToInt(h_.mean / c.p);
        break;
      case NoiseStatsModel::PfPsDiff:
        c.ps = std::exp(x[0]);
        c.pf = (fitN ? std::exp(x[1]) : product_) / c.ps;
        // The same tie for two probabilities: with mean 4 and pf ps = 0.15, 4 / 0.3 = 13.3 gives N
        // = 13.
        if (fitN) c.N = TruncToInt(h_.mean / (2 * c.pf * c.ps));
        break;
    }
    return c;
  }

  // The negative log-likelihood; kImpossibleFit outside the model.
  double Score(const Candidate& c) {
    const int* counts = h_.counts.data();
    switch (model_) {
      case NoiseStatsModel::PfPs: return NegLogLikPfPs(c.N, c.pf, c.ps, h_.kmin, h_.kmax, counts);
      case NoiseStatsModel::PBinom: return NegLogLikBinomial(c.N, c.p, h_.kmin, h_.kmax, counts);
      case NoiseStatsModel::BinomDifferences:
        return NegLogLikBinomialDifference(c.N, c.p, h_.kmin, h_.kmax, counts, table_);
      case NoiseStatsModel::PfPsDiff:
        return NegLogLikPfPsDifference(c.N, c.pf, c.ps, h_.kmin, h_.kmax, counts, table_);
    }
    return kImpossibleFit;
  }

  // ln P(k) of the candidate last scored.
  double LnProb(const Candidate& c, int k) const {
    switch (model_) {
      case NoiseStatsModel::PfPs: return LnProbPfPs(c.N, k, c.pf, c.ps);
      case NoiseStatsModel::PBinom: return LnBinomialProb(c.N, k, std::log(c.p), std::log(1.0 - c.p));
      // The difference models read only the table and N. A candidate with other probabilities
      // would get those of the last one scored, without any sign of it.
      case NoiseStatsModel::BinomDifferences: return LnProbBinomialDifference(table_, c.N, k);
      case NoiseStatsModel::PfPsDiff: return LnProbPfPsDifference(table_, c.N, k);
    }
    return 0.0;
  }

  void ShowBest(const Candidate& c, SliceFitDisplay& display) const {
    auto line = [&](int x, int y, const std::string& text) {
      display.Text(x, y, kBlankLine);
      display.Text(x, y, text);
    };
    const std::string N = std::to_string(c.N);
    switch (model_) {
      case NoiseStatsModel::PfPs: line(100, 6, "pf: " + Text8(c.pf) + "; ps:" + Text8(c.ps) + " :N" + N); break;
      case NoiseStatsModel::PBinom: line(100, 6, "p: " + Text8(c.p) + " N:" + N); break;
      case NoiseStatsModel::BinomDifferences:
        line(200, 6, "p: " + Text8(c.p));
        line(100, 25, "N " + N);
        break;
      case NoiseStatsModel::PfPsDiff: line(200, 6, "pf: " + Text8(c.pf) + "; ps:" + Text8(c.ps) + " NC: " + N); break;
    }
  }

  void ShowProgress(const SliceFitCall& call, SliceFitDisplay& display) const {
    const std::string slice = "Slice # " + std::to_string(call.slice);
    const std::string current = "i " + Text8(params_.current);
    const std::string iteration = "Iteration " + std::to_string(call.iteration);
    if (model_ == NoiseStatsModel::BinomDifferences) {
      display.Text(100, 6, slice);
      display.Text(100, 45, current);
      display.Text(200, 65, iteration);
      return;
    }
    const int x = model_ == NoiseStatsModel::PfPsDiff ? 100 : 1;
    display.Text(x, 6, slice);
    // Shown before the fit begins, so this is the N the slice starts from.
    display.Text(x, 25, "N " + std::to_string(params_.channels));
    display.Text(x, 45, current);
    display.Text(x, 65, iteration);
  }

  // The fitted parameters into the command's values.
  void Keep(const Candidate& c, NoiseStatsParams& params) const {
    // FitSlice passes the very object that params_ refers to, so from here on the fit sees the new
    // values too.
    switch (model_) {
      case NoiseStatsModel::PfPs:
      case NoiseStatsModel::PfPsDiff:
        params.pf = c.pf;
        params.ps = c.ps;
        break;
      case NoiseStatsModel::PBinom:
      case NoiseStatsModel::BinomDifferences: params.p = c.p; break;
    }
    // A common N belongs to the search and is left alone. A fitted N is stored and becomes the
    // start value of the next slice, unless the caller resets it.
    if (!params.sameN) params.channels = c.N;
  }

 private:
  NoiseStatsModel model_;
  const LevelCounts& h_;
  const NoiseStatsParams& params_;
  // pf ps of the pf/ps difference fit with the same N for all slices.
  double product_ = 0.0;
  std::vector<double> table_;
};

// The expected count of level (or difference) k among the slice's values:
// R P levels, or (R - 1) P differences of which |d| = k > 0 has both signs.
double ExpectedCount(bool differences, double lnP, int k, const SliceRange& range) {
  // With 10 records, 50 points and a probability of 0.1, a level is expected 0.1 · 500 = 50 times;
  // a difference has 9 · 50 = 450 values, giving 45 for k = 0 and 90 for k > 0.
  const double P = range.Points(), R = range.Records();
  if (!differences) return std::exp(lnP) * R * P;
  return std::exp(lnP) * (R - 1) * P * (k == 0 ? 1.0 : 2.0);
}

// The binomial with the slice's mean and variance, for comparison.
void PlotBinomialOfMoments(const LevelCounts& h, const SliceRange& range, SliceFitDisplay& display) {
  // A binomial has mean N p and variance N p (1 - p), so p = 1 - variance / mean and N = mean / p.
  // Mean 4 and variance 3 give p = 0.25 and N = 16.
  const double p = 1.0 - h.variance / h.mean;
  // No binomial has a variance equal to or above its mean; written this way, the test also turns
  // away the NaN of an empty or zero mean.
  if (!(p > 0.0)) return;
  const double Nb = h.mean / p;
  const int n = TruncToInt(Nb);
  std::vector<int> counts(h.counts.size());
  for (int k = h.kmin; k <= h.kmax; ++k) {
    // The coefficient needs a whole n, while the exponent keeps the unrounded Nb: for Nb = 13.3 it
    // is that of 13 over k.
    const double ln = LogBinomialFromTable(n, k) + k * std::log(p) + (Nb - k) * std::log(1.0 - p);
    counts[static_cast<std::size_t>(k - h.kmin)] = TruncToInt(std::exp(ln) * range.Records() * range.Points());
  }
  display.PlotHistogram(h.kmin, h.kmax, counts.data(), false, true);
}

}  // namespace

// Returns the best negative log-likelihood divided by the slice's point count and leaves the
// fitted values in params. When the histogram cannot be built it returns early: params and
// call.end are then untouched and nothing is shown.
double FitSlice(NoiseStatsModel model, const Recording& rec, int channel, const SliceRange& range,
                NoiseStatsParams& params, const SliceFitCall& call, SliceFitDisplay& display) {
  const bool differences = IsDifferenceModel(model);
  LevelCounts h;
  const bool built = differences ? DifferenceHistogram(rec, channel, params.current, range, params.leak, h)
                                 : LevelHistogram(rec, channel, params.current, range, params.leak, h);
  // An empty slice would otherwise divide the score by 0.
  const double P = std::max(1, range.Points());
  if (!built) return kImpossibleFit / P;

  SliceFit fit(model, h, params);
  fit.ShowProgress(call, display);
  std::array<double, 3> x{};
  const int n = fit.Start(call.slice, x);
  ConvergingSimplex run(kValueTolerance, kParameterTolerance);
  run.Start(kSliceStep, x.data(), n);
  double best = kStartBest;
  std::array<double, 3> bestX = x;
  FitEnd end = FitEnd::IterationLimit;
  {
    platform::WaitCursor wait;
    // With N fixed, this model's p is mean / N, so the start vector is scored once and counts as
    // converged.
    const bool startOnly = model == NoiseStatsModel::BinomDifferences && params.sameN;
    const int evaluations = startOnly ? 1 : params.innerIterations;
    if (startOnly) end = FitEnd::Converged;
    for (int j = 0; j < evaluations; ++j) {
      const Candidate c = fit.Decode(x);
      const double value = fit.Score(c);
      // A NaN score fails this comparison and so never becomes the best. The copy into bestX must
      // precede Step, which puts the next point to try into x.
      if (value < best) {
        fit.ShowBest(c, display);
        best = value;
        bestX = x;
      }
      if (startOnly) break;
      if (run.Step(x.data(), value)) {
        end = run.End();
        break;
      }
    }
  }
  if (call.end) *call.end = end;

  const Candidate c = fit.Decode(bestX);
  // The best point is kept, not the last one tried. For the pf/ps models the stored ps goes into
  // PfPsStartValue for the next slice.
  fit.Keep(c, params);
  display.ClearPane();
  display.PlotHistogram(h.kmin, h.kmax, h.counts.data(), true, false);

  // Scoring again fills the difference models' table for the best
  // parameters. A level the model cannot reach makes the score infinite
  // but leaves the other levels' expected counts meaningful.
  const bool valid = fit.Score(c) != kImpossibleFit;
  // Stays at 0 throughout when the best point is impossible, so the file and the plot still get an
  // entry for each level.
  std::vector<double> expected(h.counts.size(), 0.0);
  if (valid)
    for (int k = h.kmin; k <= h.kmax; ++k)
      expected[static_cast<std::size_t>(k - h.kmin)] = ExpectedCount(differences, fit.LnProb(c, k), k, range);
  if (call.file) {
    // One line per level with the level, its observed and its expected count; an empty line ends
    // the slice.
    for (int k = h.kmin; k <= h.kmax; ++k) {
      // The arrays begin at kmin: with kmin = 3, level 5 is entry 2.
      const auto i = static_cast<std::size_t>(k - h.kmin);
      *call.file += FileNumber(k) + FileNumber(h.counts[i]) + FileNumber(expected[i]) + kCrLf;
    }
    *call.file += kCrLf;
  }
  // The plot takes whole counts, so an expected 0.9 is drawn as 0, while the file keeps the
  // fraction.
  std::vector<int> fitted(expected.size());
  std::transform(expected.begin(), expected.end(), fitted.begin(), TruncToInt);
  display.PlotHistogram(h.kmin, h.kmax, fitted.data(), false, false);
  if (call.final && model == NoiseStatsModel::PfPs) PlotBinomialOfMoments(h, range, display);
  return best / P;
}

// This and the three functions after it only name the model; FitSlice does the work.
double FitSlicePfPs(const Recording& rec, int channel, const SliceRange& range, NoiseStatsParams& params,
                    const SliceFitCall& call, SliceFitDisplay& display) {
  return FitSlice(NoiseStatsModel::PfPs, rec, channel, range, params, call, display);
}

double FitSlicePBinom(const Recording& rec, int channel, const SliceRange& range, NoiseStatsParams& params,
                      const SliceFitCall& call, SliceFitDisplay& display) {
  return FitSlice(NoiseStatsModel::PBinom, rec, channel, range, params, call, display);
}

double FitSliceBinomDifferences(const Recording& rec, int channel, const SliceRange& range,
                                NoiseStatsParams& params, const SliceFitCall& call, SliceFitDisplay& display) {
  return FitSlice(NoiseStatsModel::BinomDifferences, rec, channel, range, params, call, display);
}

double FitSlicePfPsDiff(const Recording& rec, int channel, const SliceRange& range, NoiseStatsParams& params,
                        const SliceFitCall& call, SliceFitDisplay& display) {
  return FitSlice(NoiseStatsModel::PfPsDiff, rec, channel, range, params, call, display);
}

// Maps levels to x and counts to y, with y growing downwards. Width 101 and levels 0 to 10 give ax
// = 10 and bx = 1, so x runs from 1 to 101. Height 205 and a highest count of 80 give by = 200 and
// ay = -2, so count 0 lies at y = 200 and count 80 at y = 40.
std::vector<platform::Point> HistogramPoints(HistogramMapping& m, int width, int height, int kmin, int kmax,
                                             const int* counts, bool newScales) {
  // Without new scales m is used as passed, which lets a second histogram lie over the first; m
  // must therefore have been filled by an earlier call.
  if (newScales) {
    m.ax = (width - 1.0) / std::max(1, kmax - kmin);
    m.bx = 1.0 - m.ax * kmin;
    // At least 1, so that all-zero counts do not divide by 0; an empty range skips the search for
    // a maximum and yields no points.
    const int cmax = std::max(1, kmax >= kmin ? *std::max_element(counts, counts + (kmax - kmin + 1)) : 0);
    m.by = height - 5.0;
    m.ay = (40.0 - (height - 5.0)) / cmax;
  }
  std::vector<platform::Point> points;
  points.reserve(static_cast<std::size_t>(std::max(0, kmax - kmin + 1)));
  for (int k = kmin; k <= kmax; ++k)
    points.push_back({TruncToInt(k * m.ax + m.bx), TruncToInt(counts[k - kmin] * m.ay + m.by)});
  return points;
}

// --- the commands ---

SliceRange NoiseStatsRun::Slice(int s) const {
  // Neighbouring slices share a boundary, so boundaries needs one entry more than there are
  // slices.
  return {first, last, boundaries[static_cast<std::size_t>(s)], boundaries[static_cast<std::size_t>(s) + 1]};
}

// Builds each slice's histogram with the arguments FitSlice will use and names the first that
// fails; an empty text means that all can be built. N plays no part, so the answer holds for
// whatever N is tried, but not after a change of the current, the leak setting or the boundaries.
std::string CheckSlicesFit(const NoiseStatsRun& run, const NoiseStatsParams& params) {
  LevelCounts h;
  for (int s = 0; s < run.Slices(); ++s) {
    const SliceRange range = run.Slice(s);
    const bool built = IsDifferenceModel(run.model)
                           ? DifferenceHistogram(*run.rec, run.channel, params.current, range, params.leak, h)
                           : LevelHistogram(*run.rec, run.channel, params.current, range, params.leak, h);
    if (!built)
      return "The currents of slice " + std::to_string(s) + " span more than " + std::to_string(kMaxHistogramLevels) +
             " single channel currents: is the single channel current right?";
  }
  return {};
}

// A one-parameter simplex over N in which a single evaluation is a whole pass over the slices,
// their scores added up. It needs the same N for all slices; otherwise one pass is made, which
// leaves start values for the final one.
void SearchNumberOfChannels(const NoiseStatsRun& run, NoiseStatsParams& params, NoiseStatsIo& io) {
  double x = params.channels;
  // Vertices that read the same whole N have the same value: the test of
  // the parameters decides.
  ConvergingSimplex search(1.0, kChannelTolerance / std::max(1.0, std::fabs(x)));
  search.Start(params.stepSize, &x, 1);
  double best = kStartBest;
  double bestX = x;
  const int iterations = params.sameN ? params.searchIterations : 1;
  FitEnd end = FitEnd::IterationLimit;
  for (int iteration = 0; iteration < iterations && end != FitEnd::Stopped; ++iteration) {
    double sum = 0.0;
    for (int s = 0; s < run.Slices(); ++s) {
      if (io.StopPressed()) {
        end = FitEnd::Stopped;
        break;
      }
      // Set anew for each slice, because a fit with free N has just overwritten it. The search
      // moves in fractions but the models need whole channels: 12.7 is tried as 12.
      params.channels = TruncToInt(x);
      sum += FitSlice(run.model, *run.rec, run.channel, run.Slice(s), params, {s, iteration, false, nullptr}, io);
    }
    // A pass cut short by STOP sums only some slices: it is no result to
    // compare, and the search ends with the best complete pass.
    if (end == FitEnd::Stopped) break;
    // x still holds the value this pass was run with; Step below replaces it.
    if (sum < best) {
      best = sum;
      bestX = x;
    }
    if (search.Step(&x, sum)) {
      end = search.End();
      break;
    }
  }
  const bool keepsN = IsDifferenceModel(run.model) || params.sameN;
  // With free N there was one pass, so bestX is the start N: the difference models return to it,
  // while the other two go on from the N of the last slice fitted.
  if (keepsN) params.channels = TruncToInt(bestX);
  if (params.sameN) io.ShowNumber(params.channels, "NC");
  // Without the same N the pass only starts the slices' own fits; a stop
  // during it is still said.
  const bool said = params.sameN ? iterations > 0 && end != FitEnd::Converged : end == FitEnd::Stopped;
  if (said) io.ShowWarning(FitEndWarning(end, iterations), "NC");
}

namespace {

// Which key or button ends the pass depends on the model. It is asked between slices, so a fit
// that has begun is carried through.
bool EndsEarly(NoiseStatsModel model, NoiseStatsIo& io) {
  switch (model) {
    case NoiseStatsModel::PfPs: return io.PollKey() == 'b';
    case NoiseStatsModel::PBinom: return io.PollKeys() == 'b' || io.StopPressed();
    case NoiseStatsModel::BinomDifferences:
    case NoiseStatsModel::PfPsDiff: return io.StopPressed();
  }
  return false;
}

// The number boxes after a slice's fit and the probabilities of its row.
std::vector<double> ShowFitted(NoiseStatsModel model, const NoiseStatsParams& params, NoiseStatsIo& io) {
  // The returned probabilities form the front of the result row: two for the pf/ps models, one for
  // the binomial ones.
  const double N = params.channels;
  switch (model) {
    case NoiseStatsModel::PfPs:
      io.ShowNumber(params.pf, " pf ");
      io.ShowNumber(params.ps, " ps ");
      if (!params.sameN) io.ShowNumber(N, "NC");
      return {params.pf, params.ps};
    case NoiseStatsModel::PBinom:
    case NoiseStatsModel::BinomDifferences:
      io.ShowNumber(params.p, " p ");
      if (!params.sameN) io.ShowNumber(N, model == NoiseStatsModel::PBinom ? " NC" : "NC");
      return {params.p};
    case NoiseStatsModel::PfPsDiff:
      io.ShowNumber(params.pf, " pf ");
      io.ShowNumber(params.ps, " ps ");
      io.ShowNumber(N, " NC ");
      return {params.pf, params.ps};
  }
  return {};
}

}  // namespace

// Each slice's fit starts from what the one before left in params, so the slices must run in
// order, and params ends with the values of the last one fitted.
FinalPassResult RunFinalPass(const NoiseStatsRun& run, NoiseStatsParams& params, NoiseStatsIo& io,
                             std::string* file) {
  FinalPassResult result;
  const bool differences = IsDifferenceModel(run.model);
  SliceFitCall call;
  call.final = run.model == NoiseStatsModel::PfPs;
  // The pf/ps difference model gets no file, so its level counts are not written out.
  call.file = run.model == NoiseStatsModel::PfPsDiff ? nullptr : file;
  for (int s = 0; s < run.Slices(); ++s) {
    // Rows and sum then cover just the slices completed so far.
    if (EndsEarly(run.model, io)) break;
    call.slice = s;
    const SliceRange range = run.Slice(s);
    // FitSlice sets this only once a fit has run, so it needs a value beforehand.
    FitEnd end = FitEnd::Converged;
    call.end = &end;
    result.sum += FitSlice(run.model, *run.rec, run.channel, range, params, call, io);
    std::vector<double> row = ShowFitted(run.model, params, io);
    if (end != FitEnd::Converged)
      io.ShowWarning(FitEndWarning(end, params.innerIterations), "Slice " + std::to_string(s));
    const SliceStatistics stats = differences
                                      ? SliceMeanVarianceFromDifferences(*run.rec, run.channel, range, params.leak)
                                      : SliceMeanVariance(*run.rec, run.channel, range, params.leak);
    // ResultsFileTable finds N by counting from the end of the row, so N, time, mean and variance
    // must stay the last four, in this order.
    row.push_back(params.channels);
    row.push_back(stats.time);
    // The sign follows the single channel current: a mean of -80 with a current of -2 is listed as
    // 80.
    row.push_back(params.current < 0 ? -stats.mean : stats.mean);
    row.push_back(stats.variance);
    result.rows.push_back(std::move(row));
  }
  return result;
}

std::string ResultsFileHead(NoiseStatsModel model, const NoiseStatsParams& params) {
  std::string head = "N ";
  // When the pf/ps difference model fits N per slice there is no common N to state, and the number
  // is left out.
  if (model != NoiseStatsModel::PfPsDiff || params.sameN) head += std::to_string(params.channels) + "  ";
  return head + "cur " + FileNumber(params.current) + kCrLf;
}

std::string ResultsFileTable(NoiseStatsModel model, bool sameN, const std::vector<std::vector<double>>& rows) {
  std::string header;
  // A common N already stands in the head, so its column is dropped; the pf/ps difference model
  // lists it regardless.
  bool withN = !sameN;
  switch (model) {
    case NoiseStatsModel::PfPs: header = std::string("pf  ps  ") + (withN ? "NC  " : "") + "time  mean  var  " + kCrLf; break;
    case NoiseStatsModel::PBinom:
    case NoiseStatsModel::BinomDifferences:
      header = std::string("p  ") + (withN ? "NC  " : "") + "time  mean  var  " + kCrLf + kCrLf;
      break;
    case NoiseStatsModel::PfPsDiff:
      header = "pf  ps  NC  time mean var  " + kCrLf;
      withN = true;
      break;
  }
  std::string text = kCrLf + header;
  // A row needs at least its four closing values. With pf and ps it has six, which puts N at 6 - 4
  // = 2; with p alone it has five, and N is at 1.
  for (const std::vector<double>& row : rows) {
    // The row holds N after the probabilities and then time, mean, var.
    const std::size_t nIndex = row.size() - 4;
    for (std::size_t c = 0; c < row.size(); ++c)
      if (c != nIndex || withN) text += FileNumber(row[c]);
    text += kCrLf;
  }
  return text;
}
