// Traces of real numbers as the integer samples of a recording: one
// channel per entry, all values on one common scale chosen from the largest
// magnitude. The ASCII imports and the Trenmod load share it, and the
// AxoGraph reader the rule on values too small to scale.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/NonFiniteSamples.h"

class Recording;

// Why values whose largest magnitude is `largest` cannot be put on a common
// integer scale that gives it `fullScale` steps ("its largest value,
// 4.94066e-324, is too small to be scaled (Vud scales values whose largest
// is at least 2.22507e-304)"); empty when they can, and for 0 (all values
// 0). They can where the value of one step is a normal double, held to its
// full precision (never 0).
std::string TooSmallToScale(double largest, double fullScale);

// Recording tables for the traces: one series (entries 0 .. n-1, one
// channel each, no leak) whose entry k holds v / S rounded to the nearest
// integer for every value v of traces[k], the scale S being A / G, A the
// largest magnitude of all finite values and G `fullScale` (at most 2^31 -
// 1): sample x S gives every finite value back to half a step. All-zero
// values give zero samples with scale 1. With `points` above 0 every entry
// holds that many samples, the values a trace lacks being 0. Values that are
// not finite become 0 and are counted in `nonFinite`. False, with the
// reason in `refusal` and the recording untouched, for values too small to
// scale (TooSmallToScale). The caller sets the series' timing and protocol.
bool FillScaledTraces(Recording& recording, const std::vector<std::vector<double>>& traces, double fullScale,
                      std::size_t points, NonFiniteSamples& nonFinite, std::string& refusal);
