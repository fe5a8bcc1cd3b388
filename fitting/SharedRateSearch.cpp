#include "fitting/SharedRateSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

#include "fitting/ExpGridSearch.h"
#include "fitting/TauGrid.h"

namespace {

// exp(-r t) at the first fitted time, and a growth at the last, stay well
// inside the doubles with their squares in the normal matrix: e^-100 is
// 4e-44, e^300 is 2e130.
constexpr double kLargestExponent = 100.0;
constexpr double kLargestGrowth = 300.0;

}  // namespace

void SharedRateSearch::ChooseStarts() {
  starts_.clear();
  searched_ = false;
  const int m = Dimension();
  if (!valid_ || m == 0) return;
  if (!seriesStart_) {
    starts_.push_back(point_);
    return;
  }
  seriesStart_ = false;
  // Only the residuals are needed; the curves belong to the fit's end.
  const bool writeCurves = writeCurves_;
  writeCurves_ = false;
  // Many components on a few have no single minimum: other starts lead
  // them to other degenerate ends, no better, at the cost of many passes.
  const std::vector<Finish> finishes = ComponentCount() <= kMostBuilt ? SearchFinishes() : std::vector<Finish>{};
  if (!finishes.empty()) {
    // Finishes that the steps from sums cannot tell from the best are all
    // taken to the end by the descent; the lowest is kept.
    searched_ = true;
    // Four free rates whose best finish holds odd rates: a finish with
    // rates below a sample, whose valleys are the flattest, is a contender
    // further off (kFourContender).
    const bool four = SearchKind().free >= ExpGridSearch::kMostFree && OddRates(finishes.front().point);
    const double spacing = nFit_ > 1 ? std::fabs(times_[1] - times_[0]) : 0.0;
    const auto brief = [&](const StartPoint& x) {
      return std::any_of(x.begin(), x.begin() + m, [&](double r) { return r * spacing > 1.0; });
    };
    for (const Finish& f : finishes)
      if (f.value <= finishes.front().value * (1.0 + (four && brief(f.point) ? kFourContender : kContender)) &&
          static_cast<int>(starts_.size()) < kMostStarts)
        starts_.push_back(f.point);
    // A pair met at a node that ends below every finish of the grid's own
    // is descended beside the grid's best, whose basin can still end lower
    // (the descent tries its gathered rates met).
    const auto own = std::find_if(finishes.begin(), finishes.end(), [](const Finish& f) { return !f.metPair; });
    if (finishes.front().metPair && own != finishes.end() &&
        std::find(starts_.begin(), starts_.end(), own->point) == starts_.end()) {
      if (static_cast<int>(starts_.size()) >= kMostStarts) starts_.pop_back();
      starts_.push_back(own->point);
    }
  } else {
    // No search (more than kMostBuilt components, a window of one time,
    // times that do not advance): the series as it stands or, where that
    // cannot be evaluated, the spread.
    StartPoint standing(static_cast<std::size_t>(m));
    ExpSeriesStartRates(m, nFit_, standing.data());
    if (!(QuickObjective(standing.data()) < NormalEquations::kUnusableValue))
      ExpSpreadStartRates(m, nFit_, times_[0], standing.data());
    starts_.push_back(standing);
  }
  writeCurves_ = writeCurves;
  point_ = starts_.front();
}

ExpGridSearch::Kind SharedRateSearch::SearchKind() const {
  ExpGridSearch::Kind kind;
  kind.free = Dimension();
  return kind;
}

StartPoint SharedRateSearch::StartOf(const std::vector<double>& rates) const { return rates; }

