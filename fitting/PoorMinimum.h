// Odd components of a fitted sum of exponentials. Sums of exponentials
// have many minima; the poor ones show typical shapes, each of which the
// fit reports beside its results:
//   - a negative rate (a growing exponential);
//   - a rate faster than one per sample (a spike on the first fitted point);
//   - two rates within 1 % of each other (two components doing one's job);
//   - two components whose sum stays below 1 % of the larger of them over
//     the fitted points (huge amplitudes that cancel).
// A decay minus a faster one of equal size (a current that rises from 0 and
// decays) does not count as cancelling: its sum reaches a fair part of its
// size between the two time constants.
// The same shapes are also those of a least-squares optimum on data that
// hold fewer components than were fitted (a component shorter than a
// sample, two doing one's job) or that grow (a negative rate). So the note
// says what is seen, and calls the result a poor minimum only where the
// fit saw a lower sum of squares elsewhere (another start, a point it
// tried); where it did not, the optimum holds the component, and the note
// says what that means.
#pragma once

#include <functional>
#include <limits>
#include <string>

// Whether the fit saw a lower sum of squares than its result's; Unknown
// for a fit that did not converge (stopped, out of rounds), whose result
// may lie above a minimum it did not reach.
enum class LowerValue { Seen, NotSeen, Unknown };

// What the program can check of a note that says the data hold fewer
// components: the fit's own sum of squares and that of the same kind of
// fit with k components (from `fewest` on) on the same data, at its
// optimum; not a number where it has none (stopped, unevaluable). A claim
// of k stands only where that fit comes within kSameFit of this one.
struct FewerFits {
  double value = 0.0;
  int fewest = 1;
  std::function<double(int k)> valueWith;
  // The lowest sum of squares the fit saw below its result (a lower value
  // Seen), which the note gives; not a number where it has none.
  double seen = std::numeric_limits<double>::quiet_NaN();
  // Whether the components are the model's terms, so that a component
  // whose squares over the fitted points are too small to move `value` by
  // kSameFit is absent; not so for the factors of a product, whose other
  // terms hold each factor too.
  bool terms = true;
};
inline constexpr double kSameFit = 1e-3;

// The note for the components j = 0..n-1 (rates per sample, amplitudes of
// exp(-rate t)) fitted at the times firstTime..lastTime (samples), naming
// component j "tau j+1". With a lower value seen: "tau 2 is negative: the
// fit may have found a poor minimum". Unknown (the result need not be the
// optimum): the signs alone ("tau 2 is negative"). Not seen (the result is
// the optimum): each kind of sign with what it means there, in this
// order: "tau 2 is 0 at every fitted point: the data hold fewer
// components here" (its squares over the fitted points would not move the
// sum of squares, FewerFits::value, by kSameFit; with `fewer` and terms
// alone), "tau 2 is negative: the least-squares optimum holds a growing
// component here", "tau 2 is negative: it shapes only the last 6 points
// of the range, so the fit should end earlier" (a growth that is at least
// 1 % of its last value on no more than a tenth of the points), "tau 1 is
// shorter than one sample: it fits only the first points of the range, so
// the fit should start later", and for
// pairs within 1 % or cancelling what `fewer` finds: "tau 2 and tau 3 are
// within 1 % of each other: the data hold no more than 2 components here"
// where a fit of 2 comes within kSameFit (the fewest that does, from one
// of each pair and each component below a sample taken away); otherwise
// what the optimum holds ("tau 2 and tau 3 are within 1 % of each other
// and their amplitudes cancel: the optimum here holds two equal time
// constants (a term t exp(-t/tau)); a fit of 2 components leaves 7.5 times
// this sum of squares"); without `fewer`, the pairs alone. Joined by "; ". When none
// of the signs shows: empty, or with a lower value seen "a lower sum of
// squares was seen at another point: the fit may have found a poor
// minimum". With the value seen (FewerFits::seen) the note gives it:
// "... a poor minimum (a sum of squares of 1.2917e+15 was seen)". The
// times are sample indexes, one apart.
std::string PoorMinimumNote(const double* rates, const double* amplitudes, int n, double firstTime,
                            double lastTime, LowerValue lower, const FewerFits* fewer = nullptr);
// Whether any of the signs shows.
bool HasOddComponent(const double* rates, const double* amplitudes, int n, double firstTime, double lastTime);

// A fit's notes on one line: how it ended (FitEndWarning) and the note
// above, either of which may be empty.
std::string JoinFitNotes(const std::string& first, const std::string& second);
