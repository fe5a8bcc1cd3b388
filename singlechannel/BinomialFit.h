// The binomial fit of level occupancies: the percentage of time spent with
// k open channels, compared with three models of N channels (independent
// identical channels, channels of two open probabilities, a slow gate that
// exposes two fast gates). The data and the fit live in the series'
// binomial record.
#pragma once

#include <string>

#include "fitting/FitEnd.h"

class AmpHistoRecord;
class BinomialRecord;

// C(n, k) p^k (1 - p)^(n - k) for real n and k (0^0 taken as 1); 0 when
// k > n, n <= 0 or k < 0.
double BinomialProbability(double n, double k, double p);

// The model percentages of k open channels with the record's parameters.
double IndependentModel(const BinomialRecord& record, int k);
double TwoPopenModel(const BinomialRecord& record, int k);
double SlowFastModel(const BinomialRecord& record, int k);
// The one of the record's model; 0 for an unknown model.
double ModelValue(const BinomialRecord& record, int k);

// Fills the model percentages and returns the sum of squares (also kept in
// the record); 1e300 when the parameters break a constraint.
double BinomialObjective(BinomialRecord& record);
// Which constraint the record's parameters break, in words ("N (2) is below
// the largest number of open channels in the data (4)"), or empty.
std::string BinomialConstraintBroken(const BinomialRecord& record);

struct BinomialFitOutcome {
  // Why nothing was fitted (a parameter held fixed breaks a constraint), or
  // empty.
  std::string refusal;
  FitEnd end = FitEnd::Converged;
};

// The least-squares optimum over the flagged parameters (N, p, p2 in
// models 1 and 2, N2 in model 1): a start that breaks a constraint is
// brought inside (N raised to the largest number of open channels, a
// probability into 0..1), and with N free the fit descends also from the
// integers from there up (N is real: the binomial coefficient comes from
// the gamma function); the lowest end is kept. Each descent is a simplex of
// at most maxIterations evaluations with the relative step `step`. The
// record ends at the best point, evaluated once more.
BinomialFitOutcome FitBinomial(BinomialRecord& record, int maxIterations, double step);

// The data box text: x, data and fit of every point, one line each.
std::string BinomialDataText(const BinomialRecord& record);

// Reads the data box: one level a line, its number of open channels and its
// percentage (and the fit's percentage, as the box shows it); blank lines
// are skipped. On success the record's points are replaced and the result
// is empty; otherwise it is the message: "empty", "Line 3 cannot be read:
// ..." (any other line, naming it), "Two identical x-values found: x".
std::string ReadBinomialData(const std::string& text, BinomialRecord& record);

// One point per Gaussian component of a valid, fitted histogram: its share
// of the total area in percent, numbered from the component nearest zero.
// False (record unchanged) without components.
bool CopyBinomialDataFromHistogram(const AmpHistoRecord& histogram, BinomialRecord& record);