std::vector<SharedRateSearch::Finish> SharedRateSearch::SearchFinishes() {
  const int m = Dimension();
  if (!valid_ || m < 1 || nFit_ < 2 || !(times_[nFit_ - 1] > times_[0])) return {};
  if (nFit_ > kLongWindow && times_.Even() && !useCommon_) {
    std::vector<Finish> condensed = CondensedFinishes();
    if (!condensed.empty()) return condensed;
  }
  if (!centred_) CentreData();
  const ExpGridSearch::Kind kind = SearchKind();
  std::vector<Finish> finishes;
  if (kind.free <= ExpGridSearch::kMostFree) finishes = FinishesOf(kind, {});
  // More free components than the search combines start from the optimum
  // of one component fewer with the new rate at every node of the grid.
  // So do three or four beside the search's own where its best holds odd
  // rates (two that have met, a growing one, one faster than a sample): its grid
  // is coarser than the one built on, and the optimum of one fewer may lie
  // in a basin between its nodes that the built grid meets (at zero slope
  // the free optimum of one fewer, BaseOneComponentLess). The best is the
  // lowest finish, not the first one scored: four decays whose best had
  // three rates met, found after ordinary ones, ended there 1.1 % above an
  // optimum of two rates met beside two decays that only the built grid
  // reaches. At zero slope the free optimum of one fewer, with a rate run
  // out on the first point taking up the slope at 0, is always a point of
  // the model, and it can lie below every basin the grid reaches (the
  // constraint held by two rates met below a sample): it is always built.
  const auto lower = [](const Finish& a, const Finish& b) { return a.value < b.value; };
  const auto best = std::min_element(finishes.begin(), finishes.end(), lower);
  const bool alsoBuilt = kind.free >= 2 && (ComponentCount() >= 3 || (ComponentCount() == 2 && !kind.zeroSlope)) &&
                         (kind.zeroSlope || finishes.empty() || OddRates(best->point));
  if (kind.free > ExpGridSearch::kMostFree || alsoBuilt) {
    std::vector<double> base = FewerOptimum(kind.free <= ExpGridSearch::kMostFree);
    if (static_cast<int>(base.size()) == m - 1) {
      // Rates of that optimum that have met do one component's job (their
      // columns all but one, beside which no combination could be scored):
      // one of them is held, and the grid places one more rate instead.
      std::vector<double> distinct;
      for (const double r : base)
        if (std::none_of(distinct.begin(), distinct.end(),
                         [r](double d) { return std::fabs(r - d) <= kMet * std::max(std::fabs(r), std::fabs(d)); }))
          distinct.push_back(r);
      ExpGridSearch::Kind built = kind;
      built.free = m - static_cast<int>(distinct.size());
      built.held.insert(built.held.end(), distinct.begin(), distinct.end());
      if (built.free <= ExpGridSearch::kMostFree) {
        std::vector<Finish> more = FinishesOf(built, distinct);
        // A held rate the grid's sums cannot take (a growth of hundreds of
        // e-folds over the window, beyond the doubles squared) leaves the
        // grid nothing: the new rate is then placed by the fit's own
        // values.
        if (more.empty() && built.free == 1) more = FinishesBeside(distinct);
        // The grid's fastest node is a quarter of a sample: the new rate
        // also starts run out on the first point, where the fit at zero
        // slope takes its slope at 0 up with that of one fewer free.
        if (built.free == 1 && nFit_ > 1) {
          std::vector<double> x = distinct;
          x.push_back(1.25 * kVanishedFolds / std::fabs(times_[1] - times_[0]));
          Finish f = StartAt(std::move(x));
          if (f.value < NormalEquations::kUnusableValue) {
            SumsDescent(f.point.data(), f.value, kBuiltSteps);
            if (f.value < NormalEquations::kUnusableValue) more.push_back(std::move(f));
          }
        }
        for (Finish& f : more) finishes.push_back(std::move(f));
      }
    }
  }
  // Descents from the grid's nodes that gather two rates met have come
  // near a pair, whose basin the nodes do not score: the pairs met at a
  // node are scored then (SearchesMetPairs).
  const auto met = [&](const Finish& f) {
    for (int p = 0; p < m; ++p)
      for (int q = 0; q < p; ++q) {
        const double a = f.point[static_cast<std::size_t>(p)], b = f.point[static_cast<std::size_t>(q)];
        if (std::fabs(a - b) <= kMet * std::max(std::fabs(a), std::fabs(b))) return true;
      }
    return false;
  };
  if (SearchesMetPairs() && kind.free >= 3 && kind.free <= ExpGridSearch::kMostFree && !kind.zeroSlope &&
      std::any_of(finishes.begin(), finishes.end(), met)) {
    const double bestValue = std::min_element(finishes.begin(), finishes.end(), lower)->value;
    ExpGridSearch::Kind paired = kind;
    paired.pair = true;
    std::vector<Finish> pairs = FinishesOf(paired, {}, finishes);
    std::stable_sort(pairs.begin(), pairs.end(), lower);
    for (std::size_t k = 0; k < pairs.size() && static_cast<int>(k) < kPairFinishes; ++k) {
      Finish& f = pairs[k];
      SumsDescent(f.point.data(), f.value, kSettleSteps - kBuiltSteps);
      f.metPair = true;
      // Only a basin below the search's own best counts (the same one
      // found again must not displace it by rounding).
      if (f.value < bestValue * (1.0 - kContender)) finishes.push_back(std::move(f));
    }
  }
  for (std::size_t k = 0; k < finishes.size(); ++k) finishes[k].found = static_cast<int>(k);
  std::stable_sort(finishes.begin(), finishes.end(), lower);
  // A rate run out on the first point can stand where the optimum has two
  // rates met within a few samples (t exp(-r t) takes the first points'
  // curve): the grid, a step of 60 % wide, meets that pair with neither
  // node, and the descents from its nodes run one of the two out. So the
  // best finish is also descended with the run-out rate and each other one
  // replaced by a pair met at that other rate and at time constants of a
  // few samples: each a few steps, the lowest of them (kPairFinishes) on
  // to the bottom of their basins.
  if (!finishes.empty() && m >= 2 && nFit_ > 1) {
    const double spacing = std::fabs(times_[1] - times_[0]);
    const std::vector<double> best(finishes.front().point.begin(), finishes.front().point.begin() + m);
    const double bestValue = finishes.front().value;
    const auto runOut = [&](int p) { return best[static_cast<std::size_t>(p)] * spacing > kVanishedFolds; };
    int out = 0;
    while (out < m && !runOut(out)) ++out;
    if (out < m) {
      std::vector<Finish> paired;
      for (int q = 0; q < m; ++q) {
        if (q == out || runOut(q)) continue;
        std::vector<double> pairs{best[static_cast<std::size_t>(q)]};
        for (const double tau : kMetPairTaus) pairs.push_back(1.0 / (tau * spacing));
        for (const double r : pairs) {
          if (!(r > 0.0)) continue;
          std::vector<double> rates = best;
          rates[static_cast<std::size_t>(q)] = r;
          rates[static_cast<std::size_t>(out)] = kMetSplit * r;
          Finish f = StartAt(std::move(rates));
          if (!(f.value < NormalEquations::kUnusableValue)) continue;
          // Ranked by the values of the steps' own (from sums where they
          // serve): those taken on are valued directly at their end.
          GaussNewtonDescent(f.point.data(), f.value, kBuiltSteps, Steps::Sums);
          // A pair whose faster rate ran out again is back where the best
          // finish stands (a rate run out beside the others, which its
          // descent took to their bottom): not taken on.
          const bool runOutAgain = std::any_of(f.point.begin(), f.point.begin() + m, [&](double x) { return VanishedRate(x); });
          if (f.value < NormalEquations::kUnusableValue && !runOutAgain) paired.push_back(std::move(f));
        }
      }
      std::stable_sort(paired.begin(), paired.end(), lower);
      for (std::size_t k = 0; k < paired.size() && static_cast<int>(k) < kPairFinishes; ++k) {
        Finish& f = paired[k];
        SumsDescent(f.point.data(), f.value, kSettleSteps - kBuiltSteps);
        // Only a basin below the best counts: the same one found again
        // (its rates in another order) must not displace it by rounding.
        if (f.value < bestValue * (1.0 - kContender)) {
          f.found = static_cast<int>(finishes.size());
          finishes.push_back(std::move(f));
        }
      }
      std::stable_sort(finishes.begin(), finishes.end(), lower);
    }
  }
  return Distinct(std::move(finishes));
}

