/*
 * Formats numbers into rows for a file or a string, and walks the selected traces to supply them.
 * TextTarget gathers fields in pending_; EndRow passes them on row by row to a string, but only in
 * large chunks to a file. A writer must therefore flush on each way out, stop included, or its
 * last rows are lost. Samples are read through TraceView and brought into the wanted unit by one
 * factor calculated before the loops.
 */
#include "formats/exports/AsciiTraceWriters.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/recording/Recording.h"
#include "core/util/NumberText.h"

namespace {

constexpr std::size_t kFileChunk = 1 << 16;
// The text export's size bound: 13 characters per field at the most.
constexpr double kTextFieldEstimate = 13.0;
constexpr double kTextLimit = 2147000000.0;

// Modes 0 and 3 both get 1; in mode 3 the samples are written as integers and the factor is not
// applied.
double UnitFactor(int mode) {
  switch (mode) {
    case 1: return 1e12;
    case 2: return 1e6;
    default: return 1.0;
  }
}

}  // namespace

// --- TextTarget ---

void TextTarget::Separator() {
  // The flag is cleared for files too, but only a text gets the tab. EndRow sets it again, so a
  // row never begins with a tab.
  if (!firstField_ && !file_) pending_ += '\t';
  firstField_ = false;
}

void TextTarget::Double(double value) {
  Separator();
  char buf[kSignificantTextRoom + 1];
  char* end = FormatSignificant(value, 10, buf);
  *end++ = ' ';
  pending_.append(buf, end);
}

void TextTarget::ShortDouble(double value) {
  // A text target takes the 10-digit form, so both kinds of field look the same on the clipboard.
  if (!file_) return Double(value);
  Separator();
  char buf[kSignificantTextRoom + 2];
  char* end = FormatSignificant(value, 5, buf);
  *end++ = ' ';
  *end++ = ' ';
  pending_.append(buf, end);
}

void TextTarget::Integer(std::int64_t value) {
  Separator();
  char buf[24];
  // The longest 64-bit value has 20 characters with its sign, which fits the 21 offered and leaves
  // room for the two blanks.
  char* end = std::to_chars(buf, buf + 21, value).ptr;
  if (file_) {
    *end++ = ' ';
    *end++ = ' ';
  }
  pending_.append(buf, end);
}

void TextTarget::EndRow() {
  pending_ += "\r\n";
  firstField_ = true;
  if (!file_ || pending_.size() >= kFileChunk) Flush();
}

void TextTarget::Flush() {
  // The constructors set exactly one of the two pointers, so no file means there is a text.
  if (file_) file_->WriteText(pending_);
  else *text_ += pending_;
  pending_.clear();
}

void TextTarget::ReplaceText(const std::string& text) {
  pending_.clear();
  if (text_) *text_ = text;
}

// --- writers ---

ExportEnd WriteAsciiColumns(const TraceSelection& selection, const AsciiColumnsOptions& options, TextTarget& out,
                            StopPoll& stop) {
  const IndexRange rows = selection.Rows();
  const int entries = selection.EntryCount();
  if (!out.ToFile()) {
    // Worked out in double to avoid int overflow. The message counts as a finished export, hence
    // Complete.
    if (static_cast<double>(rows.Count()) * entries * kTextFieldEstimate > kTextLimit) {
      out.ReplaceText("Too many points");
      return ExportEnd::Complete;
    }
    out.ReplaceText("");
  }
  double dt = selection.SampleTime() * options.timeFactor;
  if (options.mode != 0) dt *= 1000.0;
  const double scale = selection.Scale() * options.valueFactor * UnitFactor(options.mode);
  const bool raw = options.mode == 3;
  const bool time = options.timeColumn && !raw;
  std::vector<TraceView> traces;
  // Rows run across the entries, so each view is built once here instead of again for every row.
  for (int e = selection.first; e <= selection.last; ++e) traces.push_back(selection.View(e, true));

  for (int k = rows.first; k <= rows.last; ++k) {
    // Time counts from sample 0 of the entry, not from the first row: with dt = 0.1 and rows from
    // 100, the column starts at 10.
    if (time) out.Double(k * dt);
    for (const TraceView& trace : traces) {
      if (stop.Pressed()) {
        out.Flush();
        return ExportEnd::Stopped;
      }
      const std::int64_t v = k < trace.count ? trace.At(k) : 0;
      if (raw) out.Integer(v);
      else out.Double(static_cast<double>(v) * scale);
    }
    out.EndRow();
  }
  out.Flush();
  return ExportEnd::Complete;
}

ExportEnd WriteBioPatchAscii(const TraceSelection& selection, const std::optional<ExportFilter>& filter,
                             ExportFile& out, StopPoll& stop) {
  TextTarget text(out);
  const double dt = selection.SampleTime();
  out.WriteText("BIO-PATCH ASCII FILE\r\n\"_FREQUENCY \"");
  text.Double(1.0 / dt);
  // The keyword lines go directly to the file while numbers wait in the target, so the frequency
  // must be flushed before the next lines or it would land after them.
  text.Flush();
  out.WriteText("\r\n\"_VOLT_TO_Y_UNIT\" 1\r\n\"_UNITX\" s\r\n\"_UNITY\" pA\r\n\"_EPISODE\" 1\r\n\"_DATA\" 1\r\n");
  const IndexRange rows = selection.Rows();
  const double scale = 1e12 * selection.Scale();
  std::vector<std::int32_t> filtered;
  for (int e = selection.first; e <= selection.last; ++e) {
    const TraceView trace = selection.View(e, false);
    const std::int32_t* samples = trace.samples;
    // The whole entry is filtered, not just the rows between the cursors, so the row range only
    // picks from the result and does not change the values.
    if (filter && trace.count > 0) {
      filtered.resize(static_cast<std::size_t>(trace.count));
      FilterInts(filter->settings, filter->fc, trace.samples, filtered.data(), trace.count);
      samples = filtered.data();
    }
    for (int k = rows.first; k <= rows.last; ++k) {
      if (stop.Pressed()) {
        text.Flush();
        return ExportEnd::Stopped;
      }
      // This comes before the sample is read, so rows outside the entry touch no memory and leave
      // no empty line.
      if (k >= trace.count || k < 0) continue;
      text.Double(samples[k] * scale);
      text.EndRow();
    }
  }
  text.Flush();
  return ExportEnd::Complete;
}

ExportEnd WriteAsciiAutocovariance(const TraceSelection& selection, TextTarget& out, StopPoll& stop) {
  if (!out.ToFile()) out.ReplaceText("");
  const int longest = selection.Longest();
  const double dt = selection.SampleTime() * 1000.0;
  const double scale = selection.Scale() * 1e24;
  std::vector<TraceView> traces;
  for (int e = selection.first; e <= selection.last; ++e) traces.push_back(selection.View(e, false));
  for (int k = 0; k < longest; ++k) {
    if (stop.Pressed()) {
      out.Flush();
      return ExportEnd::Stopped;
    }
    out.ShortDouble(k * dt);
    for (const TraceView& trace : traces) {
      // Shorter entries are shifted down to end on the last row: with a longest of 100 and a count
      // of 60, lead is 40, row 40 shows sample 0 and row 99 sample 59.
      const int lead = longest - trace.count;
      out.ShortDouble(k < lead ? 0.0 : trace.samples[k - lead] * scale);
    }
    out.EndRow();
  }
  out.Flush();
  return ExportEnd::Complete;
}
