// The binomial fit of level occupancies: the percentage of time spent with
// k open channels, compared with three models of N channels (independent
// identical channels, channels of two open probabilities, a slow gate that
// exposes two fast gates). The data and the fit live in the series'
// binomial record.
#pragma once

#include <string>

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
// Simplex over the flagged parameters (N, p, p2 in models 1 and 2, N2 in
// model 1), then one more evaluation at the best point.
void FitBinomial(BinomialRecord& record, int maxIterations, double step);

// The data box text: x, data and fit of every point, one line each.
std::string BinomialDataText(const BinomialRecord& record);

// Reads the data box. On success the record's points are replaced and the
// result is empty; otherwise it names the message ("empty", "no useful
// line found", "Two identical x-values found: x") and alert tells whether
// it goes to the alert box rather than a "Sorry" box.
std::string ReadBinomialData(const std::string& text, BinomialRecord& record, bool& alert);

// One point per Gaussian component of a valid, fitted histogram: its share
// of the total area in percent, numbered from the component nearest zero.
// False (record unchanged) without components.
bool CopyBinomialDataFromHistogram(const AmpHistoRecord& histogram, BinomialRecord& record);