bool SharedRateSearch::OneMinimum(const double* x, const double* y) const {
  const int m = Dimension();
  std::vector<double> a(x, x + m), b(y, y + m);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  for (int p = 0; p < m; ++p) {
    const double u = a[static_cast<std::size_t>(p)], v = b[static_cast<std::size_t>(p)];
    const bool same = std::fabs(u - v) <= kSameStart * std::max(std::fabs(u), std::fabs(v));
    if (!same && !(VanishedRate(u) && VanishedRate(v))) return false;
  }
  return true;
}

std::vector<SharedRateSearch::Finish> SharedRateSearch::Distinct(std::vector<Finish> finishes) const {
  std::vector<Finish> distinct;
  for (Finish& f : finishes) {
    const auto same = std::find_if(distinct.begin(), distinct.end(),
                                   [&](const Finish& d) { return OneMinimum(d.point.data(), f.point.data()); });
    if (same == distinct.end()) distinct.push_back(std::move(f));
    else if (f.found < same->found && f.value <= same->value * (1.0 + kSameMinimum)) *same = std::move(f);
  }
  return distinct;
}

std::vector<SharedRateSearch::Finish> SharedRateSearch::FinishesBeside(const std::vector<double>& held) {
  std::vector<Finish> finishes;
  const double span = std::fabs(times_[nFit_ - 1] - times_[0]);
  if (!(span > 0.0)) return finishes;
  const double spacing = span / (nFit_ - 1);
  // The new rate in rate order: decays from a quarter of a sample to far
  // beyond the window, the slope's limit, growths up to 20 e-folds over it.
  constexpr double kPerDecade = 4.0;
  const double ratio = std::pow(10.0, 1.0 / kPerDecade);
  std::vector<double> rates;
  for (const double tau : tau_grid::Rising(tau_grid::kFastest * spacing, tau_grid::kBeyond * span, ratio))
    rates.push_back(1.0 / tau);
  rates.push_back(SlowestRate() * 1e-3);
  for (const double tau : tau_grid::Falling(tau_grid::kBeyond * span, span / tau_grid::kMostGrowths, ratio))
    rates.push_back(-1.0 / tau);
  std::vector<Finish> scored;
  for (const double r : rates) {
    std::vector<double> x = held;
    x.push_back(r);
    scored.push_back(StartAt(std::move(x)));
  }
  // The bottoms of the profile along the new rate, lowest first.
  std::vector<std::size_t> bottoms;
  for (std::size_t i = 0; i < scored.size(); ++i) {
    const double v = scored[i].value;
    if (!(v < NormalEquations::kUnusableValue)) continue;
    if ((i > 0 && !(v <= scored[i - 1].value)) || (i + 1 < scored.size() && !(v <= scored[i + 1].value))) continue;
    bottoms.push_back(i);
  }
  std::sort(bottoms.begin(), bottoms.end(), [&](std::size_t a, std::size_t b) { return scored[a].value < scored[b].value; });
  for (std::size_t k = 0; k < bottoms.size() && static_cast<int>(k) < kBuiltFinishes + 1; ++k) {
    Finish f = scored[bottoms[k]];
    SumsDescent(f.point.data(), f.value, kBuiltSteps);
    if (f.value < NormalEquations::kUnusableValue) finishes.push_back(std::move(f));
  }
  return finishes;
}

