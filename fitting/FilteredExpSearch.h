// The starts of the filtered exponential fit (FilteredExpFit.h): where the
// response starts and which rates it holds. Every allowed start index is
// scored with the rate sets of a grid (FilteredStartScan.h); the best of
// them, the start values of the array or of the series of rates
// (ExpSeriesStartRates, and the plain exponential fit of the samples after
// the filter's rise), and those built on the search of one component
// fewer, are each settled at their start index (FilteredExpSettling.h),
// and the lowest are followed along the start index while it falls.
#pragma once

#include <optional>
#include <vector>

#include "fitting/FilteredExpSettling.h"
#include "fitting/MultiStart.h"

class FilteredExpSearch : public FilteredExpSettling {
 public:
  static constexpr int kScales = 3;
  // The scan of the start index hands on its best rate sets at each of its
  // lowest minima over the start index, to be settled.
  static constexpr int kScannedMinima = 4;
  static constexpr int kSetsPerMinimum = 4;
  // Settled starts followed along the start index.
  static constexpr int kWalkedStarts = 2;

 protected:
  using FilteredExpSettling::FilteredExpSettling;

  std::vector<StartPoint> Starts();
  // The plain exponential fit (MultiExpFit) of the samples the filter has
  // left alone after the start index, as a start; none where too few are
  // left or it has no result.
  std::optional<StartPoint> UnfilteredStart();
  // Past this many samples UnfilteredStart fits the means of kBins bins.
  static constexpr int kMostUnbinned = 1 << 15;
  static constexpr int kBins = 1 << 14;
  // Rates of x within 1 % of each other parted about their mean until
  // neighbours lie 1 % apart: true where any were.
  bool PartMetRates(StartPoint& x) const;
  // The scan's best starts, with the offset and amplitudes that fit best
  // at their start index (LinearPartsAt).
  std::vector<StartPoint> ScannedStarts();
  // The starts of the series, of the plain fit after the filter's rise, of
  // the scan and built on one component fewer, for SearchStarts.
  std::vector<StartPoint> Candidates();
  // Starts built on points of one component fewer (fewerBases_, where the
  // fit has them: the optimum of the fit of fewer and the best of its
  // search; otherwise the search of one component fewer, run here on the
  // same samples without the loop that would finish it): the rates of each
  // with one more on a coarse grid, at its start index and beside it, the
  // kFewerPlusOneStarts of lowest value with the offset and amplitudes
  // that fit best. Each lies no higher than the fewer point it extends.
  // The scan's grid misses optima whose shape none of its combinations
  // comes near (two fast time constants that meet, a component below a
  // sample beside slower ones). A search without the fewer optimum builds
  // so only for the fit the user runs (kMostFewerDepth).
  std::vector<StartPoint> FewerPlusOne();
  static constexpr int kFewerPlusOneStarts = 6;
  static constexpr int kFewerBeside = 2;
  static constexpr int kMostFewerDepth = 1;
  int fewerDepth_ = 0;
  // Points of the fit of one component fewer (rates, offset, amplitudes,
  // start slot, in its own layout).
  std::vector<StartPoint> fewerBases_;
  // The lowest start the search settled (SearchStarts' first), for a fit
  // of one component more to build on.
  StartPoint searchedBest_;
  // The lowest start SearchStarts settled of those not built on the fit of
  // fewer (the first ownCandidates_ of its candidates).
  StartPoint ownBest_;
  std::size_t ownCandidates_ = 0;
  // The candidates settled at their start index, the lowest followed along
  // the start index, lowest first, those that settled on the same value
  // once. Ends early (stopped_) when the user stops it.
  std::vector<StartPoint> SearchStarts(const std::vector<StartPoint>& candidates);
  static constexpr double kSameValue = 1e-8;
};
