// Exchange: the selected entry or series of a recording changes places with
// the trace clipboard's content, so that a second exchange restores both.
#pragma once

#include <string>

#include "editing/TraceClipboard.h"

// The clipboard's single entry takes entry e's place in its series, on one
// scale with the series (TraceClipboard::PasteEntryBefore), and the
// clipboard then holds the old entry (without the "changed" mark). Returns
// "more than 1 entry in clipboard", or why the entry cannot join the
// series, and changes nothing then, in the recording or the clipboard; does
// nothing for an empty clipboard.
std::string ExchangeEntry(TraceClipboard& clipboard, int entry, Recording& recording,
                          const TraceClipboard::Context& context);
// The clipboard's series takes series s's place, and the clipboard then
// holds the old series. The exchanged-in series and its entries carry no
// "changed" mark.
void ExchangeSeries(TraceClipboard& clipboard, int series, Recording& recording,
                    const TraceClipboard::Context& context);