SharedRateSearch::Finish SharedRateSearch::StartAt(std::vector<double> rates) {
  // In the search's order, slowest (or growing) first.
  std::sort(rates.begin(), rates.end());
  Finish f{0.0, StartOf(rates)};
  f.value = QuickObjective(f.point.data());
  return f;
}

bool SharedRateSearch::OddRates(const StartPoint& x) const {
  const int m = Dimension();
  const double spacing = nFit_ > 1 ? std::fabs(times_[1] - times_[0]) : 0.0;
  for (int p = 0; p < m; ++p) {
    const double r = x[static_cast<std::size_t>(p)];
    // A rate run out to its limit (its exponential vanished by the second
    // time: Vanished) is that limit, which a start beside it would find
    // again.
    if (r < 0.0 || (r * spacing > 1.0 && !Vanished(x.data(), p))) return true;
    for (int q = 0; q < p; ++q)
      if (std::fabs(r - x[static_cast<std::size_t>(q)]) <= kMet * std::max(std::fabs(r), std::fabs(x[static_cast<std::size_t>(q)])))
        return true;
  }
  return false;
}

std::vector<SharedRateSearch::Finish> SharedRateSearch::FinishesOf(const ExpGridSearch::Kind& kind,
                                                                   const std::vector<double>& base,
                                                                   const std::vector<Finish>& found) {
  const double perDecade = kind.free >= 4 ? 4.0 : kind.free == 1 && !base.empty() ? 8.0 : 5.0;
  const std::vector<ExpGridSearch::Candidate> candidates = Grid(perDecade)->Best(kind, kSearchCandidates);
  std::vector<Finish> finishes;
  const int most = kind.pair ? kPairFinishes : base.empty() ? kSearchFinishes : kBuiltFinishes;
  // The best `most` of either picking are finished, and every combination
  // that no better one neighbours. Most of them fall into one basin: a
  // descent that comes beside a finish before it, no lower, has found that
  // minimum again (Distinct would keep the first) and ends there. Not
  // beside a finish with odd rates (met, growing, within a sample), whose
  // valleys are so flat that a descent beside it may still end lower;
  // but beside a finish of another search, whose basin that search has
  // taken on already.
  const auto joined = [&](const double* at, double v) {
    return std::any_of(finishes.begin(), finishes.end(),
                       [&](const Finish& d) {
                         return v >= d.value && !OddRates(d.point) && OneMinimum(d.point.data(), at);
                       }) ||
           std::any_of(found.begin(), found.end(),
                       [&](const Finish& d) { return v >= d.value && OneMinimum(d.point.data(), at); });
  };
  int onGrid = 0, inShape = 0;
  for (const ExpGridSearch::Candidate& c : candidates) {
    if (!(c.apartOnGrid && onGrid < most) && !(c.apartInShape && inShape < most) && !(c.localMinimum && !kind.pair))
      continue;
    std::vector<double> rates = base;
    rates.insert(rates.end(), c.rates.begin(), c.rates.end());
    // A pair (its rate there twice) starts parted, where the sums serve its
    // steps; its score is that of the pair met, which its start need not
    // come near.
    if (kind.pair) {
      const auto twice = std::adjacent_find(rates.begin() + static_cast<std::ptrdiff_t>(base.size()), rates.end());
      if (twice == rates.end()) continue;
      *twice *= kMetSplit;
    }
    Finish f{0.0, StartOf(rates)};
    f.value = QuickObjective(f.point.data());
    // A score below the combination's own value is the sums' rounding
    // (columns all but dependent), not a minimum.
    if (!(f.value < NormalEquations::kUnusableValue) || (!kind.pair && f.value > c.score + kScoreSlack * f.value))
      continue;
    const int steps = base.empty() && !kind.pair ? kSettleSteps : kBuiltSteps;
    if (!kind.growing) {
      // Decays only: the start is also descended without the bound, and
      // where that ends on decays, it is a finish of its own.
      Finish free{0.0, f.point};
      unbounded_ = true;
      free.value = QuickObjective(free.point.data());
      const bool apart = SumsDescent(free.point.data(), free.value, steps, {}, joined);
      unbounded_ = false;
      if (apart) free.value = AdmissibleObjective(free.point.data());
      if (apart && free.value < NormalEquations::kUnusableValue) finishes.push_back(std::move(free));
    }
    const bool apart = SumsDescent(f.point.data(), f.value, steps, {}, joined);
    if (!(f.value < NormalEquations::kUnusableValue)) continue;
    if (apart) finishes.push_back(std::move(f));
    onGrid += c.apartOnGrid ? 1 : 0;
    inShape += c.apartInShape ? 1 : 0;
  }
  return finishes;
}

