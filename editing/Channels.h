// Channels of entries and the pulse protocol of series: the current channel
// deleted from the entries of a range, a clipboard trace added to each entry
// as a new channel, and a series' stimulus segments copied into a store and
// given to another series. Each returns the text of a "Sorry" box, empty
// when there is nothing to say; a refusal changes nothing.
#pragma once

#include <string>

#include "editing/EditRange.h"
#include "editing/TraceClipboard.h"

// Why the current channel cannot be deleted from the range's entries (each
// needs at least two channels, all the same number), or empty.
std::string DeleteChannelRefusal(const Recording& recording, const EntryRange& range);
// Backs the range up into the clipboard (the current channel, marked
// changed), then removes the first entry's current channel from every entry.
void DeleteChannel(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                   const TraceClipboard::Context& context);

// Entry k of the range gets clipboard entry k's trace (leak trace and
// samples, copied) as its last channel, on the scale the series reads that
// channel with: made finer for the whole series where the clipboard's steps
// are finer (SeriesSteps). Refused, naming both intervals, when a trace was
// sampled at another interval than the series, or when its values or the
// series' would not fit in 32 bits.
std::string PasteAsNewChannel(const TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                              int settingsChannel = 0);

// The store's series 0 takes a copy of the series' segments.
std::string CopyPulseProtocol(Recording& store, const Recording& recording, int series);
// The series takes a copy of the segments in the store's series 0.
std::string PastePulseProtocol(const Recording& store, Recording& recording, int series);
