// Traces of real numbers as the integer samples of a recording: one
// channel per entry, all values on one common scale chosen from the largest
// magnitude. The ASCII imports and the Trenmod load share it.
#pragma once

#include <cstddef>
#include <vector>

class Recording;

// Recording tables for the traces: one series (entries 0 .. n-1, one
// channel each, no leak) whose entry k holds v x G / A rounded to the
// nearest integer for every value v of traces[k], A being the largest
// magnitude of all finite values and G `fullScale`; the series scale is
// A / G, so that sample x scale gives the value back to half a step. All-zero (or non-finite) values give zero samples with
// scale 1. With `points` above 0 every entry holds that many samples, the
// values a trace lacks being 0. The caller sets the series' timing and
// protocol.
void FillScaledTraces(Recording& recording, const std::vector<std::vector<double>>& traces, double fullScale,
                      std::size_t points = 0);