std::shared_ptr<const ExpGridSearch> SharedRateSearch::Grid(double perDecade) {
  if (!centred_) CentreData();
  std::vector<std::pair<double, std::shared_ptr<const ExpGridSearch>>>& grids = centred_->grids;
  for (const auto& [nodes, grid] : grids)
    if (nodes == perDecade) return grid;
  const double first = times_[0], last = times_[nFit_ - 1];
  const double fastest = first > 0.0 ? kLargestExponent / first : std::numeric_limits<double>::infinity();
  const double growth = last > 0.0 ? kLargestGrowth / last : std::numeric_limits<double>::infinity();
  auto grid = std::make_shared<const ExpGridSearch>(times_, traces_.count, centred_->rows.data(),
                                                    centred_->squares.data(), perDecade, fastest, growth);
  // A long window's grid holds a copy of its times: it serves one search
  // and is not kept.
  if (nFit_ <= kLongWindow) grids.emplace_back(perDecade, grid);
  return grid;
}

std::vector<double> SharedRateSearch::FewerOptimum(bool asBase) {
  const int m = Dimension();
  std::vector<std::vector<double>> coefficients(static_cast<std::size_t>(traces_.count),
                                                std::vector<double>(static_cast<std::size_t>(nb_) + 1, 0.0));
  std::vector<double*> coefficientRows;
  for (auto& row : coefficients) coefficientRows.push_back(row.data());
  std::vector<double> rates(static_cast<std::size_t>(ComponentCount()) + 1, 0.0);
  Traces traces = traces_;
  traces.coefOut = coefficientRows.data();
  const std::unique_ptr<SharedRateSearch> fewer = FewerSearch(asBase, traces, rates.data());
  if (!fewer || !fewer->valid_ || fewer->Dimension() != m - 1) return {};
  ShareCentred(*fewer);
  // Its curves are never written: it only finds a start.
  fewer->writeCurves_ = false;
  ReleasePasses();
  const std::vector<Finish> finishes = fewer->SearchFinishes();
  if (finishes.empty()) return {};
  StartPoint x = finishes.front().point;
  double value = finishes.front().value;
  fewer->searched_ = true;
  fewer->GaussNewtonDescent(x.data(), value, kSettleSteps, Steps::Direct);
  fewer->Polish(x.data(), value);
  // One component fewer of the same fit is this model with that amplitude
  // 0: a result above its value is not the lowest point the fit found.
  if (value < NormalEquations::kUnusableValue && typeid(*fewer) == typeid(*this)) Saw(value, x.data(), false);
  return x;
}

