// A whole-cell voltage-clamp experiment, simulated: a cell with a fast
// inactivating inward (sodium-like) current, a slower delayed outward
// (potassium-like) current, a linear leak and the capacitive transients of
// the voltage steps, recorded through a 5 kHz filter with some noise.
#pragma once

#include "core/recording/Recording.h"

// Two series at 20 kHz: ten voltage steps from -60 to +30 mV, and ten tail
// steps from -100 to -10 mV after a pulse to +20 mV. The ionic currents are
// stored as samples and the leak with the capacitive transients as each
// entry's leak trace, 0.1 pA per sample unit. The noise is the same on every
// run, so the file is reproducible.
Recording MakeSampleRecording();
