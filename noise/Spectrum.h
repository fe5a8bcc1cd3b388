// The averaged one-sided power spectrum of stretches of chosen records:
// consecutive segments of N = 2F samples, without overlap or window, each
// less its mean, transformed, |X_k|² summed for k = 1..F and scaled by
// 2/(segments·N), the Nyquist term (k = F) by 1/(segments·N). S[k] belongs
// to the frequency (k + 1)/(N·dt); with c in pA per sample unit, S[k]·c²·dt
// is the density in pA²/Hz, and Σ S[k]·c²/N the mean variance of the
// segments.
//
// Results in the series: spectrumCount = F, spectrumArray1 = S,
// spectrumArray2 = the background spectrum, spectrumValue = the Nyquist
// frequency, spectrumValue2 = the background's segment count (0: none),
// spectrumParams = {first record, last record}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Recording;
class Series;

// FFT lengths the spectrum takes: 2, 4, ..., 2^19.
bool IsSpectrumLength(int points);

struct SpectrumAverage {
  int segments = 0;
  double mean = 0.0;      // mean of the segments' means (sample units)
  double variance = 0.0;  // mean of the segments' variances
};

// S (F values) = the averaged spectrum of the flagged records first..last
// (current channel) over the samples from..to (both included; a reversed
// pair is swapped). Without concatenation every stretch gives
// trunc(length / N) segments; with it the stretches form one sequence and
// only its last partial segment is dropped. S stays 0 without a segment.
SpectrumAverage AverageSpectrum(std::vector<double>& S, int F, const Recording& rec, int channel, int first, int last,
                                const std::vector<std::int32_t>& flags, int from, int to, bool concatenate);

// The spectrum text file: one line a frequency, frequency, density [,
// background density] (pA²/Hz), each number with 10 significant digits and
// a blank, CR LF per line, and nothing else, so that it reads as a table.
// Replaces the file whole (FileReplacement): 0 on success, else the
// errno-style code of the failure.
int WriteSpectrumText(const std::string& path, const Series& series, double c);
