// Where the response of a filtered exponential fit starts, scored for every
// allowed start index at once.
//
// The filtered fit's model is a baseline up to its start index s, then an
// offset and exponentials from s on, seen through a linear filter. For a
// given s and given rates the offset and amplitudes follow by linear least
// squares, so each (s, rates) pair has one best sum of squares. The filter
// does not change with time, so the filtered step and exponentials that
// start at s are those that start at 0, moved by s: their products with
// each other over the window change by a term or two as s moves by one, and
// their products with the samples are, for every s at once, correlations
// (one Fourier transform each). That scores every allowed start with every
// rate set of a log-spaced grid of time constants for about the cost of a
// few fits, and the fit itself need settle only the best of them.
//
// A start on the window's first sample is the one exception: the window
// shows no step there, and the filter holds the model's first value ahead
// of it (the response began at or before the window), so its sums are
// formed directly.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/numerics/FilterDispatch.h"

struct FilteredStartScan {
  // The samples of the fit window.
  const std::int32_t* data = nullptr;
  int points = 0;
  // The level ahead of a start after the first sample (sample units).
  double level = 0.0;
  // The allowed start indexes, 0 <= firstStart <= lastStart < points.
  int firstStart = 0;
  int lastStart = 0;
  int components = 1;
  DigitalFilterSettings filter;
  // Cycles per sample.
  double fc = 0.0;
};

struct ScoredStart {
  int start = 0;
  // Per sample, one per component.
  std::vector<double> rates;
  // The sum of squares with the best offset and amplitudes for these rates
  // at this start, of the unrounded model.
  double value = 0.0;
};

// The rate sets scored at each start: for up to four components every
// combination of a log-spaced grid of time constants from 0.3 samples to
// ten times the window; for more, the series of ExpSeriesStartRates on
// three scales.
std::vector<std::vector<double>> FilteredScanRateSets(int components, int points);

// The `setsPerStart` best rate sets at each of the `most` lowest local
// minima of the best score over the start index (minima closer than a few
// samples count once) and at the start indexes beside each, lowest minimum
// first. `interrupted` is asked between the columns it forms and between
// the starts it scores; when it answers true the scan ends with the starts
// scored so far (none while it formed its columns). Empty when nothing can be scored (no samples, or no rate
// set solvable anywhere).
std::vector<ScoredStart> ScoreFilteredStarts(const FilteredStartScan& scan, int most, int setsPerStart,
                                             const std::function<bool()>& interrupted = {});