std::unique_ptr<SharedRateSearch::Condensed> SharedRateSearch::Condense() {
  const int width = (nFit_ + kCondensedBins - 1) / kCondensedBins;
  const int bins = nFit_ / width;
  const auto count = static_cast<std::size_t>(traces_.count);
  auto c = std::make_unique<Condensed>();
  // Each trace's bin means, in units of 1/scale of its own (a few more
  // digits than the integers hold, as far as the integers reach).
  c->means.assign(count, std::vector<std::int32_t>(static_cast<std::size_t>(bins)));
  c->curves.assign(count, std::vector<std::int32_t>(static_cast<std::size_t>(bins)));
  c->coefficients.assign(count, std::vector<double>(static_cast<std::size_t>(ComponentCount()) + 2));
  for (std::size_t k = 0; k < count; ++k) {
    const std::int32_t* y = traces_.data[k] + first_;
    double largest = 0.0;
    std::vector<double> sums(static_cast<std::size_t>(bins), 0.0);
    for (int b = 0; b < bins; ++b) {
      if (b % (FitTimes::kTickPoints / 16) == 0) Interrupted();
      double sum = 0.0;
      for (int i = b * width; i < (b + 1) * width; ++i) sum += y[i];
      sums[static_cast<std::size_t>(b)] = sum / width;
      largest = std::max(largest, std::fabs(sum / width));
    }
    constexpr double kReach = 1 << 30;
    double scale = 16.0;
    while (scale > 1.0 && largest * scale > kReach) scale /= 2.0;
    if (largest * scale > kReach) return nullptr;
    for (int b = 0; b < bins; ++b)
      c->means[k][static_cast<std::size_t>(b)] = static_cast<std::int32_t>(std::lround(sums[static_cast<std::size_t>(b)] * scale));
    c->data.push_back(c->means[k].data());
    c->curveRows.push_back(c->curves[k].data());
    c->coefficientRows.push_back(c->coefficients[k].data());
  }
  c->times.resize(static_cast<std::size_t>(bins));
  for (int b = 0; b < bins; ++b) {
    double sum = 0.0;
    for (int i = b * width; i < (b + 1) * width; ++i) sum += times_[i];
    c->times[static_cast<std::size_t>(b)] = sum / width;
  }
  Traces traces = traces_;
  traces.data = c->data.data();
  traces.curves = c->curveRows.data();
  traces.coefOut = c->coefficientRows.data();
  c->rates.assign(static_cast<std::size_t>(ComponentCount()) + 1, 0.0);
  c->fit = CondensedSearch({bins, bins, 1, c->times.data()}, traces, c->rates.data());
  if (!c->fit || !c->fit->valid_ || c->fit->Dimension() != Dimension()) return nullptr;
  // The bin means of this fit's own times: from where this fit counts.
  c->fit->CountFrom(0.0);
  c->fit->writeCurves_ = false;
  return c;
}

