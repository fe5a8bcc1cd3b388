#include "formats/exports/BinaryTraceWriter.h"

#include "formats/exports/SixteenBitSamples.h"

namespace {

double UnitOf(int code) {
  switch (code) {
    case kBinaryDoubleMicroA: return 1e6;
    case kBinaryDoublePicoA: return 1e12;
    default: return 1.0;
  }
}

}  // namespace

std::optional<std::string> BinaryTracesRefusal(const TraceSelection& selection, int code) {
  if (code != kBinaryTwoBytes) return std::nullopt;
  for (int e = selection.first; e <= selection.last; ++e) {
    const TraceView trace = selection.View(e, true);
    const IndexRange range = selection.EntryRange(e);
    for (int k = range.first; k <= range.last; ++k)
      if (!FitsSixteenBits(trace.At(k)))
        return "A sample of entry " + std::to_string(e + 1) + " (" + std::to_string(trace.At(k)) +
               ") lies outside -32768..32767 and does not fit 2 bytes. Nothing was exported.";
  }
  return std::nullopt;
}

ExportEnd WriteBinaryTraces(const TraceSelection& selection, int code, ExportFile& out, StopPoll& stop) {
  const bool twoBytes = code == kBinaryTwoBytes;
  const double scale = selection.Scale();
  const double unit = UnitOf(code);
  for (int e = selection.first; e <= selection.last; ++e) {
    const TraceView trace = selection.View(e, true);
    const IndexRange range = selection.EntryRange(e);
    for (int k = range.first; k <= range.last; ++k) {
      if (stop.Pressed()) return ExportEnd::Stopped;
      const std::int64_t v = trace.At(k);
      if (twoBytes) out.WriteLE<std::int16_t>(static_cast<std::int16_t>(v));
      else out.WriteLE<double>(static_cast<double>(v) * scale * unit);
    }
  }
  return ExportEnd::Complete;
}
