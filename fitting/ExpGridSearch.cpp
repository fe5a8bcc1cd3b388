/*
 * Scores sums of exponentials whose rates lie on a fixed grid by the residual sum of squares left
 * once their amplitudes and a constant are fitted linearly. The constructor lays the grid and
 * forms each column's variance and its products with the data, scaled to unit length. Best forms
 * the products between columns on first need, then walks the combinations depth first through a
 * Cholesky factor that grows by a level per component. The lowest scores are kept in a heap, from
 * which distinct candidates are picked.
 */
#include "fitting/ExpGridSearch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

#include "core/numerics/SmallCholesky.h"
#include "fitting/TauGrid.h"

namespace {

// A combination whose new column keeps less than this part of its length
// squared beside the others' is degenerate (two nodes doing one's work):
// its score says nothing the others do not.
constexpr double kLeastPivot = 1e-8;
// Combinations kept before the distinct ones are picked.
constexpr std::size_t kKept = 256;
// A component with fewer e-folds than this over the window is nearly
// straight there.
constexpr double kSlowShape = 0.5;

}  // namespace

// The data of each trace must sum to zero: the products below use columns that still carry their
// means, which only then gives the same as centred columns. The arrays behind centred are read
// again by Best and must live as long as the search is used.
ExpGridSearch::ExpGridSearch(const FitTimes& times, int traces, const double* const* centred, const double* squares,
                             double perDecade, double fastest, double growth)
    : traces_(traces), centred_(centred), squares_(squares, squares + traces), points_(times.Count()) {
  // Where no grid can be laid, times_ stays empty and Best returns nothing.
  if (points_ < 2 || traces < 1) return;
  first_ = times[0];
  relative_.resize(static_cast<std::size_t>(points_));
  for (int i = 0; i < points_; ++i) relative_[static_cast<std::size_t>(i)] = times[i] - first_;
  const double span = relative_.back();
  if (!(span > 0.0) || !(perDecade > 0.0)) return;
  times_.emplace(relative_.data(), 0, points_);
  double sum = 0.0;
  for (const double t : relative_) sum += t;
  meanTime_ = sum / points_;

  const double spacing = span / (points_ - 1);
  // A fastest rate of 0 or less leaves only the sampling limit. A low one can push tauMin past
  // tauMax, and then the grid has no decays.
  const double tauMin = std::max(tau_grid::kFastest * spacing, fastest > 0.0 ? 1.0 / fastest : 0.0);
  const double tauMax = tau_grid::kBeyond * span;
  const double ratio = std::pow(10.0, 1.0 / perDecade);
  // Best reports the straight line as this rate, one step slower than the slowest decay: at 1 node
  // per decade, a tenth of 1 / tauMax.
  slopeRate_ = 1.0 / (tauMax * ratio);
  if (tauMin < tauMax)
    for (const double tau : tau_grid::Spanning(tauMin, tauMax, tau_grid::CountFor(tauMin, tauMax, perDecade))) {
      rates_.push_back(1.0 / tau);
      slope_.push_back(false);
    }
  // The straight line stands between decays and growths as the limit of both at rate 0; the
  // picking in Best takes nearby indices for similar shapes.
  rates_.push_back(0.0);
  slope_.push_back(true);
  const double fastestGrowth = std::min(tau_grid::kMostGrowths / span, growth);
  const double slowestGrowth = 1.0 / tauMax;
  if (fastestGrowth > slowestGrowth)
    for (const double rate : tau_grid::Spanning(slowestGrowth, fastestGrowth,
                                                tau_grid::CountFor(slowestGrowth, fastestGrowth, perDecade))) {
      rates_.push_back(-rate);
      slope_.push_back(false);
    }

  const int nodes = Nodes();
  // Each node's own sums, which every covariance with it takes.
  if (times_->Even()) {
    // Filled for even times only: NodeCovariance, TimedColumnOf and Best read an empty sums_ as
    // uneven times.
    sums_.resize(static_cast<std::size_t>(nodes));
    for (int i = 0; i < nodes; ++i) {
      const double r = rates_[static_cast<std::size_t>(i)];
      NodeSums& s = sums_[static_cast<std::size_t>(i)];
      s.exponential = times_->ExponentialSum(r);
      s.timed = times_->TimeExponentialSum(r, 1);
    }
  }
  variances_.resize(static_cast<std::size_t>(nodes));
  // The sum of squares about the mean, which needs sums_ filled first. For values 1 and 0.5 at two
  // times it is 1.25 - 1.5 * 1.5 / 2 = 0.125.
  for (int i = 0; i < nodes; ++i) variances_[static_cast<std::size_t>(i)] = NodeCovariance(i, i);
  const std::vector<double>& variance = variances_;
  columns_.resize(static_cast<std::size_t>(nodes));
  // The products of every node with the data, two rates to a pass.
  std::vector<double> decayRates;
  std::vector<int> decayNodes;
  for (int i = 0; i < nodes; ++i)
    if (!slope_[static_cast<std::size_t>(i)]) {
      decayRates.push_back(rates_[static_cast<std::size_t>(i)]);
      decayNodes.push_back(i);
    }
  std::vector<std::vector<double>> products(static_cast<std::size_t>(traces),
                                            std::vector<double>(static_cast<std::size_t>(nodes), 0.0));
  for (int k = 0; k < traces; ++k) {
    std::vector<double> sums(decayRates.size());
    if (times_->Even()) {
      times_->WeightedSums(decayRates.data(), static_cast<int>(decayRates.size()), centred[k], sums.data());
      for (std::size_t d = 0; d < decayNodes.size(); ++d)
        products[static_cast<std::size_t>(k)][static_cast<std::size_t>(decayNodes[d])] = sums[d];
    } else {
      for (std::size_t d = 0; d < decayNodes.size(); ++d)
        products[static_cast<std::size_t>(k)][static_cast<std::size_t>(decayNodes[d])] =
            DataProduct(decayRates[d], false, k);
    }
    for (int i = 0; i < nodes; ++i)
      if (slope_[static_cast<std::size_t>(i)]) products[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = DataProduct(0.0, true, k);
  }
  for (int i = 0; i < nodes; ++i) {
    Column& c = columns_[static_cast<std::size_t>(i)];
    const double vi = variance[static_cast<std::size_t>(i)];
    c.usable = std::isfinite(vi) && vi > 0.0;
    if (!c.usable) continue;
    const double si = std::sqrt(vi);
    c.data.resize(static_cast<std::size_t>(traces));
    for (int k = 0; k < traces; ++k) c.data[static_cast<std::size_t>(k)] = products[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] / si;
    const double r = rates_[static_cast<std::size_t>(i)];
    // The derivative at time 0 of exp(-r (t - first_)), on the caller's time axis rather than from
    // the first point. For r = 10 and first_ = 0.1 it is -10 e, about -27.2, before the division.
    c.slopeAtZero = (slope_[static_cast<std::size_t>(i)] ? 1.0 : -r * std::exp(r * first_)) / si;
    // An infinite slopeAtZero does not make the column unusable here; Best asks for a finite one
    // only under the zero-slope constraint.
    c.usable = std::all_of(c.data.begin(), c.data.end(), [](double v) { return std::isfinite(v); });
  }
}

// Fills the correlations between nodes, once per object and only when combinations of two or more
// columns are asked for. It writes members although const, as Best does with its count, so calls
// of Best on one object must not overlap.
void ExpGridSearch::FormGram() const {
  if (gramFormed_) return;
  gramFormed_ = true;
  const int nodes = Nodes();
  const std::vector<double>& variance = variances_;
  for (int i = 0; i < nodes; ++i) {
    Column& c = columns_[static_cast<std::size_t>(i)];
    const double vi = variance[static_cast<std::size_t>(i)];
    if (!(std::isfinite(vi) && vi > 0.0)) continue;
    const double si = std::sqrt(vi);
    c.gram.assign(static_cast<std::size_t>(nodes), 0.0);
    for (int j = 0; j <= i; ++j) {
      const double vj = variance[static_cast<std::size_t>(j)];
      if (!(std::isfinite(vj) && vj > 0.0)) continue;
      const double g = i == j ? 1.0 : NodeCovariance(i, j) / (si * std::sqrt(vj));
      c.gram[static_cast<std::size_t>(j)] = g;
      if (j < i) columns_[static_cast<std::size_t>(j)].gram[static_cast<std::size_t>(i)] = g;
    }
  }
  // A product that is not finite removes both its nodes, as it stands in both rows.
  for (Column& c : columns_)
    c.usable = c.usable && std::all_of(c.gram.begin(), c.gram.end(), [](double v) { return std::isfinite(v); });
}

double ExpGridSearch::NodeCovariance(int i, int j) const {
  const double r = rates_[static_cast<std::size_t>(i)], s = rates_[static_cast<std::size_t>(j)];
  const bool slopeR = slope_[static_cast<std::size_t>(i)], slopeS = slope_[static_cast<std::size_t>(j)];
  if (sums_.empty() || (slopeR && slopeS)) return Covariance(r, slopeR, s, slopeS);
  // Covariance's sums, each node's own formed once.
  const NodeSums& a = sums_[static_cast<std::size_t>(i)];
  const NodeSums& b = sums_[static_cast<std::size_t>(j)];
  if (slopeR || slopeS) {
    const NodeSums& e = slopeR ? b : a;
    return e.timed - meanTime_ * e.exponential;
  }
  return times_->ExponentialSum(r + s) - a.exponential * b.exponential / points_;
}

// The sum over the points of the product of two columns, each less its mean, which is what a free
// constant fitted beside them leaves. It is not divided by the number of points.
double ExpGridSearch::Covariance(double r, bool slopeR, double s, bool slopeS) const {
  const double n = points_;
  if (times_->Even()) {
    if (slopeR && slopeS) return times_->TimeExponentialSum(0.0, 2) - n * meanTime_ * meanTime_;
    if (slopeR || slopeS) {
      const double rate = slopeR ? s : r;
      return times_->TimeExponentialSum(rate, 1) - meanTime_ * times_->ExponentialSum(rate);
    }
    return times_->ExponentialSum(r + s) - times_->ExponentialSum(r) * times_->ExponentialSum(s) / n;
  }
  // Uneven times: point by point.
  double a = 0.0, b = 0.0, ab = 0.0;
  for (const double t : relative_) {
    const double x = slopeR ? t - meanTime_ : std::exp(-r * t);
    const double y = slopeS ? t - meanTime_ : std::exp(-s * t);
    a += x;
    b += y;
    ab += x * y;
  }
  return ab - a * b / n;
}

// Uses t itself where Covariance uses t - meanTime_: against data that sum to zero both give the
// same.
double ExpGridSearch::DataProduct(double r, bool slopeR, int trace) const {
  const double* y = centred_[trace];
  if (times_->Even()) return slopeR ? times_->TimeWeightedSum(0.0, y) : times_->WeightedSum(r, y);
  double sum = 0.0;
  for (int i = 0; i < points_; ++i) {
    const double t = relative_[static_cast<std::size_t>(i)];
    sum += y[i] * (slopeR ? t : std::exp(-r * t));
  }
  return sum;
}

// Builds for any rate what the constructor and FormGram build for a node. It skips unusable nodes,
// so FormGram has to run first to settle which those are.
ExpGridSearch::Column ExpGridSearch::ColumnOf(double rate, bool slope) const {
  Column c;
  const double v = Variance(rate, slope);
  c.usable = std::isfinite(v) && v > 0.0;
  if (!c.usable) return c;
  const double s = std::sqrt(v);
  const int nodes = Nodes();
  c.gram.assign(static_cast<std::size_t>(nodes), 0.0);
  for (int j = 0; j < nodes; ++j) {
    const Column& other = columns_[static_cast<std::size_t>(j)];
    if (!other.usable) continue;
    const double vj = variances_[static_cast<std::size_t>(j)];
    c.gram[static_cast<std::size_t>(j)] =
        Covariance(rate, slope, rates_[static_cast<std::size_t>(j)], slope_[static_cast<std::size_t>(j)]) / (s * std::sqrt(vj));
  }
  c.data.resize(static_cast<std::size_t>(traces_));
  for (int k = 0; k < traces_; ++k) c.data[static_cast<std::size_t>(k)] = DataProduct(rate, slope, k) / s;
  c.slopeAtZero = (slope ? 1.0 : -rate * std::exp(rate * first_)) / s;
  c.usable = true;
  for (const double g : c.gram) c.usable = c.usable && std::isfinite(g);
  for (const double d : c.data) c.usable = c.usable && std::isfinite(d);
  return c;
}

// The column t exp(-r t) of node i, the limit of (exp(-r t) - exp(-(r + d) t)) / d as d goes to 0.
// Beside exp(-r t) it spans what two nearly equal rates can fit, without the degenerate pivot they
// would give. Node i must not be the straight line; heldProducts follows the order of held.
ExpGridSearch::Column ExpGridSearch::TimedColumnOf(int i, const std::vector<double>& held,
                                                  std::vector<double>& heldProducts) const {
  Column c;
  c.usable = false;
  if (sums_.empty()) return c;
  const double r = rates_[static_cast<std::size_t>(i)];
  const double n = points_;
  const double once = times_->TimeExponentialSum(r, 1);
  const double v = times_->TimeExponentialSum(2.0 * r, 2) - once * once / n;
  if (!(std::isfinite(v) && v > 0.0)) return c;
  const double s = std::sqrt(v);
  const int nodes = Nodes();
  c.gram.assign(static_cast<std::size_t>(nodes), 0.0);
  for (int j = 0; j < nodes; ++j) {
    if (!columns_[static_cast<std::size_t>(j)].usable) continue;
    const double covariance =
        slope_[static_cast<std::size_t>(j)]
            ? times_->TimeExponentialSum(r, 2) - meanTime_ * once
            : times_->TimeExponentialSum(r + rates_[static_cast<std::size_t>(j)], 1) -
                  once * sums_[static_cast<std::size_t>(j)].exponential / n;
    c.gram[static_cast<std::size_t>(j)] = covariance / (s * std::sqrt(variances_[static_cast<std::size_t>(j)]));
  }
  heldProducts.clear();
  // Held rates need not lie on the grid, so their sums are formed here rather than read from
  // sums_.
  for (const double h : held)
    heldProducts.push_back((times_->TimeExponentialSum(r + h, 1) - once * times_->ExponentialSum(h) / n) /
                           (s * std::sqrt(Variance(h, false))));
  c.data.resize(static_cast<std::size_t>(traces_));
  for (int k = 0; k < traces_; ++k) c.data[static_cast<std::size_t>(k)] = times_->TimeWeightedSum(r, centred_[k]) / s;
  c.usable = std::all_of(c.gram.begin(), c.gram.end(), [](double g) { return std::isfinite(g); }) &&
             std::all_of(heldProducts.begin(), heldProducts.end(), [](double g) { return std::isfinite(g); }) &&
             std::all_of(c.data.begin(), c.data.end(), [](double d) { return std::isfinite(d); });
  return c;
}

// Returns at most 3 * count candidates, best score first: up to count from each of the two
// pickings and up to count local minima. The result is empty when the request does not fit the
// fixed arrays, a held column is unusable or the held columns are dependent.
std::vector<ExpGridSearch::Candidate> ExpGridSearch::Best(const Kind& kind, int count) const {
  scored_ = 0;
  const int H = static_cast<int>(kind.held.size());
  const int K = kind.free;
  const int levels = H + K;
  const int nodes = Nodes();
  if (!times_ || nodes == 0 || K < 1 || K > kMostFree || H > kMostHeld || count < 1) return {};
  // A pair beside at least one other free component, where the sums of
  // t exp(-r t) have closed forms.
  const bool pair = kind.pair;
  // The pair fills two of the free levels. Its second column has no slope at 0 formed, hence the
  // refusal under zeroSlope.
  if (pair && (K < 3 || kind.zeroSlope || sums_.empty())) return {};
  // One free component alone needs no products between the nodes.
  if (levels > 1) FormGram();
  constexpr int kLevels = kMostFree + kMostHeld;
  const int T = traces_;

  // The held columns: their products with the nodes and with each other.
  std::vector<Column> held;
  for (const double r : kind.held) {
    held.push_back(ColumnOf(r, false));
    if (!held.back().usable) return {};
  }
  std::vector<double> heldGram(static_cast<std::size_t>(H * H), 1.0);
  for (int p = 0; p < H; ++p)
    for (int q = 0; q < p; ++q) {
      const double vp = Variance(kind.held[static_cast<std::size_t>(p)], false);
      const double vq = Variance(kind.held[static_cast<std::size_t>(q)], false);
      const double g = Covariance(kind.held[static_cast<std::size_t>(p)], false, kind.held[static_cast<std::size_t>(q)], false) /
                       std::sqrt(vp * vq);
      heldGram[static_cast<std::size_t>(p * H + q)] = heldGram[static_cast<std::size_t>(q * H + p)] = g;
    }
  // The straight line has rate 0 and passes the growth test, so it takes part whether or not
  // growths are wanted.
  std::vector<bool> allowed(static_cast<std::size_t>(nodes));
  for (int i = 0; i < nodes; ++i) {
    const Column& c = columns_[static_cast<std::size_t>(i)];
    allowed[static_cast<std::size_t>(i)] = c.usable && (kind.growing || rates_[static_cast<std::size_t>(i)] >= 0.0) &&
                                           (!kind.zeroSlope || std::isfinite(c.slopeAtZero));
  }

  // The factorisation, level by level: row p of L, each trace's z = L^-1 b
  // and the constraint's u = L^-1 c, with their running sums.
  numerics::SmallCholesky<double, kLevels> L;
  std::vector<std::array<double, kLevels>> z(static_cast<std::size_t>(T));
  std::array<double, kLevels> u{};
  // Entry p + 1 holds the sum over levels 0 to p. Trying another column at level p simply
  // overwrites it, so the descent has nothing to undo.
  std::vector<std::array<double, kLevels + 1>> zz(static_cast<std::size_t>(T)), uz(static_cast<std::size_t>(T));
  std::array<double, kLevels + 1> uu{};
  for (auto& a : zz) a[0] = 0.0;
  for (auto& a : uz) a[0] = 0.0;
  std::array<int, kLevels> chosen{};

  // Adds level p with its products g[q] (q < p) with the levels before,
  // its data products and its slope at 0; false for a degenerate column.
  const auto add = [&](int p, const double* g, const std::vector<double>& data, double slopeAtZero) {
    // The columns are of unit length.
    if (!L.SetLevel(p, g, 1.0, kLeastPivot)) return false;
    if (kind.zeroSlope) {
      u[static_cast<std::size_t>(p)] = L.Forward(p, slopeAtZero, u.data());
      uu[static_cast<std::size_t>(p + 1)] = uu[static_cast<std::size_t>(p)] + u[static_cast<std::size_t>(p)] * u[static_cast<std::size_t>(p)];
    }
    for (int k = 0; k < T; ++k) {
      auto& zk = z[static_cast<std::size_t>(k)];
      // The part of the data along the new column once the earlier ones are taken out; its square
      // is the fall in the residual that the column brings.
      const double v = L.Forward(p, data[static_cast<std::size_t>(k)], zk.data());
      zk[static_cast<std::size_t>(p)] = v;
      zz[static_cast<std::size_t>(k)][static_cast<std::size_t>(p + 1)] = zz[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)] + v * v;
      if (kind.zeroSlope)
        uz[static_cast<std::size_t>(k)][static_cast<std::size_t>(p + 1)] =
            uz[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)] + u[static_cast<std::size_t>(p)] * v;
    }
    return true;
  };

  std::array<double, kLevels> g{};
  // Held columns take the lowest levels and stay there for the whole search. Two equal held rates
  // have product 1, which leaves a pivot of 1 - 1 * 1 = 0 and ends it here.
  for (int p = 0; p < H; ++p) {
    for (int q = 0; q < p; ++q) g[static_cast<std::size_t>(q)] = heldGram[static_cast<std::size_t>(p * H + q)];
    if (!add(p, g.data(), held[static_cast<std::size_t>(p)].data, held[static_cast<std::size_t>(p)].slopeAtZero)) return {};
  }

  using Entry = std::pair<double, std::array<int, kMostFree>>;
  std::vector<Entry> top;
  top.reserve(kKept + 1);
  const auto less = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  // Each trace's residual is |y|^2 - |z|^2. Forcing its fitted slope at time 0 to be 0 raises that
  // by (u.z)^2 / (u.u), the least cost of one linear constraint. With |y|^2 = 10, |z|^2 = 7, u.z =
  // 2 and u.u = 4 the score is 3 + 1 = 4.
  const auto score = [&]() {
    double total = 0.0;
    const double constraint = uu[static_cast<std::size_t>(levels)];
    for (int k = 0; k < T; ++k) {
      total += squares_[static_cast<std::size_t>(k)] - zz[static_cast<std::size_t>(k)][static_cast<std::size_t>(levels)];
      if (kind.zeroSlope && constraint > 0.0) {
        const double a = uz[static_cast<std::size_t>(k)][static_cast<std::size_t>(levels)];
        total += a * a / constraint;
      }
    }
    return total;
  };
  // The pair's node (levels H and H + 1: its exp(-r t), then t exp(-r t)).
  int pairNode = -1;
  Column timed;
  // Places nodes at level p from the given index upwards, so that a set is met in one order only,
  // and goes deeper until the levels are full. A change at the deepest level recomputes that level
  // alone, which keeps the cost of a combination low.
  const std::function<void(int, int)> descend = [&](int p, int from) {
    // Leaves enough nodes for the deeper levels: of 40 nodes with 3 levels, level 0 goes up to 37,
    // leaving 38 and 39.
    for (int i = from; i <= nodes - (levels - p); ++i) {
      if (!allowed[static_cast<std::size_t>(i)] || i == pairNode) continue;
      const Column& c = columns_[static_cast<std::size_t>(i)];
      // Deeper calls overwrite g, so it is filled anew for each node. In a pair, level H + 1 is
      // the timed column, which is no node and has its own row of products.
      for (int q = 0; q < p; ++q)
        g[static_cast<std::size_t>(q)] = q < H ? held[static_cast<std::size_t>(q)].gram[static_cast<std::size_t>(i)]
                                         : pair && q == H + 1
                                             ? timed.gram[static_cast<std::size_t>(i)]
                                             : c.gram[static_cast<std::size_t>(chosen[static_cast<std::size_t>(q)])];
      // Skipping a degenerate column also drops the combinations that would build on it.
      if (!add(p, g.data(), c.data, c.slopeAtZero)) continue;
      chosen[static_cast<std::size_t>(p)] = i;
      if (p + 1 < levels) {
        descend(p + 1, i + 1);
        continue;
      }
      ++scored_;
      const double s = score();
      // A sum of squares cannot be negative: such a score is rounding's and would otherwise sort
      // first.
      if (!std::isfinite(s) || s < 0.0) continue;
      // The front of the heap is the worst score kept. With 256 kept and a worst of 3.2, another
      // 3.2 is turned away and 3.1 replaces it.
      if (top.size() == kKept && !(s < top.front().first)) continue;
      Entry e{s, {}};
      for (int f = 0; f < K; ++f) e.second[static_cast<std::size_t>(f)] = chosen[static_cast<std::size_t>(H + f)];
      top.push_back(e);
      std::push_heap(top.begin(), top.end(), less);
      if (top.size() > kKept) {
        std::pop_heap(top.begin(), top.end(), less);
        top.pop_back();
      }
    }
  };
  if (!pair) descend(H, 0);
  for (int i = 0; pair && i < nodes; ++i) {
    if (!allowed[static_cast<std::size_t>(i)] || slope_[static_cast<std::size_t>(i)]) continue;
    const Column& c = columns_[static_cast<std::size_t>(i)];
    for (int q = 0; q < H; ++q) g[static_cast<std::size_t>(q)] = held[static_cast<std::size_t>(q)].gram[static_cast<std::size_t>(i)];
    if (!add(H, g.data(), c.data, c.slopeAtZero)) continue;
    std::vector<double> heldProducts;
    timed = TimedColumnOf(i, kind.held, heldProducts);
    if (!timed.usable) continue;
    for (int q = 0; q < H; ++q) g[static_cast<std::size_t>(q)] = heldProducts[static_cast<std::size_t>(q)];
    g[static_cast<std::size_t>(H)] = timed.gram[static_cast<std::size_t>(i)];
    // The slope of 0 is never used, as a pair under zeroSlope was refused above.
    if (!add(H + 1, g.data(), timed.data, 0.0)) continue;
    // pairNode keeps descend from choosing this node again, and the double entry makes its rate
    // come out twice.
    chosen[static_cast<std::size_t>(H)] = chosen[static_cast<std::size_t>(H + 1)] = pairNode = i;
    // The other components may be faster or slower than the pair, so they start from node 0.
    descend(H + 2, 0);
  }

  // The local minimum test below needs the better entries first. After this top stays unchanged,
  // so pointers into it remain valid.
  std::sort(top.begin(), top.end(), less);
  // Two pickings, each of at most `count`: combinations apart on the grid,
  // and combinations apart in shape, where every node slower than the
  // window (decays and growths alike, all but the slope over it) is one
  // place: the first alone can spend every pick on one shape with its
  // near-straight component at several reaches.
  const double span = relative_.back();
  int slopeNode = 0;
  while (slopeNode < nodes && !slope_[static_cast<std::size_t>(slopeNode)]) ++slopeNode;
  const auto place = [&](int i, bool shape) {
    // Over a span of 2 s a rate of 0.2 per second gives 0.4 e-folds and counts as the straight
    // line; 0.3 gives 0.6 and keeps its own node.
    return shape && std::fabs(rates_[static_cast<std::size_t>(i)]) * span < kSlowShape ? slopeNode : i;
  };
  // Compares position by position: nodes (5, 12) and (6, 13) are neighbours, (5, 12) and (7, 12)
  // are not.
  const auto neighbours = [&](const Entry& a, const Entry& b, bool shape) {
    for (int f = 0; f < K; ++f)
      if (std::abs(place(a.second[static_cast<std::size_t>(f)], shape) -
                   place(b.second[static_cast<std::size_t>(f)], shape)) > 1)
        return false;
    return true;
  };
  std::vector<Candidate> picked;
  std::array<std::vector<const Entry*>, 2> pickedEntries;
  int minima = 0;
  for (std::size_t j = 0; j < top.size(); ++j) {
    const Entry& e = top[j];
    Candidate c;
    // A combination no better one neighbours is the bottom of a basin of
    // its own, however far down the list: a component between two others
    // can trail a whole ridge of slow nodes whose values differ by less
    // than its basin's depth.
    if (minima < count && std::none_of(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(j),
                                       [&](const Entry& b) { return neighbours(b, e, false); })) {
      c.localMinimum = true;
      ++minima;
    }
    for (const bool shape : {false, true}) {
      std::vector<const Entry*>& entries = pickedEntries[shape ? 1 : 0];
      // Picks greedily from the best score down. An entry near one already picked, or met once the
      // list is full, is passed over for this picking only.
      if (static_cast<int>(entries.size()) >= count ||
          std::any_of(entries.begin(), entries.end(), [&](const Entry* p) { return neighbours(*p, e, shape); }))
        continue;
      entries.push_back(&e);
      (shape ? c.apartInShape : c.apartOnGrid) = true;
    }
    if (!c.apartOnGrid && !c.apartInShape && !c.localMinimum) continue;
    c.score = e.first;
    // Slowest first, as the fits order their start rates.
    for (int f = K - 1; f >= 0; --f) {
      const int i = e.second[static_cast<std::size_t>(f)];
      const bool slope = slope_[static_cast<std::size_t>(i)];
      c.slope = c.slope || slope;
      // The straight line has no finite time constant, so it is given as the slow decay slopeRate_
      // with c.slope set. A pair's rate takes the last two places whatever the others are, as its
      // levels are the first free ones.
      c.rates.push_back(slope ? slopeRate_ : rates_[static_cast<std::size_t>(i)]);
    }
    picked.push_back(std::move(c));
  }
  return picked;
}
