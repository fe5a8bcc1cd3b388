// The starts of the product fit (ProductExpFit.h): its objective
// (ProductModel.h) has many minima (the two factors can trade places, the
// second can rise or fall, a free time constant can settle beside the
// fixed one), so the fit descends from several. The search scores a grid
// of starts: the free time constants on a log scale from below a sample to
// beyond the window, growing ones from a 128th of the window to four
// windows per e-fold, cB from -10^4 to 10^4 (both signs), each by one
// linear solve formed from sums (a few passes over the data per pair of
// rates, whatever the number of cB values); it picks the best that lie
// apart on the grid, and offers the starts the grid's nodes miss: one
// factor at the best single exponential's rate, a factor on the first
// point alone, a decay and a growth met in rate, two decays met in rate,
// the plain fit of one exponential itself (which the product holds), and
// the best rates of the product's relaxation (free amplitudes).
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

#include "fitting/ProductModel.h"

class ProductSearch : public ProductModel {
public:
  // The grid starts the last Run scored.
  int ScoredStarts() const { return scored_; }

  // Starts finished by one Run.
  static constexpr int kFinishes = 3;
  // Time constants per decade of the grid.
  static constexpr int kGridPerDecade = 4;

protected:
  using ProductModel::ProductModel;

  struct Start {
    double value = 0.0;
    double point[3] = {};
    // Grid indexes of tauA, tauB and cB (-1: not from the grid).
    int cell[3] = {-1, -1, -1};
    // Finished only where it lies below the lowest minimum reached, or
    // all but.
    bool onlyBelowKept = false;
    // The value is the objective's own (not a score from sums).
    bool valued = false;
    // No point of the start's rates goes below this (RelaxedStarts):
    // finished only where it lies below the lowest minimum reached.
    double floor = -std::numeric_limits<double>::infinity();
    // Finished only while the lowest minimum reached lies above this: a
    // start that holds a bound the fit keeps (SingleStarts).
    double bound = -std::numeric_limits<double>::infinity();
  };

  // The rates of the grid: decays on a log scale, the factor on the first
  // point, growths.
  std::vector<double> GridRates() const;
  // The best starts of the grid (at most a few hundred, in no order).
  std::vector<Start> ScoreGrid();
  // The optimum of one exponential and an offset (the plain fit of one):
  // y = offset + amplitude exp(-rate t), and its sum of squares.
  struct Single {
    double rate = 0.0, offset = 0.0, amplitude = 0.0, value = 0.0;
  };
  // The best starts with one factor at the rate of the best single
  // exponential with an offset (the grid's best refined between its nodes,
  // and `single`'s where the sums take it), the other factor's rate on the
  // grid, cB scanned as on the grid (0 among its values); with the first
  // time constant fixed, the second factor at that rate. Lowest first; not
  // from the grid (cells -1). After ScoreGrid.
  std::vector<Start> OneExponentialStarts(const Single* single) const;
  // The starts that hold the single exponential `single` exactly, so that
  // no finish from them ends above it: the second factor is that
  // exponential (rB its rate, cB amplitude / offset) and the first
  // factor's d, solved linearly, is 0 or lower the sum of squares; the
  // free product's rA where the sums score it lowest on the grid (the
  // slowest half-window decay where they score none). Not valued (value
  // 0). None where the single optimum has no offset to divide by. After
  // ScoreGrid.
  std::vector<Start> SingleStarts(const Single& single) const;
  // The best starts that are not neighbours on the grid, lowest first.
  std::vector<Start> PickStarts(const std::vector<Start> &scored) const;
  // The start at the limit where the second factor acts on the first
  // point alone: one exponential fitted to the others (its rate from a
  // fine scan), the first point met by cB. False where there is none.
  bool FirstPointStart(Start &start) const;
  // The free product's limit where one factor's decay and the other's
  // growth meet in rate: a decay, a growth of the same rate, the offset and
  // a slope (the cross term all but constant), which no pair of the grid's
  // nodes comes near. That linear fit at the best rate (golden sections in
  // its logarithm about the single exponential's), expanded into the
  // product's parameters. False where it has none.
  bool MatchedStart(Start &start) const;

  // The free product's limit where its two decays meet in rate r: the
  // offset, exp(-r t), t exp(-r t) (the two parted) and exp(-2 r t) (their
  // cross term), which no pair of the grid's nodes comes near where the
  // factors nearly cancel. That linear fit at the best rate (the grid's
  // decays, then golden sections), expanded into the product's
  // parameters. False where it has none (no real d and cB).
  bool MetDecaysStart(Start &start) const;
  // The starts from the product's relaxation: the offset and
  // exponentials of rates rA, rB and rA + rB with free amplitudes (the
  // product ties the last amplitude to the others), which holds every
  // product of those rates and whose basins are wide where the product's
  // lie between the grid's nodes (a decay and a growth whose cross term
  // carries most of the trace: 0.15 % below where the free fit ended on an
  // event's decay; a second factor of cB 1118, 0.17 % below, with the
  // first time constant fixed). The best pairs of a decay and a growth of
  // the grid (with the first time constant fixed, the best rates of the
  // grid beside it) that are not neighbours, refined by golden sections in
  // each free rate in turn, expanded into the product's parameters (cB the
  // cross term's amplitude over the first factor's, either factor first;
  // with the time constant fixed, that and the second factor's term over
  // the offset), each with its relaxed sum of squares as its floor. After
  // ScoreGrid, whose sums give the pairs' values.
  std::vector<Start> RelaxedStarts() const;
  // With the first time constant fixed, the limit cB -> +-inf, where the
  // second factor's 1 is lost beside its exponential: two exponentials
  // without an offset, of rates rB and rB + rA, fitted linearly at the
  // best rB (the grid's rates, then golden sections), cB placed where its 1
  // is a millionth of the factor at every fitted point, of either sign.
  // Finite basins lie behind that limit, beyond the grid's cB. False where
  // it has none.
  bool WithoutOffsetStarts(Start &positive, Start &negative) const;
  // Sums over the fitted points of t^power exp(-rate t) (power 1 or 2) and
  // of t y exp(-rate t).
  double TimeSum(double rate, int power) const;
  double TimeWeighted(double rate) const;

  // Whether exp(-2 rate t), the square of a column in a normal matrix,
  // stays well inside the doubles over the fitted points.
  bool SquaredUsable(double rate) const;

  // The grid's rates and the data's sums with them (ScoreGrid).
  std::vector<double> gridRates_, gridWeighted_;
  // The relaxation's sum of squares (RelaxedStarts) at each pair of a
  // decay and a growth of the grid (indexes i, j of rA, rB), from the
  // grid's own sums. A crossed pair takes the decay's rate (index i) for
  // the cross term's, rA + rB, and the growth's (j) for rB: the free
  // product's faster decay, rA, then lies off the grid, where a fast decay
  // and a fast growth leave a slow cross term that no pair of the grid's
  // nodes comes near (their difference moves it many times their spacing).
  struct RelaxedPair {
    double residual;
    std::size_t i, j;
    bool crossed = false;
  };
  std::vector<RelaxedPair> gridRelaxed_;
  int scored_ = 0;
};
