// Membrane capacitance from the charge in matching windows of opposite
// voltage steps, without a fit.
//
// Pulse pairs: a protocol of repeated cycles (a gap segment and two pulse
// segments); in every cycle the charge in a window of the first pulse
// (placed by the green cursors) is compared with the charge in the mirror
// window at the end of the second pulse. Biphasic: the mean currents of
// the middle thirds of segments 2, 3, 5 and 6 are combined.
//
// Each stores the capacitance (F) of every entry it gets through into
// result slot 11; an entry that stops the run keeps its old value, as do
// the entries after it.
#pragma once

#include "core/recording/Recording.h"
#include "editing/AnalysisMessages.h"

// Segments beyond this many are not used.
inline constexpr int kMaxCapacitySegments = 1000;

struct SegmentPairRun {
  // Warnings and the message that stopped the run, in order.
  AnalysisMessages messages;
  // Entries whose capacitance was stored, from the first on.
  int stored = 0;
  // The capacitance (F) of the last entry stored.
  double lastCm = 0.0;
};

// g1, g2: the green cursors as sample indices of the first entry.
SegmentPairRun PulsePairCapacity(Recording& recording, int first, int last, int series, int settingsChannel, int g1,
                                 int g2);
SegmentPairRun BiphasicCapacity(Recording& recording, int first, int last, int series, int settingsChannel);
