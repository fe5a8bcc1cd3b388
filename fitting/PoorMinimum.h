// Signs that a fitted sum of exponentials sits in a poor local minimum
// rather than the least-squares optimum. Sums of exponentials have many
// minima; the poor ones show typical shapes, each of which the fit reports
// beside its results:
//   - a negative rate (a growing exponential);
//   - a rate faster than one per sample (a spike on the first fitted point);
//   - two rates within 1 % of each other (two components doing one's job);
//   - two components whose sum stays below 1 % of the larger of them over
//     the fitted points (huge amplitudes that cancel).
// A decay minus a faster one of equal size (a current that rises from 0 and
// decays) does not count as cancelling: its sum reaches a fair part of its
// size between the two time constants.
#pragma once

#include <string>

// The note for the components j = 0..n-1 (rates per sample, amplitudes of
// exp(-rate t)) fitted at the times firstTime..lastTime (samples), naming
// component j "tau j+1": for example "tau 2 is negative: the fit may have
// found a poor minimum". Empty when none of the signs shows.
std::string PoorMinimumNote(const double* rates, const double* amplitudes, int n, double firstTime,
                            double lastTime);

// A fit's notes on one line: how it ended (FitEndWarning) and the note
// above, either of which may be empty.
std::string JoinFitNotes(const std::string& first, const std::string& second);
