/*
 * Writes the selected entries' samples back to back, either narrowed to 16 bits by the grid or
 * scaled to doubles. A code other than kBinaryTwoBytes takes the double path, where UnitOf
 * supplies the factor from amperes.
 */
#include "formats/exports/BinaryTraceWriter.h"

namespace {

double UnitOf(int code) {
  switch (code) {
    case kBinaryDoubleMicroA: return 1e6;
    case kBinaryDoublePicoA: return 1e12;
    default: return 1.0;
  }
}

}  // namespace

ExportEnd WriteBinaryTraces(const TraceSelection& selection, int code, const SixteenBitGrid& grid, ExportFile& out,
                            StopPoll& stop) {
  const bool twoBytes = code == kBinaryTwoBytes;
  const double scale = selection.Scale();
  const double unit = UnitOf(code);
  for (int e = selection.first; e <= selection.last; ++e) {
    const TraceView trace = selection.View(e, true);
    const IndexRange range = selection.EntryRange(e);
    for (int k = range.first; k <= range.last; ++k) {
      // Nothing needs flushing on a stop: the bytes wait in the ExportFile, and its Commit writes
      // them.
      if (stop.Pressed()) return ExportEnd::Stopped;
      const std::int64_t v = trace.At(k);
      if (twoBytes) out.WriteLE<std::int16_t>(grid.Narrow(v));
      else out.WriteLE<double>(static_cast<double>(v) * scale * unit);
    }
  }
  return ExportEnd::Complete;
}
