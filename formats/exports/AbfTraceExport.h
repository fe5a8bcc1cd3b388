// The ABF export of the trace export command: the selection's entries as
// the episodes of a one-channel ABF 1.8 file (WriteAbf), the series' holding
// level and sample interval, and its stimulus segments as at most ten
// epochs placed so that a reader that starts them after the episode's
// holding period finds every step at the sample where it was.
// Values that do not fit 16 bits are brought onto the 16-bit grid their
// range needs (SixteenBitGrid); the file's scale is the recording's times
// the grid's step, and the unit is the recording's (mV for volts, pA for
// amperes).
#pragma once

#include <cstdint>
#include <string>

#include "formats/exports/ExportFile.h"
#include "formats/exports/SixteenBitSamples.h"
#include "formats/exports/StopPoll.h"
#include "formats/exports/TraceSelection.h"

struct AbfExportPlan {
  int episodeLength = 0;  // samples per episode
  SixteenBitGrid grid;
};

// False, with the message for the user, when there is nothing to write
// (the green cursors in reverse order, or entries without samples).
bool PlanAbfExport(const TraceSelection& selection, AbfExportPlan& plan, std::string& refusal);

// Header, then one episode per entry (its EntryRange, zeros after it).
// Refused after the writer's alert box when the header cannot be written.
// STOP is polled per value; the episodes written before it stay.
ExportEnd WriteAbfTraces(const TraceSelection& selection, const AbfExportPlan& plan, ExportFile& out, StopPoll& stop);
