// The global search that every exponential fit starts from. A sum of
// exponentials has many minima, and which one a descent finds depends on
// where it starts; but with the rates held, the amplitudes and the offset
// are one linear solve (variable projection). So the search scores every
// combination of rates from a grid, one solve each, and the fit finishes
// only the best few.
//
// The grid: time constants on a log scale from a quarter of a sample to far
// beyond the fitted range; growing components (negative rates) from 20
// growths of e across the range down to far slower; and between them the
// limit of a rate tending to 0, where exp(-r t) and the offset span the
// straight slope t (a node of its own). Nodes run from the fastest decay
// through the slope to the fastest growth, so that neighbouring nodes are
// neighbours in rate.
//
// Every combination is scored from sums alone: the columns' products come
// in closed form (geometric series) and each trace's products with them in
// one pass per node, so a combination costs a few dozen operations, formed
// level by level by an incremental Cholesky factorisation shared by all
// combinations with the same leading nodes. Columns are centred (the offset
// is solved away) and scaled to unit length, and each node's column is
// taken from the first fitted time (a scale factor), which keeps fast rates
// away from underflow.
//
// Kinds: rates held at every combination (a fixed time constant, or the
// optimum of one component fewer), decays only (no growing nodes, the slope
// as the bound), the constraint of zero slope at time 0 (solved exactly
// with the other amplitudes), and a pair of rates met at a node beside the
// other free ones: two rates that meet span exp(-r t) and t exp(-r t), a
// shape no two nodes of the grid make (its step is 60 % wide).
#pragma once

#include <optional>
#include <vector>

#include "fitting/FitTimes.h"

class ExpGridSearch {
 public:
  // Free components a search combines at most.
  static constexpr int kMostFree = 4;
  // Held rates at most.
  static constexpr int kMostHeld = 28;

  struct Kind {
    int free = 1;
    bool growing = true;
    bool zeroSlope = false;
    // Two of the free components a pair met at one node (not with
    // zeroSlope; evenly spaced times only).
    bool pair = false;
    std::vector<double> held;
  };
  struct Candidate {
    double score = 0.0;
    // The free components' rates, slowest (or growing) first; the slope
    // node's rate is SlopeRate(). A pair's rate is there twice.
    std::vector<double> rates;
    bool slope = false;
    // Picked as apart from the better ones on the grid (every node within
    // one step), and in shape (the nodes slower than the window as one).
    bool apartOnGrid = false;
    bool apartInShape = false;
    // No better combination neighbours it on the grid: the best of a basin.
    bool localMinimum = false;
  };

  // times: the fitted times (`points` of them); centred[k]: trace k's data
  // less its mean at those points, squares[k] their sum of squares.
  // perDecade: grid nodes per decade of time constants. fastest: the
  // largest rate the fit can evaluate (its exponentials at the first
  // fitted time stay inside the doubles); growth: the fastest growing rate
  // (its exponential at the last time, likewise).
  ExpGridSearch(const FitTimes& times, int traces, const double* const* centred, const double* squares,
                double perDecade, double fastest, double growth);

  // The best combinations of the kind, lowest score first: the best
  // `count` of them no two neighbours on the grid (each node within one
  // step of the other's), the best `count` no two neighbours in shape, and
  // the best `count` that no better one neighbours (Candidate). Empty when
  // nothing can be scored.
  std::vector<Candidate> Best(const Kind& kind, int count) const;
  // The rate a start takes for the slope node: slower than the slowest
  // decay of the grid, so that a descent finds the optimum near 0 from it.
  double SlopeRate() const { return slopeRate_; }
  int Nodes() const { return static_cast<int>(rates_.size()); }
  // Combinations the last Best scored.
  long long Scored() const { return scored_; }

 private:
  struct Column {
    // Products with every node, with each trace, and the slope at time 0,
    // all of the unit-length centred column.
    std::vector<double> gram;
    std::vector<double> data;
    double slopeAtZero = 0.0;
    bool usable = true;
  };
  // A column for a rate that is not a node (held): its products with the
  // nodes and the other held ones.
  Column ColumnOf(double rate, bool slope) const;
  // The column t exp(-r t) of node i (evenly spaced times): its products
  // with every node (gram), with the held rates (heldProducts) and with
  // the data; it has no slope at 0 (a pair is not scored at zero slope).
  Column TimedColumnOf(int i, const std::vector<double>& held, std::vector<double>& heldProducts) const;
  double Covariance(double r, bool slopeR, double s, bool slopeS) const;
  // Covariance of nodes i and j.
  double NodeCovariance(int i, int j) const;
  double DataProduct(double r, bool slopeR, int trace) const;
  double Variance(double r, bool slopeR) const { return Covariance(r, slopeR, r, slopeR); }

  int traces_;
  const double* const* centred_;
  std::vector<double> squares_;
  int points_;
  double first_ = 0.0;
  double meanTime_ = 0.0;
  // Relative times (from the first fitted one) and their sums, for the
  // closed forms.
  std::vector<double> relative_;
  std::optional<FitTimes> times_;
  std::vector<double> rates_;
  std::vector<bool> slope_;
  // Their products with one another (Column::gram) are formed only for a
  // search of two columns or more (FormGram).
  mutable std::vector<Column> columns_;
  mutable bool gramFormed_ = false;
  void FormGram() const;
  // Each node's variance, and (evenly spaced times) its sums of exp(-r t)
  // and t exp(-r t).
  std::vector<double> variances_;
  struct NodeSums {
    double exponential = 0.0;
    double timed = 0.0;
  };
  std::vector<NodeSums> sums_;
  double slopeRate_ = 0.0;
  mutable long long scored_ = 0;
};