std::vector<SharedRateSearch::Finish> SharedRateSearch::CondensedFinishes() {
  const std::unique_ptr<Condensed> c = Condense();
  if (!c) return {};
  SharedRateSearch* condensed = c->fit.get();
  const std::vector<Finish> found = condensed->SearchFinishes();
  // The rates are those of the samples (the times are theirs): the best
  // are valued on the samples, and those the means cannot tell from the
  // lowest there are taken to the bottom of their basins on the samples.
  std::vector<Finish> finishes;
  for (const Finish& f : found) {
    if (static_cast<int>(finishes.size()) >= kCondensedFinishes || (!finishes.empty() && Interrupted())) break;
    Finish mine{QuickObjective(f.point.data()), f.point};
    if (mine.value < NormalEquations::kUnusableValue) finishes.push_back(std::move(mine));
  }
  const auto lower = [](const Finish& a, const Finish& b) { return a.value < b.value; };
  std::stable_sort(finishes.begin(), finishes.end(), lower);
  if (finishes.empty()) return finishes;
  const double lowest = finishes.front().value;
  std::vector<Finish> kept;
  for (Finish& f : finishes) {
    if (!(f.value <= lowest * (1.0 + kCondensedContender))) continue;
    if (!kept.empty() && Interrupted()) break;
    // Near the bottom already: a few steps from sums rank them, the fit's
    // descent finishes the one it keeps. Where no sums serve the model
    // (each step a pass over all the points), its values rank them.
    double fromSums = 0.0;
    if (SumsObjective(f.point.data(), &fromSums)) SumsDescent(f.point.data(), f.value, kCondensedFinishSteps);
    if (f.value < NormalEquations::kUnusableValue) kept.push_back(std::move(f));
  }
  std::stable_sort(kept.begin(), kept.end(), lower);
  return Distinct(std::move(kept));
}
